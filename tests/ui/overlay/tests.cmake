# The overlay's tests run in the game's script state as the framework prepares it, on the
# screen's, the HUD's and the game flow's test grounds.
target_link_libraries(test_ui_overlay PRIVATE framework_scripting)
brontavax_header_links(test_ui_overlay PRIVATE tests/ui/overlay tests/ui tests/ui/screen tests/ui/hud tests/ui/text
  tests/game/flow)
# Their test ground is the game flow's, whose goal controller lends the screens its values.
target_link_libraries(test_ui_overlay PRIVATE game_flow)
