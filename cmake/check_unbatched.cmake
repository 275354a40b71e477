# Compiles, each on its own, the files a target of a batched (unity) build compiles in batches,
# with the batch's own command (its flags, include paths and precompiled header), for syntax
# only: a file that compiles only inside its batch, because it leans on what a file before it
# includes or declares, fails here as it fails in a build without batches.
#
#   cmake -DBUILD_DIR=<tree with compile_commands.json> -DPROGRAM=<target> [-DBATCH=<n>]
#         -P check_unbatched.cmake
#
# BATCH picks one batch (0, 1, ...); without it every batch is checked. Fails when a file does
# not compile alone or when the tree has no such batch of the target.
if(NOT BUILD_DIR OR NOT PROGRAM)
  message(FATAL_ERROR "check_unbatched: give -DBUILD_DIR=... and -DPROGRAM=...")
endif()
set(commands_file ${BUILD_DIR}/compile_commands.json)
if(NOT EXISTS ${commands_file})
  message(FATAL_ERROR "check_unbatched: ${commands_file} is missing (CMAKE_EXPORT_COMPILE_COMMANDS)")
endif()

# The generators write one "command" line per entry, the source last.
if(NOT PROGRAM MATCHES "^[A-Za-z0-9_]+$")
  message(FATAL_ERROR "check_unbatched: '${PROGRAM}' is no target name of this project")
endif()
set(batch_pattern "[0-9]+")
if(DEFINED BATCH)
  if(NOT BATCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "check_unbatched: the batch is a number, not '${BATCH}'")
  endif()
  set(batch_pattern ${BATCH})
endif()
file(STRINGS ${commands_file} lines
  REGEX "\"command\": .*/CMakeFiles/${PROGRAM}\\.dir/Unity/unity_${batch_pattern}_[a-z]+\\.[a-z]+\"")
if(NOT lines)
  message(FATAL_ERROR "check_unbatched: ${PROGRAM} has no such batch in ${BUILD_DIR}")
endif()

set(checked 0)
set(failures "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t]*\"command\": \"(.*)\",?[ \t]*$" "\\1" command "${line}")
  string(REPLACE "\\\"" "\"" command "${command}")
  string(REPLACE "\\\\" "\\" command "${command}")
  separate_arguments(arguments UNIX_COMMAND "${command}")
  # Drop the object, the dependency file and the source; keep everything else as it is.
  set(kept "")
  set(batch "")
  set(skip_next FALSE)
  foreach(argument IN LISTS arguments)
    if(skip_next)
      set(skip_next FALSE)
    elseif(argument MATCHES "^-(o|MF|MT|MQ)$")
      set(skip_next TRUE)
    elseif(argument MATCHES "^-(c|MD|MMD)$")
    elseif(argument MATCHES "/Unity/unity_[0-9]+_[a-z]+\\.[a-z]+$")
      set(batch ${argument})
    else()
      list(APPEND kept "${argument}")
    endif()
  endforeach()
  if(NOT IS_ABSOLUTE "${batch}")
    set(batch ${BUILD_DIR}/${batch})
  endif()
  file(STRINGS ${batch} includes REGEX "^#include \"")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" source "${include}")
    execute_process(COMMAND ${kept} -fsyntax-only ${source}
      WORKING_DIRECTORY ${BUILD_DIR}
      RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    math(EXPR checked "${checked} + 1")
    if(NOT result EQUAL 0)
      string(APPEND failures "\n${source} does not compile on its own, only inside its batch:\n${out}${err}")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "check_unbatched: ${PROGRAM}:${failures}")
endif()
message(STATUS "check_unbatched: ${PROGRAM}: ${checked} files compile on their own")
