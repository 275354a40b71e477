# The window tests ask the game's window to close as a window manager would: over the X display.
find_package(X11)
if(X11_FOUND)
  target_link_libraries(test_app PRIVATE X11::X11)
  target_compile_definitions(test_app PRIVATE BRONTAVAX_TEST_X11)
endif()

# The actor's effect test on the game's own device builds its actor as the actors' tests do;
# the design link's run talks to the game as the framework's tests' workspace does.
brontavax_header_links(test_app PRIVATE tests/app tests/game/actors tests/framework)
