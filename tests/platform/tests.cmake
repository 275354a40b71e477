# The input manager's script tests run in the game's script state as the framework prepares it.
target_link_libraries(test_platform PRIVATE framework_scripting)
