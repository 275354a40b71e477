// The demo level's messages and fade as a player sees them: answering the requester "Yes" (Escape,
// then Return) saves the progress, shows whether it was saved in the middle of the screen at once
// and queues the welcome as a subtitle near the bottom, which follows when the first has been up
// for 3 seconds; meanwhile the level's fader takes the picture to black and back, reporting both
// ends. Each run is headless with a fixed step.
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

// Escape opens the demo's requester and Return answers it; the messages and the fade follow.
// (The briefing is ended first: a key that ends it acts on nothing else.)
const std::string kPress =
    app_test::kEndBriefing + "10 key ESCAPE down\n11 key ESCAPE up\n12 key RETURN down\n13 key RETURN up\n";

TEST_F(ScreenRun, AnsweringTheRequesterShowsAnInformationMessageThenASubtitleAndFadesThePictureOutAndIn)
{
    std::string out, fadingOut, infoOut, subtitleOut;
    // The pictures without the requester have the briefing ended too, as the press does: the
    // board behind it, in the lower middle, shows alike in both.
    const std::string still = app_test::kEndBriefing;
    const gfx::Image still30 = Run("still33", still + "33 quit\n", &out);
    const gfx::Image fading = Run("fading", kPress + "33 quit\n", &fadingOut);
    const gfx::Image still90 = Run("still93", still + "93 quit\n", &out);
    const gfx::Image info = Run("info", kPress + "93 quit\n", &infoOut);
    const gfx::Image still220 = Run("still223", still + "223 quit\n", &out);
    const gfx::Image subtitle = Run("subtitle", kPress + "223 quit\n", &subtitleOut);
    EXPECT_EQ(out.find("DEMO: the screen fades out"), std::string::npos) << out;

    // Half a second of fade: 20 ticks after the press the picture is mostly black.
    EXPECT_NE(fadingOut.find("DEMO: the screen fades out"), std::string::npos) << fadingOut;
    EXPECT_EQ(fadingOut.find("DEMO: the fader DemoFader has faded out"), std::string::npos) << fadingOut;
    EXPECT_LT(MeanBrightness(fading), 0.5 * MeanBrightness(still30));

    // Both ends of the fade are reported, in order; the picture is back and the information
    // message stands in the middle.
    const size_t started = infoOut.find("DEMO: an information message shows and a subtitle waits");
    const size_t outDone = infoOut.find("DEMO: the fader DemoFader has faded out");
    const size_t inDone = infoOut.find("DEMO: the fader DemoFader has faded in");
    ASSERT_NE(started, std::string::npos) << infoOut;
    ASSERT_NE(outDone, std::string::npos) << infoOut;
    ASSERT_NE(inDone, std::string::npos) << infoOut;
    EXPECT_LT(started, outDone);
    EXPECT_LT(outDone, inDone);
    EXPECT_GT(GreenAround(info, InfoAnchor(info)), GreenAround(still90, InfoAnchor(still90)) + 40);
    EXPECT_LE(GreenAround(info, SubtitleAnchor(info)), GreenAround(still90, SubtitleAnchor(still90)) + 5);

    // After 3 seconds the subtitle has taken its place near the bottom.
    EXPECT_GT(GreenAround(subtitle, SubtitleAnchor(subtitle)), GreenAround(still220, SubtitleAnchor(still220)) + 40);
    EXPECT_LE(GreenAround(subtitle, InfoAnchor(subtitle)), GreenAround(still220, InfoAnchor(still220)) + 5);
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
    EXPECT_NE(r.result.output.find("DEMO: the requester asks whether to save"), std::string::npos) << r.result.output;
    // The button: the green face inside a white rim, in the bottom right corner by "Yes".
    int face = 0;
    for (uint32_t y = image.height * 3 / 4; y < image.height; ++y)
        for (uint32_t x = image.width / 2; x < image.width; ++x)
            face += ColourCount(image, x, y, 0x30, 0xC0, 0x50);
    EXPECT_GT(face, 40) << r.result.output;
}

}  // namespace
