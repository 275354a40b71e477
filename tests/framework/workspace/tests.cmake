# The link's tests run it on the engine over a headless main window (tests/framework/headless_engine.h).
target_link_libraries(test_framework_workspace PRIVATE framework_shell)
