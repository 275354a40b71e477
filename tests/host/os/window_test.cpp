#include "host/os/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

namespace {

// Each test picks its SDL video driver explicitly; the offscreen driver needs no display.
void UseOffscreenDriver() { setenv("SDL_VIDEODRIVER", "offscreen", 1); }

}  // namespace

TEST(OsWindow, OffscreenWindowShowsAndReadsBackAFrame)
{
    UseOffscreenDriver();
    os::WindowDesc desc;
    desc.width = 40;
    desc.height = 30;
    auto window = os::Window::Create(desc);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->HasSdlWindow());
    EXPECT_TRUE(window->IsHeadless());
    EXPECT_NE(window->NativeHandle(), nullptr);
    EXPECT_EQ(window->Title(), "Tovrandel Brontavax");
    EXPECT_EQ(window->Width(), 40);
    EXPECT_EQ(window->Height(), 30);

    std::vector<uint32_t> frame(40 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            frame[y * 40 + x] = 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 8);
    ASSERT_TRUE(window->Present(frame.data(), 40, 30, 40 * 4));
    std::vector<uint32_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(window->ReadBack(&back, &w, &h));
    ASSERT_EQ(w, 40);
    ASSERT_EQ(h, 30);
    EXPECT_EQ(back, frame);
}

// The offscreen driver's surface is memory: making and showing it loads no system GL, whose
// threads would outlive the window (and, under the leak checker, could still be ending as the
// process exits).
TEST(OsWindow, OffscreenWindowLoadsNoSystemGL)
{
    UseOffscreenDriver();
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    os::WindowDesc desc;
    desc.width = 16;
    desc.height = 8;
    auto window = os::Window::Create(desc);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->HasSdlWindow());
    const std::vector<uint32_t> frame(16 * 8, 0xFF102030u);
    ASSERT_TRUE(window->Present(frame.data(), 16, 8, 16 * 4));
    for (const char *library : {"libGL.so.1", "libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0"}) {
        SCOPED_TRACE(library);
        void *const loaded = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(loaded, nullptr);
        if (loaded != nullptr)
            dlclose(loaded);
    }
}

TEST(OsWindow, TitleSizeAndVisibility)
{
    UseOffscreenDriver();
    auto window = os::Window::Create(os::WindowDesc());
    ASSERT_NE(window, nullptr);
    window->SetTitle("Level editor");
    EXPECT_EQ(window->Title(), "Level editor");
    EXPECT_FALSE(window->IsVisible());
    window->Show();
    EXPECT_TRUE(window->IsVisible());
    window->Hide();
    EXPECT_FALSE(window->IsVisible());
    window->SetSize(320, 200);
    EXPECT_EQ(window->Width(), 320);
    EXPECT_EQ(window->Height(), 200);
    EXPECT_FALSE(window->IsMinimised());
}

TEST(OsWindow, MemorySurfaceWhenNoVideoDriverIsWanted)
{
    os::WindowDesc desc;
    desc.width = 4;
    desc.height = 2;
    desc.memoryOnly = true;
    auto window = os::Window::Create(desc);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->HasSdlWindow());
    EXPECT_TRUE(window->IsHeadless());
    EXPECT_EQ(window->NativeHandle(), nullptr);
    const uint32_t frame[6] = {1, 2, 3, 4, 5, 6};  // a 3 x 2 frame is clipped to the window
    ASSERT_TRUE(window->Present(frame, 3, 2, 12));
    std::vector<uint32_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(window->ReadBack(&back, &w, &h));
    EXPECT_EQ(back, (std::vector<uint32_t>{0xFF000001, 0xFF000002, 0xFF000003, 0xFF000000, 0xFF000004, 0xFF000005,
                                           0xFF000006, 0xFF000000}));
    EXPECT_FALSE(window->Present(frame, 3, 2, 8));  // pitch shorter than a row
    window->SetSize(2, 2);
    ASSERT_TRUE(window->ReadBack(&back, &w, &h));
    EXPECT_EQ(back[2], 0xFF000004u);
}

