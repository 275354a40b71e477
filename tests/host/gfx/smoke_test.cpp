#include "tests/host/gfx/gfx_test_util.h"

#include "host/os/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gfx;

// The device on an SDL2 window under the offscreen driver: a cleared back buffer reaches the
// window when presented.
TEST(GfxSmoke, PresentsAClearedBackBufferIntoAnOffscreenWindow)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    os::WindowDesc desc;
    desc.width = 64;
    desc.height = 48;
    auto window = os::Window::Create(desc);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->HasSdlWindow());
    auto adapter = gfx_test::MakeAdapter(ProfileKind::Minimal);
    PresentParameters pp = gfx_test::WindowedParameters(0, 0);
    Device *device = nullptr;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, window.get(), CREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), OK);
    EXPECT_EQ(pp.backBufferWidth, 64u);  // the client area
    EXPECT_EQ(pp.backBufferHeight, 48u);
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, ColorXrgb(40, 80, 120), 1.0f, 0), OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), OK);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(window->ReadBack(&pixels, &w, &h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    for (uint32_t p : pixels)
        ASSERT_EQ(p, ColorXrgb(40, 80, 120));
    EXPECT_EQ(device->LastPresentedFrame().At(10, 10), ColorXrgb(40, 80, 120));
    device->Release();
}
