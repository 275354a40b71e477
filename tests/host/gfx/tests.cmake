# The graphics test program, and the engine's programs that check drawn images, run again on the
# general per-pixel path and on the four-pixel span shaders (their plain runs take the widest
# path the processor has): every image comes out the same on each path. (Targets named here are
# looked up when the build is generated, so the engine's programs may be declared later.)
foreach(path general sse2)
  foreach(program test_host_gfx test_engine_d3d9 test_engine_world)
    add_test(NAME ${program}_on_the_${path}_path COMMAND ${program} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${program}_on_the_${path}_path PROPERTIES
      ENVIRONMENT BRONTAVAX_GFX_VECTOR=${path} LABELS host_gfx)
  endforeach()
endforeach()
# The same programs again with three raster threads, batches of draws shared among them. Under
# the sanitizers these runs leave the leak check to the programs' other runs: the leak checker's
# own tracer, stopping the process's threads at exit, once crashed there ("Tracer caught signal
# 11") after every test had passed.
set(three_threads_environment BRONTAVAX_GFX_THREADS=3)
if(BRONTAVAX_SANITIZE)
  list(APPEND three_threads_environment ASAN_OPTIONS=detect_leaks=0)
endif()
foreach(program test_host_gfx test_engine_d3d9 test_engine_world)
  add_test(NAME ${program}_on_three_threads COMMAND ${program} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${program}_on_three_threads PROPERTIES
    ENVIRONMENT "${three_threads_environment}" LABELS host_gfx)
endforeach()
