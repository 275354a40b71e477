#include "tests/host/gfx/draw_helpers.h"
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

// A memory window takes the presented frame band by band, as the raster threads read each band
// back: with any thread count it ends up showing the whole frame, every row of the latest one,
// clipped to its client area when the back buffer is larger.
TEST(GfxSmoke, PresentsIntoAMemoryWindowBandByBandOnEveryThreadCount)
{
    for (const uint32_t threads : {1u, 2u, 3u}) {
        for (const int windowHeight : {150, 97}) {
            os::WindowDesc desc;
            desc.width = 70;
            desc.height = 150;
            desc.memoryOnly = true;
            auto window = os::Window::Create(desc);
            ASSERT_NE(window, nullptr);
            auto adapter = gfx_test::MakeAdapter(ProfileKind::Minimal);
            PresentParameters pp = gfx_test::WindowedParameters(0, 0);
            Device *device = nullptr;
            ASSERT_EQ(
                adapter->CreateDevice(0, DEVTYPE_HAL, window.get(), CREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), OK);
            window->SetSize(70, windowHeight);  // the back buffer keeps its 150 rows
            device->SetRasterThreads(threads);
            gfx_test::PlainStates(*device);
            for (uint32_t frame = 0; frame < 2; ++frame) {
                ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, ColorXrgb(40, 80, 120 + frame), 1.0f, 0),
                          OK);
                gfx_test::Draw(*device, gfx_test::Quad(5, 3, 60, 140, ColorXrgb(200, 10 * frame, 30)));
                gfx_test::Draw(*device, gfx_test::Quad(20, 40, 70, 90, ColorXrgb(frame, 220, 90)));
                ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), OK);
            }
            const Image &shown = device->LastPresentedFrame();
            ASSERT_EQ(shown.height, 150u);
            EXPECT_EQ(shown.At(30, 100), ColorXrgb(200, 10, 30));
            EXPECT_EQ(shown.At(30, 60), ColorXrgb(1, 220, 90));
            EXPECT_EQ(shown.At(2, 145), ColorXrgb(40, 80, 121));
            std::vector<uint32_t> pixels;
            int w = 0, h = 0;
            ASSERT_TRUE(window->ReadBack(&pixels, &w, &h));
            ASSERT_EQ(w, 70);
            ASSERT_EQ(h, windowHeight);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(pixels[size_t(y) * 70 + x], shown.At(uint32_t(x), uint32_t(y)) | 0xFF000000u)
                        << threads << " threads, " << x << ", " << y;
            device->Release();
        }
    }
}
