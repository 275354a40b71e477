# The physics world's script tests run in the game's script state as the framework prepares it.
target_link_libraries(test_physics PRIVATE framework_scripting)
