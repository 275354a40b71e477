# The overlay screens' tests run in the game's script state as the framework prepares it, on the
# screen's and the HUD's test grounds.
target_link_libraries(test_ui_overlay PRIVATE framework_scripting)
brontavax_header_links(test_ui_overlay PRIVATE tests/ui/overlay tests/ui tests/ui/screen tests/ui/hud tests/ui/text)
