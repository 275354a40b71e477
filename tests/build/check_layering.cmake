# Configures and builds the layering fixture once per case and checks that the build accepts
# the sound tree and refuses the broken ones. Run with -DFIXTURE=... -DCMAKE_DIR=... -DWORK=...
function(run_case name)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${dir} -G Ninja
      -DCASE=${name} -DBRONTAVAX_CMAKE_DIR=${CMAKE_DIR}
    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(configure_result ${configured} PARENT_SCOPE)
  # CMake wraps its messages: compare with the line breaks folded into spaces.
  string(REGEX REPLACE "[ \t\n]+" " " folded "${out}${err}")
  set(configure_output "${folded}" PARENT_SCOPE)
  set(build_result 1 PARENT_SCOPE)
  set(build_output "" PARENT_SCOPE)
  if(configured EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}
      RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(build_result ${built} PARENT_SCOPE)
    set(build_output "${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

run_case(sound)
if(NOT configure_result EQUAL 0 OR NOT build_result EQUAL 0)
  message(FATAL_ERROR "the sound tree did not build:\n${configure_output}${build_output}")
endif()

run_case(upward_dependency)
if(configure_result EQUAL 0 OR NOT configure_output MATCHES "host_low \\(host/low\\) may not depend on engine_mid")
  message(FATAL_ERROR "an upward dependency was not refused:\n${configure_output}")
endif()

run_case(undeclared_include)
if(NOT configure_result EQUAL 0)
  message(FATAL_ERROR "the undeclared-include tree did not configure:\n${configure_output}")
endif()
if(build_result EQUAL 0 OR NOT build_output MATCHES "framework/high/high.h")
  message(FATAL_ERROR "an include of an undeclared library compiled:\n${build_output}")
endif()
run_case(upward_include)
if(configure_result EQUAL 0 OR NOT configure_output MATCHES "host/reach/reach.cpp includes engine/mid/mid.h")
  message(FATAL_ERROR "an include from a lower folder to a higher one was not refused:\n${configure_output}")
endif()
run_case(inward_include)
if(configure_result EQUAL 0 OR NOT configure_output MATCHES
    "framework/under/under.cpp includes framework/high/high.h: inside framework/, framework/under may include only")
  message(FATAL_ERROR "an include from a lower folder to a higher one inside an ordered folder was not refused:\n"
    "${configure_output}")
endif()
run_case(unordered_folder)
if(configure_result EQUAL 0 OR NOT configure_output MATCHES "framework/under: the order of framework/ does not list")
  message(FATAL_ERROR "a folder missing from its root's order was not refused:\n${configure_output}")
endif()
message(STATUS "layer rules hold")
