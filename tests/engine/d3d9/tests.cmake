# The engine's camera cycle in an SDL2 window on a virtual X display (package xvfb).
add_test(NAME engine_d3d9_camera_cycle_under_xvfb
  COMMAND sh -c "command -v xvfb-run >/dev/null || { echo 'xvfb-run missing (package xvfb)'; exit 77; }; exec xvfb-run -a -s '-screen 0 800x600x24' env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy BRONTAVAX_TEST_X11=1 ASAN_OPTIONS=detect_leaks=0 \"$0\" --gtest_filter=CameraCycleTest.ShowsTheClearColour"
          $<TARGET_FILE:test_engine_d3d9>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(engine_d3d9_camera_cycle_under_xvfb PROPERTIES LABELS engine_d3d9 SKIP_RETURN_CODE 77)
