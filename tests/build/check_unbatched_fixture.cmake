# Builds the batched fixture once per case and checks that check_unbatched.cmake passes the
# sound program and names the file that compiles only inside its batch. Run with
# -DFIXTURE=... -DCMAKE_DIR=... -DWORK=...
function(run_case name)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${dir} -G Ninja -DCASE=${name}
    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the ${name} fixture did not configure:\n${out}${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}
    RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "the ${name} fixture did not build in its batch:\n${out}${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${dir} -DPROGRAM=batched -P ${CMAKE_DIR}/check_unbatched.cmake
    RESULT_VARIABLE checked OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(check_result ${checked} PARENT_SCOPE)
  # CMake wraps its messages: compare with the line breaks folded into spaces.
  string(REGEX REPLACE "[ \t\n]+" " " folded "${out}${err}")
  set(check_output "${folded}" PARENT_SCOPE)
endfunction()

run_case(sound)
if(NOT check_result EQUAL 0 OR NOT check_output MATCHES "batched: 3 files compile on their own")
  message(FATAL_ERROR "the sound program was not passed:\n${check_output}")
endif()

run_case(leaning)
if(check_result EQUAL 0 OR NOT check_output MATCHES "leaning.cpp does not compile on its own, only inside its batch")
  message(FATAL_ERROR "a file that compiles only inside its batch was not named:\n${check_output}")
endif()
if(check_output MATCHES "(main|first).cpp does not compile")
  message(FATAL_ERROR "a sound file was named:\n${check_output}")
endif()
