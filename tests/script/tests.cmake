# Script files run through script-run and compared with their expected output.
file(GLOB script_suite CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/script/suite/*.scr)
foreach(script IN LISTS script_suite)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME script_suite_${name}
    COMMAND ${CMAKE_COMMAND} -DRUN=$<TARGET_FILE:script-run> -DSCRIPT=${script}
      -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/script/suite/${name}.expected
      -DOUTPUT=${CMAKE_BINARY_DIR}/script_suite_${name}.out
      -P ${CMAKE_CURRENT_SOURCE_DIR}/script/run_suite.cmake)
  set_tests_properties(script_suite_${name} PROPERTIES LABELS script)
endforeach()
# The language tests run script-run as well.
add_dependencies(test_script script-run)
