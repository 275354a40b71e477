# Runs one script of the suite through script-run and compares its standard output with
# the expected file; the script must also exit with 0 and write nothing to standard error.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME)
execute_process(COMMAND ${RUN} ${name}
  WORKING_DIRECTORY ${dir}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${EXPECTED} expected)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "${name} exited with ${rc}:\n${err}")
endif()
if(NOT out STREQUAL expected)
  file(WRITE ${OUTPUT} "${out}")
  execute_process(COMMAND diff -u ${EXPECTED} ${OUTPUT})
  message(FATAL_ERROR "${name}: output differs from ${EXPECTED} (got ${OUTPUT})")
endif()
