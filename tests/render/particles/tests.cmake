# The fountain's script events are connected from the game script, as the game flow runs it.
target_link_libraries(test_render_particles PRIVATE game_flow)
