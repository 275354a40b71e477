# The render tests draw through the software device with the world tests' render fixture.
target_include_directories(test_render PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine/world)
