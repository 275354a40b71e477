// The game camera as a player sees it: the demo level's script shakes the view on Return, the
// board camera's view behind the board at rest. Each run is headless with
// a fixed step, so two runs that end on the same tick draw the same frame unless the camera moved.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::ScratchDir;

// A box of pixels: x0, y0 up to x1, y1, the ends left out.
struct PictureBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class CameraRun : public ::testing::Test {
protected:
    // Plays the input file and answers the last frame; the output goes to *output.
    gfx::Image Run(const std::string &name, const std::string &script, std::string *output)
    {
        return app_test::PlayInputForScreenshot(dir, name, app_test::kEndBriefing + script, output);
    }
    static bool Near(uint32_t a, uint32_t b)
    {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            if (d > 2 || d < -2)
                return false;
        }
        return true;
    }
    // The share of pixels of a that differ by more than the last bits of rounding from the pixel
    // of b in the same place and, with slack 1, from all of b's pixels next to that place too:
    // the same view set up through other arithmetic moves edges by a pixel, no more.
    // Pixels inside `skip` are not compared.
    static double Changed(const gfx::Image &a, const gfx::Image &b, int slack = 0, PictureBox skip = {})
    {
        if (a.width != b.width || a.height != b.height || a.pixels.empty())
            return 1.0;
        size_t changed = 0;
        for (int y = 0; y < int(a.height); ++y) {
            for (int x = 0; x < int(a.width); ++x) {
                if (x >= skip.x0 && x < skip.x1 && y >= skip.y0 && y < skip.y1)
                    continue;
                bool matched = false;
                for (int dy = -slack; dy <= slack && !matched; ++dy)
                    for (int dx = -slack; dx <= slack && !matched; ++dx)
                        matched = x + dx >= 0 && y + dy >= 0 && x + dx < int(a.width) && y + dy < int(a.height) &&
                                  Near(a.At(x, y), b.At(x + dx, y + dy));
                changed += matched ? 0 : 1;
            }
        }
        return double(changed) / double(a.pixels.size());
    }
    ScratchDir dir;
};

TEST_F(CameraRun, ReturnShakesTheViewWhichComesBackOnceTheShakeHasRunOut)
{
    std::string out, shakenOut, afterOut;
    // Return goes down on tick 10; with the shaker's defaults the shake runs for 20 ticks.
    const std::string press = "10 key RETURN down\n12 key RETURN up\n";
    const gfx::Image still16 = Run("still16", "16 quit\n", &out);
    const gfx::Image shaken = Run("shaken", press + "16 quit\n", &shakenOut);
    const gfx::Image still45 = Run("still45", "45 quit\n", &out);
    const gfx::Image after = Run("after", press + "45 quit\n", &afterOut);
    EXPECT_EQ(out.find("DEMO: the camera shakes"), std::string::npos) << out;
    EXPECT_NE(shakenOut.find("DEMO: the camera shakes"), std::string::npos) << shakenOut;
    EXPECT_NE(afterOut.find("DEMO: the camera shakes"), std::string::npos) << afterOut;
    // Mid-shake the whole picture is turned a few degrees: most of the field moves.
    EXPECT_GT(Changed(shaken, still16, 1), 0.10);
    // Some ticks after the shake ran out the view is the board camera's again, up to the last bits
    // of its rounding: faces seen edge-on (the top of the far wall) may come and go, no more
    // than one pixel in a hundred. Return also skips the first gate's subtitle, which the still
    // run shows at the bottom of the picture: its box is left out.
    EXPECT_LT(Changed(after, still45, 1, {175, 396, 465, 422}), 0.01);
}

}  // namespace