// A memory surface takes a frame band by band: each call copies its own rows, clipped to the
// client area and to the frame, and leaves the other rows as they were. An SDL window takes
// whole frames only.
TEST(OsWindow, MemorySurfaceTakesAFrameRowsAtATime)
{
    os::WindowDesc desc;
    desc.width = 3;
    desc.height = 4;
    desc.memoryOnly = true;
    auto window = os::Window::Create(desc);
    ASSERT_NE(window, nullptr);
    uint32_t frame[5 * 5];  // wider and taller than the window
    for (uint32_t i = 0; i < 25; ++i)
        frame[i] = 0x10 + i;
    struct Rows {
        int top, bottom;
        std::vector<uint32_t> shown;  // the client area after the copy, read back
    };
    const Rows cases[] = {
        {1, 3, {0, 0, 0, 0x15, 0x16, 0x17, 0x1A, 0x1B, 0x1C, 0, 0, 0}},
        {-2, 1, {0x10, 0x11, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // rows above the frame are none
        {3, 9, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0x20, 0x21}},   // nor rows below the window
        {2, 2, std::vector<uint32_t>(12, 0)},
    };
    for (const Rows &c : cases) {
        window = os::Window::Create(desc);
        ASSERT_TRUE(window->PresentRows(frame, 5, 5, 5 * 4, c.top, c.bottom)) << c.top;
        std::vector<uint32_t> back;
        int w = 0, h = 0;
        ASSERT_TRUE(window->ReadBack(&back, &w, &h));
        for (uint32_t &p : back)
            p &= 0xFFFFFF;
        EXPECT_EQ(back, c.shown) << c.top << ".." << c.bottom;
    }
    EXPECT_FALSE(window->PresentRows(frame, 5, 5, 4 * 4, 0, 5));  // pitch shorter than a row
    EXPECT_FALSE(window->PresentRows(nullptr, 5, 5, 5 * 4, 0, 5));

    UseOffscreenDriver();
    os::WindowDesc onScreen;
    onScreen.width = 3;
    onScreen.height = 4;
    auto sdl = os::Window::Create(onScreen);
    ASSERT_NE(sdl, nullptr);
    ASSERT_TRUE(sdl->HasSdlWindow());
    EXPECT_FALSE(sdl->PresentRows(frame, 5, 5, 5 * 4, 0, 5));
}

TEST(OsWindow, RefusesEmptySizes)
{
    os::WindowDesc desc;
    desc.width = 0;
    EXPECT_EQ(os::Window::Create(desc), nullptr);
}

TEST(OsWindow, MinimisedWindowsKeepTheirClientSizeUntilRestored)
{
    UseOffscreenDriver();
    for (const bool memoryOnly : {true, false}) {
        SCOPED_TRACE(memoryOnly ? "memory surface" : "offscreen SDL window");
        os::WindowDesc desc;
        desc.width = 40;
        desc.height = 30;
        desc.visible = true;
        desc.memoryOnly = memoryOnly;
        auto window = os::Window::Create(desc);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->HasSdlWindow(), !memoryOnly);
        EXPECT_FALSE(window->IsMinimised());
        window->Minimise();
        EXPECT_TRUE(window->IsMinimised());
        EXPECT_EQ(window->Width(), 40);
        EXPECT_EQ(window->Height(), 30);
        window->Minimise();  // twice is still once
        window->Restore();
        EXPECT_FALSE(window->IsMinimised());
        window->Restore();
        EXPECT_FALSE(window->IsMinimised());
    }
}

TEST(OsWindow, MemorySurfaceShrinksToAnEmptyClientArea)
{
    os::WindowDesc desc;
    desc.width = 4;
    desc.height = 2;
    desc.memoryOnly = true;
    auto window = os::Window::Create(desc);
    ASSERT_NE(window, nullptr);
    window->SetSize(0, 2);
    EXPECT_EQ(window->Width(), 0);
    EXPECT_EQ(window->Height(), 2);
    const uint32_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(window->Present(frame, 4, 2, 16));  // nothing of it lands
    std::vector<uint32_t> back;
    int w = -1, h = -1;
    ASSERT_TRUE(window->ReadBack(&back, &w, &h));
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 2);
    window->SetSize(-1, 5);  // ignored
    EXPECT_EQ(window->Width(), 0);
    EXPECT_EQ(window->Height(), 2);
    window->SetSize(2, 1);  // grows back, black
    ASSERT_TRUE(window->ReadBack(&back, &w, &h));
    EXPECT_EQ(back, (std::vector<uint32_t>{0xFF000000, 0xFF000000}));
}

TEST(OsWindow, SdlWindowKeepsAtLeastOnePixel)
{
    UseOffscreenDriver();
    os::WindowDesc desc;
    desc.width = 40;
    desc.height = 30;
    auto window = os::Window::Create(desc);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->HasSdlWindow());
    window->SetSize(0, 10);
    EXPECT_EQ(window->Width(), 40);
    EXPECT_EQ(window->Height(), 30);
}
