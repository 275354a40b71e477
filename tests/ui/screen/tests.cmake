# The screen's tests run in the game's script state as the framework prepares it, and reuse the
# game flow's and the HUD's fixtures.
target_link_libraries(test_ui_screen PRIVATE framework_scripting)
brontavax_header_links(test_ui_screen PRIVATE tests/ui/screen tests/ui tests/ui/hud tests/ui/text tests/game/flow
  tests/engine/toolkit2d)
# The fader's tests run it under the game flow's scene manager.
target_link_libraries(test_ui_screen PRIVATE game_flow)
