# The effects tests draw through the software device with the world tests' render fixture.
target_include_directories(test_render_effects PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine/world ${CMAKE_SOURCE_DIR})
