# script-run (the stand-alone runner) must not reach the class binder.
add_test(NAME script_binder_absent_from_script_run
  COMMAND ${CMAKE_COMMAND} -DRUN=$<TARGET_FILE:script-run>
    -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/framework/binder/no_binder.scr
    -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/framework/binder/no_binder.expected
    -DOUTPUT=${CMAKE_BINARY_DIR}/script_binder_no_binder.out
    -P ${CMAKE_CURRENT_SOURCE_DIR}/script/run_suite.cmake)
set_tests_properties(script_binder_absent_from_script_run PROPERTIES LABELS framework_binder)
