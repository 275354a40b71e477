# The audio's script classes are tested in the game's script state as the framework prepares it.
target_link_libraries(test_audio PRIVATE framework_scripting)
