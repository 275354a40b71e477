# The free-list statistics are read from a started engine, as the shell's start-up leaves it.
target_link_libraries(test_framework_diagnostics PRIVATE framework_shell)
