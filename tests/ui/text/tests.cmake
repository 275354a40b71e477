# Font page conversion locks and fills real rasters: those tests run on the Direct3D 9 driver
# over the software device.
target_link_libraries(test_ui_text PRIVATE engine_d3d9 host_gfx host_os)
