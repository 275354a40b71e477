# The tools' tests run content-build and chunkdump, and read the demo content the build makes
# with them (built_demo.h): building the tests builds those first.
add_dependencies(test_tools content-build chunkdump demo_content)
