// The main window as the shell opens it on a video driver (SDL's offscreen driver: no display).
#include "framework/shell/shell_window.h"
#include "host/os/window.h"
#include "host/os/window_placement.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct CursorCase {
    const char *name;
    bool popup;
};

class ShellWindowCursor : public ::testing::TestWithParam<CursorCase> {
protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
};

// The system cursor stays hidden over the game for the whole life of the main window, framed
// (windowed) or not, and comes back when the window goes.
TEST_P(ShellWindowCursor, IsHiddenWhileTheWindowLives)
{
    WindowRequest request;
    request.title = "Tovrandel Brontavax";
    request.popup = GetParam().popup;
    auto window = CreateMainWindow(request);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), "Tovrandel Brontavax");
    ASSERT_TRUE(window->GetHostWindow()->HasSdlWindow()) << "the offscreen video driver did not open";
    window->Show(ShowCommand::Normal);
    EXPECT_FALSE(OsIsCursorShown());
    window->Hide();
    EXPECT_FALSE(OsIsCursorShown());  // a closed window waits for the engine; the run goes on
    // Keeps the video subsystem up past the window, to read the cursor after it.
    auto other = os::Window::Create(os::WindowDesc());
    window.reset();
    EXPECT_TRUE(OsIsCursorShown());
}

INSTANTIATE_TEST_SUITE_P(EveryStyle, ShellWindowCursor,
                         ::testing::Values(CursorCase{"FullScreenPopup", true}, CursorCase{"Windowed", false}),
                         [](const ::testing::TestParamInfo<CursorCase> &info) { return info.param.name; });

}  // namespace
