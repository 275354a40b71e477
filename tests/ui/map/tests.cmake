# The mini-map's tests make their level entities as the HUD's tests do.
brontavax_header_links(test_ui_map PRIVATE tests/ui/map tests/ui tests/ui/hud)
