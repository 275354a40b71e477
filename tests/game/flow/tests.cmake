# The game flow's tests run in the game's script state as the framework prepares it.
target_link_libraries(test_game_flow PRIVATE framework_scripting)
