// Debug text through the framework's frame: the system start opens the charset's print buffers,
// text printed on the camera render event reaches the presented frame, and the stop closes them.
#include "engine/core/camera.h"
#include "engine/core/charset.h"
#include "framework/shell/main_loop.h"
#include "tests/framework/headless_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const RwRGBA kInk = {255, 255, 255, 255};
const RwRGBA kNone = {0, 0, 0, 0};
const RwRGBA kPaper = {0, 0, 0, 255};
const char kText[] = "Render 16.7";
constexpr int kX = 6;
constexpr int kY = 9;

struct Overlay {
    RtCharset *charset = nullptr;
    void Render(RwCamera *camera)
    {
        // The frame starts as opaque black, so a pixel no glyph sets has the exact value
        // 0xFF000000 that the comparison below expects.
        RwCameraClear(camera, const_cast<RwRGBA *>(&kPaper), rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        if (!RwCameraBeginUpdate(camera))
            return;
        // The print only queues the text; the flush has to come before the camera's update ends,
        // since drawing belongs between the begin and the end.
        RtCharsetBufferPrint(charset, kText, kX, kY, 1);
        RtCharsetBufferFlush();
        RwCameraEndUpdate(camera);
    }
};

TEST(DebugText, PrintedOnTheCameraRenderEventItShowsInTheWindow)
{
    framework_test::HeadlessEngine engine(160, 120);
    ASSERT_TRUE(engine.Started());
    SetMainWindow(&engine.Window());
    StartSystem(160, 120, 32);
    Overlay overlay;
    overlay.charset = RtCharsetCreate(&kInk, &kNone);
    ASSERT_NE(overlay.charset, nullptr);
    CameraRenderEvent.AddDelegate(&overlay, &Overlay::Render, 0);
    RenderFrame();
    CameraRenderEvent.RemoveDelegate(&overlay, &Overlay::Render);

    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(engine.Window().ReadBack(pixels, width, height));
    ASSERT_EQ(width, 160);
    int inked = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Maps the pixel back to a glyph bit, lowest bit leftmost. At x = 15, y = 9 the column
            // is 9 and the row 0, so it is bit 1 of the top row of character 1, 'e'. The -1 leaves
            // out the terminating zero.
            const int column = x - kX;
            const int row = y - kY;
            bool set = false;
            if (column >= 0 && row >= 0 && row < rtCHARSETGLYPHHEIGHT && column / 8 < int(sizeof kText) - 1) {
                const RwUInt8 *const rows = RtCharsetGlyphRows(static_cast<unsigned char>(kText[column / 8]));
                set = rows && ((rows[row] >> (column % 8)) & 1);
            }
            inked += set;
            ASSERT_EQ(pixels[size_t(y) * size_t(width) + size_t(x)], set ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    }
    // If the glyph rows were all empty, a black frame would match everywhere; this count makes
    // sure that real text was compared.
    EXPECT_GT(inked, 100);

    // The charset is destroyed while the system still runs, before the stop takes the engine side
    // down.
    RtCharsetDestroy(overlay.charset);
    StopSystem();
    SetMainWindow(nullptr);
    // The buffers went with the system.
    RtCharset *const later = RtCharsetCreate(&kInk, &kNone);
    EXPECT_EQ(RtCharsetBufferPrint(later, "x", 0, 0, 0), nullptr);
    RtCharsetDestroy(later);
}

}  // namespace
