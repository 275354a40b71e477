# The whole graphics test program again on the general per-pixel path and on the four-pixel
# span shaders (the plain run takes the widest path the processor has): every image comes out
# the same on each path.
foreach(path general sse2)
  add_test(NAME host_gfx_on_the_${path}_path COMMAND test_host_gfx WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(host_gfx_on_the_${path}_path PROPERTIES ENVIRONMENT BRONTAVAX_GFX_VECTOR=${path} LABELS host_gfx)
endforeach()
