# The video tests draw through the software device with the world tests' render fixture.
target_include_directories(test_render_video PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine/world ${CMAKE_SOURCE_DIR})
