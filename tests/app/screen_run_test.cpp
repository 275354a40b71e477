// The demo level's fade as a player sees it: Escape shows the game's requesters one after another
// and, once the last is answered, the level's fader takes the picture to black and back,
// reporting both ends; nothing is queued on the screen meanwhile (no message in the middle, no
// subtitle near the bottom). Each run is headless with a fixed step.
// The requester's choices carry their button marks.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using testing_support::ScratchDir;

class ScreenRun : public ::testing::Test {
protected:
    // Plays the input file and answers the last frame; the output goes to *output.
    gfx::Image Run(const std::string &name, const std::string &script, std::string *output)
    {
        return app_test::PlayInputForScreenshot(dir, name, script, output);
    }
    // The messages' bright green (35, 215, 0) and its darker copy: strongly green, little red
    // and blue. Counted in the rows within 30 pixels of a message's anchor line.
    static int GreenAround(const gfx::Image &image, int anchor)
    {
        int count = 0;
        for (int y = std::max(0, anchor - 30); y < std::min(int(image.height), anchor + 30); ++y) {
            for (int x = 0; x < int(image.width); ++x) {
                const uint32_t pixel = image.At(x, y);
                const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
                count += g > 110 && r < 60 && b < 50 ? 1 : 0;
            }
        }
        return count;
    }
    static double MeanBrightness(const gfx::Image &image)
    {
        double sum = 0;
        for (uint32_t pixel : image.pixels)
            sum += double(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
        return image.pixels.empty() ? 0.0 : sum / double(image.pixels.size());
    }
    static int InfoAnchor(const gfx::Image &image) { return int(image.height) / 2 - 12 - 72; }
    static int SubtitleAnchor(const gfx::Image &image) { return int(image.height) - 72; }

    ScratchDir dir;
};

// Escape opens the demo's requesters and Return answers each; the fade follows.
// (The briefing is ended first: a key that ends it acts on nothing else. Escape comes once the
// first gate's subtitle, shown as the briefing goes, has had its three seconds: a message's time
// stands still with the game while the requesters show.)
const std::string kPress = app_test::kEndBriefing + "170 key ESCAPE down\n171 key ESCAPE up\n" +
                           app_test::AnswerEveryRequester(172);
constexpr int kAnswered = 172 + 3 * (app_test::kRequesterSeries - 1) + 1;

TEST_F(ScreenRun, AnsweringTheRequestersFadesThePictureOutAndInAndQueuesNoMessage)
{
    std::string out, fadingOut, backOut, laterOut;
    // The pictures without the requesters have the briefing ended too, as the press does: the
    // board behind it, in the lower middle, shows alike in both.
    const std::string still = app_test::kEndBriefing;
    const auto quitAt = [](int tick) { return std::to_string(tick) + " quit\n"; };
    const int fadingTick = kAnswered + 20, backTick = kAnswered + 80, laterTick = kAnswered + 210;
    const gfx::Image stillFading = Run("still-fading", still + quitAt(fadingTick), &out);
    const gfx::Image fading = Run("fading", kPress + quitAt(fadingTick), &fadingOut);
    const gfx::Image stillBack = Run("still-back", still + quitAt(backTick), &out);
    const gfx::Image back = Run("back", kPress + quitAt(backTick), &backOut);
    const gfx::Image stillLater = Run("still-later", still + quitAt(laterTick), &out);
    const gfx::Image later = Run("later", kPress + quitAt(laterTick), &laterOut);
    EXPECT_EQ(out.find("DEMO: the screen fades out"), std::string::npos) << out;

    // Half a second of fade: 20 ticks after the last answer the picture is mostly black.
    app_test::ExpectLinesInOrder(fadingOut, {"DEMO: Escape shows the game's requesters", "DEMO: the requesters have gone",
                                             "DEMO: the screen fades out"});
    EXPECT_EQ(fadingOut.find("DEMO: the fader DemoFader has faded out"), std::string::npos) << fadingOut;
    EXPECT_LT(MeanBrightness(fading), 0.5 * MeanBrightness(stillFading));

    // Both ends of the fade are reported, in order; the picture is back, with no message over it.
    app_test::ExpectLinesInOrder(backOut, {"DEMO: the screen fades out", "DEMO: the fader DemoFader has faded out",
                                           "DEMO: the fader DemoFader has faded in"});
    EXPECT_LE(GreenAround(back, InfoAnchor(back)), GreenAround(stillBack, InfoAnchor(stillBack)) + 5);
    EXPECT_LE(GreenAround(back, SubtitleAnchor(back)), GreenAround(stillBack, SubtitleAnchor(stillBack)) + 5);

    // Nor later: no subtitle was queued behind a message.
    EXPECT_LE(GreenAround(later, SubtitleAnchor(later)), GreenAround(stillLater, SubtitleAnchor(stillLater)) + 5);
    EXPECT_LE(GreenAround(later, InfoAnchor(later)), GreenAround(stillLater, InfoAnchor(stillLater)) + 5);
}

}  // namespace

namespace {

// Whether the pixel is within a few levels a channel of the colour.
int ColourCount(const gfx::Image &image, uint32_t x, uint32_t y, int r, int g, int b)
{
    const uint32_t pixel = image.At(x, y);
    const int pr = int((pixel >> 16) & 0xFF), pg = int((pixel >> 8) & 0xFF), pb = int(pixel & 0xFF);
    return std::abs(pr - r) < 24 && std::abs(pg - g) < 24 && std::abs(pb - b) < 24 ? 1 : 0;
}

// The requester's hint to answer is drawn with the OK button of the special characters' sheet
// (GLOBAL's "SpecialCharactersPC"), the round green one, in the sheet's own colours (its sprites
// are drawn white), not with a glyph of the font; the frame kept while the requester asks shows it.
TEST(RequesterMarks, TheRequestersOkHintShowsTheOkButtonOfTheSpecialCharactersSheet)
{
    ScratchDir dir;
    std::string out;
    const auto asking = dir / "requester.png";
    const auto r = app_test::PlayInputWithScreenshot(
        dir, "asking",
        app_test::kEndBriefing + "10 key ESCAPE down\n11 key ESCAPE up\n14 shot " + asking.string() + "\n16 quit\n");
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(asking.string(), &image)) << r.result.output;
    EXPECT_NE(r.result.output.find("DEMO: Escape shows the game's requesters"), std::string::npos) << r.result.output;
    // The button: the green face inside a white rim, in the bottom right corner by "OK".
    int face = 0;
    for (uint32_t y = image.height * 3 / 4; y < image.height; ++y)
        for (uint32_t x = image.width / 2; x < image.width; ++x)
            face += ColourCount(image, x, y, 0x30, 0xC0, 0x50);
    EXPECT_GT(face, 40) << r.result.output;
}

}  // namespace
