// The 2-D layout does not depend on what the graphics device offers: the demo level's briefing,
// through the real start-up on the headless 640 x 480 screen, on the device profile "minimal"
// (textures only in powers of two, so the device shrinks the 24-pixel pieces of the screen text
// box to 16 and the 48-pixel clock to 32) and on "full" (any size). The panel's frame, the
// briefing's corner icon and the goal's clock stand in the same places at the same sizes on
// both. The inks come from content/demo/screens.tex: the frame pieces' rim 0x9AB4E0, the
// briefing corner's face 0x30C0F0 and the clock's face 0xF0F0F0 inside a rim of 0x30C0F0.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using testing_support::ScratchDir;

struct ProfileExtent {
    int count = 0;
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
};

bool ProfileCloseTo(uint32_t pixel, uint32_t rgb, int slack)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > slack)
            return false;
    }
    return true;
}

// Where the pixels near the colour lie in the rectangle.
ProfileExtent ProfileFindColour(const gfx::Image &image, uint32_t rgb, int slack, int x0, int y0, int x1, int y1)
{
    ProfileExtent e;
    for (int y = std::max(0, y0); y < std::min(int(image.height), y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(int(image.width), x1); ++x) {
            if (!ProfileCloseTo(image.At(uint32_t(x), uint32_t(y)), rgb, slack))
                continue;
            ++e.count;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

struct ProfileBriefingFrame {
    ProfileExtent rim;     // the frame pieces' rims, all round the panel
    ProfileExtent corner;  // the briefing icon in the top-left corner
    ProfileExtent clock;   // the goal's clock left of the time limit
};

ProfileBriefingFrame ProfileShowBriefing(const ScratchDir &dir, const std::string &profile)
{
    const auto input = dir / (profile + ".txt");
    const auto shot = dir / (profile + ".png");
    std::ofstream(input) << "30 shot " << shot.string() << "\n40 quit\n";
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --input " + input.string(),
                                             400, "BRONTAVAX_GFX_PROFILE=" + profile);
    EXPECT_EQ(r.status, 0) << profile << ": " << r.output;
    EXPECT_NE(r.output.find("DEMO: the briefing shows"), std::string::npos) << profile << ": " << r.output;
    gfx::Image image;
    EXPECT_TRUE(gfx::ReadPng(shot.string(), &image)) << profile << ": " << r.output;
    ProfileBriefingFrame frame;
    if (image.width != 640 || image.height != 480) {
        ADD_FAILURE() << profile << ": the screenshot is " << image.width << " x " << image.height;
        return frame;
    }
    frame.rim = ProfileFindColour(image, 0x9AB4E0, 24, 20, 30, 630, 450);
    frame.corner = ProfileFindColour(image, 0x30C0F0, 30, 30, 40, 100, 100);
    frame.clock = ProfileFindColour(image, 0xF0F0F0, 12, 240, 320, 320, 400);
    return frame;
}

void ProfileExpectSame(const ProfileExtent &minimal, const ProfileExtent &full, const char *what)
{
    EXPECT_GT(full.count, 0) << what;
    EXPECT_NEAR(minimal.left, full.left, 1) << what;
    EXPECT_NEAR(minimal.right, full.right, 1) << what;
    EXPECT_NEAR(minimal.top, full.top, 1) << what;
    EXPECT_NEAR(minimal.bottom, full.bottom, 1) << what;
}

TEST(GfxProfileRun, TheBriefingsFrameIsLaidOutAlikeOnTheMinimalAndTheFullDevice)
{
    const ScratchDir dir;
    const ProfileBriefingFrame full = ProfileShowBriefing(dir, "full");
    const ProfileBriefingFrame minimal = ProfileShowBriefing(dir, "minimal");
    // On the full device the corner keeps its picture's size: a badge 24 pixels across, its
    // face inside a rim of 4.
    EXPECT_NEAR(full.corner.right - full.corner.left + 1, 24 - 2 * 4, 2);
    ProfileExpectSame(minimal.rim, full.rim, "the frame's rim");
    ProfileExpectSame(minimal.corner, full.corner, "the briefing's corner icon");
    ProfileExpectSame(minimal.clock, full.clock, "the goal's clock");
}

}  // namespace
