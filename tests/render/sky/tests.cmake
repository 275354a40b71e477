# The sky tests draw through the software device with the world tests' render fixture.
target_include_directories(test_render_sky PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine/world)
