# The overlay quads' render states are read back from the Direct3D 9 driver over the software
# device.
target_link_libraries(test_ui_hud PRIVATE engine_d3d9 host_gfx host_os)
