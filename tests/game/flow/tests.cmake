# The game flow's tests run in the game's script state as the framework prepares it.
target_link_libraries(test_game_flow PRIVATE framework_scripting)
# The cut-scene's tests share the overlay's entity test ground.
brontavax_header_links(test_game_flow PRIVATE tests/game/flow tests/game tests/ui/overlay)
