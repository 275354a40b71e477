# The HUD's game objects are tested on the HUD's and the mini-map's test grounds; their quads'
# render states are read back from the Direct3D 9 driver over the software device.
target_link_libraries(test_game_hud PRIVATE engine_d3d9 host_gfx host_os)
brontavax_header_links(test_game_hud PRIVATE tests/game/hud tests/game tests/ui tests/ui/hud tests/ui/map)
