// Reading the full-text screens off a headless screenshot (640 x 480, the 15-pixel font): where
// the pixels of one ink lie in a rectangle, and the layout every briefing shares on the screen
// text box.
#pragma once

#include "host/gfx/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <string>

namespace app_test {

// The inks of the screens' texts. The glyphs' anti-aliased strokes blend into the box's dark
// blue, so each ink is a range, not one colour.
enum class Ink { White, Yellow, Orange, Cyan, Green };

inline bool IsInk(uint32_t pixel, Ink ink)
{
    const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
    switch (ink) {
    case Ink::White:
        return r > 140 && g > 140 && b > 140;
    case Ink::Yellow:
        return r > 120 && g > 120 && b < 70;
    case Ink::Orange:
        return r > 150 && g > 100 && b < 100 && r - g > 30;
    case Ink::Cyan:
        return r < 170 && g > 180 && b > 220;
    case Ink::Green:
        return r < 100 && g > 150 && b < 80;
    }
    return false;
}

// The extent of the pixels of one ink in a rectangle.
struct InkExtent {
    int count = 0;
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
};

// The pixels of the ink in x0 <= x < x1, y0 <= y < y1 (clipped to the image).
inline InkExtent FindInk(const gfx::Image &image, Ink ink, int x0, int y0, int x1, int y1)
{
    InkExtent e;
    for (int y = std::max(0, y0); y < std::min(int(image.height), y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(int(image.width), x1); ++x) {
            if (!IsInk(image.At(uint32_t(x), uint32_t(y)), ink))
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

// A briefing's title: white at twice the font's size from y 90 (240 - 150), centred in the
// screen text box's title band (155 to 505); its hint in yellow, ending at x 573 (320 + 253) at
// y 365. `what` names the screen in failures.
inline void ExpectBriefingLayout(const gfx::Image &shot, const std::string &what)
{
    ASSERT_EQ(shot.width, 640u) << what;
    ASSERT_EQ(shot.height, 480u) << what;
    const InkExtent title = FindInk(shot, Ink::White, 100, 80, 560, 130);
    ASSERT_GT(title.count, 100) << what;
    EXPECT_NEAR(title.top, 90, 6) << what;
    EXPECT_GT(title.bottom - title.top, 14) << what;  // twice the 15-pixel font
    EXPECT_NEAR((title.left + title.right) / 2, 330, 8) << what;
    EXPECT_GT(title.left, 155) << what;
    EXPECT_LT(title.right, 505) << what;
    const InkExtent hint = FindInk(shot, Ink::Yellow, 400, 355, 640, 385);
    ASSERT_GT(hint.count, 20) << what;
    EXPECT_NEAR(hint.right, 573, 4) << what;
    EXPECT_NEAR(hint.top, 365, 5) << what;
}

// The pixels in x0 <= x < x1, y0 <= y < y1 (clipped to the image) whose every channel lies within
// the tolerance of the colour's (0xRRGGBB): a picture drawn from a recipe shades its colour a
// little, so a picture is told by the pixels near its main colour.
inline int CountNearColour(const gfx::Image &image, uint32_t rgb, int tolerance, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(int(image.height), y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(int(image.width), x1); ++x) {
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            bool near = true;
            for (int shift : {16, 8, 0})
                near = near && std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= tolerance;
            count += near;
        }
    }
    return count;
}

// The loading screen's picture, for a frame W pixels wide: the middle 0.4 W across, from 0.2 W
// to 0.45 W down (inside the picture, above the bar). content/demo/loading.pictures makes each
// level's picture of one main colour.
inline int CountLoadingPicture(const gfx::Image &image, uint32_t rgb)
{
    const float w = float(image.width);
    return CountNearColour(image, rgb, 28, int(0.3f * w), int(0.2f * w), int(0.7f * w), int(0.45f * w));
}

}  // namespace app_test
