# The METRICS2 reader finds glyph cells in page pixels: those tests read rasters back through
# the Direct3D 9 driver over the software device.
target_link_libraries(test_engine_toolkit2d PRIVATE engine_d3d9 host_gfx host_os)
# The draw-state tests render through the software device with the world tests' render fixture.
target_include_directories(test_engine_toolkit2d PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine/world)
