# The fountain's script events are connected from the game script, as the game flow runs it.
target_link_libraries(test_render_particles PRIVATE game_flow)
# The frame tests draw through the software device with the render tests' fixture.
target_include_directories(test_render_particles PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine/world
                                                         ${CMAKE_SOURCE_DIR}/tests/render)
