// Each level of the demo content in play, as the headless game shows it: the level entered with
// `--level NAME`, the briefing ended, the board ridden forward for a while, and the frame kept
// under build/test-output/<level>.png for a person to look at. Each picture is checked against
// loose expectations worked out here from the content, not from the drawing code:
// - the sky: every level clears to its render settings' sky colour 0x6C9CD0 (hue 211 degrees,
//   saturation 0.48), and every level's sky dome (the demo's, on the same clumps) is the same
//   blue (its checker 0x5A8AD8 and 0x6A96E0, hues 219 and 218, veiled with the clear colour); a
//   band near the top of the picture, below the HUD's texts, is mostly of that hue;
// - the board: its deck is board.clump's white material on the "board" texture of demo.tex, a
//   checker of 0xE07020 (hue 25, saturation 0.86) and 0x302828; lit, its orange cells keep their
//   hue and most of their saturation, which nothing else on the field has (the crates' planks
//   are 0xB4803F and 0x5E3B1C, saturation 0.65 and 0.70), and the camera behind the board keeps
//   them in the middle of the picture's lower part;
// - the HUD: the score's digits (hud.tex's "digits", 0xF2E64A) right-aligned at 0.96 of the
//   width and 0.03 of the height from the top, and the speed gauge's white frame with its corner
//   at 0.92 and 0.55 (the levels' Score entities and the speed gauge their scripts draw).
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

struct Hsv {
    float hue = 0;  // degrees
    float saturation = 0;
    float value = 0;
};

Hsv ToHsv(uint32_t pixel)
{
    const float r = float((pixel >> 16) & 0xFF) / 255.0f, g = float((pixel >> 8) & 0xFF) / 255.0f,
                b = float(pixel & 0xFF) / 255.0f;
    const float high = std::max({r, g, b}), low = std::min({r, g, b}), range = high - low;
    Hsv out;
    out.value = high;
    out.saturation = high > 0 ? range / high : 0;
    if (range <= 0)
        return out;
    if (high == r)
        out.hue = 60.0f * std::fmod((g - b) / range + 6.0f, 6.0f);
    else if (high == g)
        out.hue = 60.0f * ((b - r) / range + 2.0f);
    else
        out.hue = 60.0f * ((r - g) / range + 4.0f);
    return out;
}

// Pixels of the rectangle (fractions of the picture) that pass the test.
template <typename Test>
int Count(const gfx::Image &image, float left, float top, float right, float bottom, Test test)
{
    int count = 0;
    for (int y = int(top * float(image.height)); y < int(bottom * float(image.height)); ++y)
        for (int x = int(left * float(image.width)); x < int(right * float(image.width)); ++x)
            count += test(ToHsv(image.At(x, y) & 0xFFFFFF), image.At(x, y) & 0xFFFFFF) ? 1 : 0;
    return count;
}

int Area(const gfx::Image &image, float left, float top, float right, float bottom)
{
    return (int(right * float(image.width)) - int(left * float(image.width))) *
           (int(bottom * float(image.height)) - int(top * float(image.height)));
}

// The sky's blue: within 20 degrees of the clear colour's hue, saturated at least half as much.
bool SkyBlue(const Hsv &c, uint32_t) { return std::abs(c.hue - 211.0f) <= 20.0f && c.saturation >= 0.25f; }
// The board's orange cells, lit anyhow.
bool BoardOrange(const Hsv &c, uint32_t pixel)
{
    return c.hue >= 15.0f && c.hue <= 32.0f && c.saturation >= 0.75f && ((pixel >> 16) & 0xFF) >= 100;
}
// The score's yellow digits, drawn unlit (their edges blend with what is behind).
bool ScoreYellow(const Hsv &c, uint32_t) { return std::abs(c.hue - 55.0f) <= 8.0f && c.saturation >= 0.5f && c.value >= 0.7f; }
bool GaugeWhite(const Hsv &c, uint32_t) { return c.saturation <= 0.05f && c.value >= 0.95f; }

struct LevelShot {
    const char *level;
    int framesInLevel;
};

void PrintTo(const LevelShot &shot, std::ostream *out) { *out << shot.level; }

// The input: E at once ends the briefing (the jump state, which the board is in already), then
// the pad's stick pushed forward thrusts the board for 40 ticks (the script's ticks count from
// the level's entry), and the camera follows it once it moves. The stick, not the Up arrow: the
// demo level's Up also sends its camera on a tour of the level.
const char *const kRide = "2 key E down\n3 key E up\n20 axis 1 -1000\n60 axis 1 0\n";

class LevelScreenshot : public testing::TestWithParam<LevelShot> {};

TEST_P(LevelScreenshot, ShowsTheSkyTheBoardAndTheHud)
{
    const LevelShot &shot = GetParam();
    const ScratchDir dir;
    const std::filesystem::path kept = std::filesystem::path(BRONTAVAX_BINARY_DIR) / "test-output";
    std::filesystem::create_directories(kept);
    const auto picture = kept / (std::string(shot.level) + ".png");
    std::filesystem::remove(picture);
    std::ofstream(dir / "ride.txt") << kRide;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             std::string("--level ") + shot.level + " --frames-in-level " +
                                                 std::to_string(shot.framesInLevel) + " --input " +
                                                 (dir / "ride.txt").string() + " --screenshot " + picture.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::string("the level ") + shot.level + ", "), std::string::npos) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(picture.string(), &image)) << r.output;
    ASSERT_GE(image.width, 320u);
    ASSERT_GE(image.height, 240u);

    // The sky: a band from 8 to 16 % of the height, across the picture, at least 85 % blue.
    const int sky = Count(image, 0.0f, 0.08f, 1.0f, 0.16f, SkyBlue);
    EXPECT_GE(sky, Area(image, 0.0f, 0.08f, 1.0f, 0.16f) * 85 / 100) << shot.level << ": " << picture;

    // The board: in the middle 40 % of the width, below 35 % of the height, at least 300
    // orange pixels at 640 by 480 (a tenth of a percent of the picture), scaled with the size.
    const int board = Count(image, 0.3f, 0.35f, 0.7f, 1.0f, BoardOrange);
    EXPECT_GE(board, Area(image, 0, 0, 1, 1) / 1000) << shot.level << ": " << picture;
    // ... and none at the picture's left edge, far from it (the field below the mini-map, whose
    // dots may be orange, and below the walls, which the demo's spark fountain may cross in orange).
    EXPECT_LT(Count(image, 0.0f, 0.65f, 0.15f, 1.0f, BoardOrange), 20) << shot.level << ": " << picture;

    // The HUD: the score's digits left of 0.96 of the width, from 0.03 of the height down
    // (at least 40 pixels at 640 by 480), and the gauge's white frame from its corner at 0.92
    // and 0.55 (at least 60 pixels).
    const float w = float(image.width), h = float(image.height);
    const int digits = Count(image, 0.75f, 0.03f - 2.0f / h, 0.96f + 2.0f / w, 0.2f, ScoreYellow);
    EXPECT_GE(digits, Area(image, 0, 0, 1, 1) / 7680) << shot.level << ": " << picture;
    const int frame = Count(image, 0.92f - 2.0f / w, 0.55f - 2.0f / h, 1.0f, 1.0f, GaugeWhite);
    EXPECT_GE(frame, Area(image, 0, 0, 1, 1) / 5120) << shot.level << ": " << picture;
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelScreenshot,
                         testing::Values(LevelShot{"DEMO", 120}, LevelShot{"ROBOTS", 120}, LevelShot{"CHASE", 120},
                                         LevelShot{"BOSS", 120}),
                         [](const testing::TestParamInfo<LevelShot> &info) { return std::string(info.param.level); });

// The pads in the colour of the sensor state they work in, which the board's stripe shows (the
// board's CColorModulatingClump colours): the shield pad blue (demo.tex "padshield", 0x4070FF and
// 0x203878, hues 225 and 224), the speed pad red ("padspeed", 0xFF4830 and 0x802418, hues 6 and
// 7), the jump pad green ("padjump", 0x40D048 and 0x206824, hues 123 and 124); the weapon gates
// keep the cyan of "pad" (0x40C0F0 and 0x206080, hues 196 and 195). Lit, each keeps its hue
// within a few degrees and most of its saturation.
bool PadBlue(const Hsv &c, uint32_t) { return c.hue >= 218.0f && c.hue <= 234.0f && c.saturation >= 0.6f && c.value >= 0.3f; }
bool PadRed(const Hsv &c, uint32_t) { return (c.hue <= 15.0f || c.hue >= 345.0f) && c.saturation >= 0.6f && c.value >= 0.3f; }
bool PadGreen(const Hsv &c, uint32_t) { return c.hue >= 105.0f && c.hue <= 145.0f && c.saturation >= 0.6f && c.value >= 0.3f; }
bool GateCyan(const Hsv &c, uint32_t) { return c.hue >= 186.0f && c.hue <= 205.0f && c.saturation >= 0.6f && c.value >= 0.3f; }

struct PadView {
    const char *level;
    const char *pad;
    bool (*colour)(const Hsv &, uint32_t);
    float left, top, right, bottom;  // where the pad stands in the picture, fractions of it
};

void PrintTo(const PadView &view, std::ostream *out) { *out << view.level << " " << view.pad; }

class PadColours : public testing::TestWithParam<PadView> {};

// A short push from each level's start (ticks 20 to 35, the jump state's green stripe on the
// board) leaves the pads on the board's run in front of the camera at frame 90: BOSS's cyan
// missile gate round the board with the blue shield pad beyond it, CHASE's blue shield pad round
// the board, DEMO's red speed pad on the left and its green jump pad ahead, above the board.
TEST_P(PadColours, EachPadShowsTheColourOfTheStateItWorksIn)
{
    const PadView &view = GetParam();
    const ScratchDir dir;
    std::ofstream(dir / "ride.txt") << "2 key E down\n3 key E up\n20 axis 1 -1000\n35 axis 1 0\n";
    const auto picture = dir / "pads.png";
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             std::string("--level ") + view.level + " --frames-in-level 90 --input " +
                                                 (dir / "ride.txt").string() + " --screenshot " + picture.string());
    ASSERT_EQ(r.status, 0) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(picture.string(), &image)) << r.output;
    // At least a sixth of a percent of the picture in the pad's colour where it stands (512
    // pixels at 640 by 480; the far jump pad's posts and lintel are some 1,100, the others
    // 3,000 and more); before the pads had their colours, none was there.
    const int there = Count(image, view.left, view.top, view.right, view.bottom, view.colour);
    EXPECT_GE(there, Area(image, 0, 0, 1, 1) / 600) << view.level << " " << view.pad << ": " << there << " pixels";
}

INSTANTIATE_TEST_SUITE_P(Pads, PadColours,
                         testing::Values(PadView{"BOSS", "ShieldPad", PadBlue, 0.35f, 0.4f, 0.65f, 0.62f},
                                         PadView{"BOSS", "MissileGate", GateCyan, 0.3f, 0.58f, 0.7f, 0.85f},
                                         PadView{"CHASE", "ShieldPad", PadBlue, 0.3f, 0.5f, 0.7f, 0.8f},
                                         PadView{"DEMO", "SpeedPad", PadRed, 0.0f, 0.42f, 0.3f, 0.68f},
                                         PadView{"DEMO", "JumpPad", PadGreen, 0.38f, 0.36f, 0.62f, 0.56f}),
                         [](const testing::TestParamInfo<PadView> &info) {
                             return std::string(info.param.level) + info.param.pad;
                         });

// The board's stripe shows the sensor state the player picks on every level that has a board:
// blue after Q (the shield state, the board's first preset 0x3070FF, hue 221), red after W (the
// speed state, 0xFF3030, hue 0), green after E (the jump state, 0x30D040, hue 126), each faded
// to in a fifth of a second. The board stands still meanwhile, so the stripe's pixels are those
// of the board's part of the picture that show the state's colour in each of the three shots
// (the pads and the gates may stand there in one of them, never in all three colours). Lit, the
// stripe keeps the pads' hues. Some 800 of its pixels show at 640 by 480 behind the rider; at
// least 500 must (a black stripe shows none).
constexpr int kStripeLeast = 500;

// The keys Q, W and E from the tick on, 30 ticks apart, each followed 25 ticks later by a shot
// (SHOT_Q, SHOT_W and SHOT_E stand for the files), then the end of the run.
std::string StripeKeys(int from)
{
    std::string lines;
    const char *const keys[] = {"Q", "W", "E"};
    for (int i = 0; i < 3; ++i) {
        const int tick = from + 30 * i;
        lines += std::to_string(tick) + " key " + keys[i] + " down\n" + std::to_string(tick + 1) + " key " + keys[i] +
                 " up\n" + std::to_string(tick + 25) + " shot SHOT_" + keys[i] + "\n";
    }
    return lines + std::to_string(from + 90) + " quit\n";
}

// The input with the shots' files in dir; answers them in the order Q, W, E.
std::vector<std::filesystem::path> PlaceShots(std::string &input, const std::filesystem::path &dir)
{
    std::vector<std::filesystem::path> shots;
    for (const char *key : {"Q", "W", "E"}) {
        shots.push_back(dir / (std::string("stripe-") + key + ".png"));
        const std::string mark = std::string("SHOT_") + key;
        input.replace(input.find(mark), mark.size(), shots.back().string());
    }
    return shots;
}

// The pixels of the board's part of the picture (the middle 40 % of the width, the lower half)
// that are blue in the first shot, red in the second and green in the third.
int StripePixels(const std::vector<std::filesystem::path> &shots, std::string *failure)
{
    gfx::Image images[3];
    for (size_t i = 0; i < 3; ++i)
        if (!gfx::ReadPng(shots[i].string(), &images[i])) {
            *failure = "no picture " + shots[i].string();
            return 0;
        }
    int count = 0;
    const gfx::Image &q = images[0], &w = images[1], &e = images[2];
    for (uint32_t y = q.height / 2; y < q.height; ++y)
        for (uint32_t x = q.width * 3 / 10; x < q.width * 7 / 10; ++x) {
            const uint32_t blue = q.At(x, y) & 0xFFFFFF, red = w.At(x, y) & 0xFFFFFF, green = e.At(x, y) & 0xFFFFFF;
            count += PadBlue(ToHsv(blue), blue) && PadRed(ToHsv(red), red) && PadGreen(ToHsv(green), green) ? 1 : 0;
        }
    return count;
}

struct StripeLevel {
    const char *level;
    const char *boarding;  // the input that ends the briefing and puts the player on the board
    int from;              // the tick of the first state key
};

void PrintTo(const StripeLevel &level, std::ostream *out) { *out << level.level; }

class StripeColours : public testing::TestWithParam<StripeLevel> {};

TEST_P(StripeColours, TheStripeShowsEachStateTheLevelStartedAloneIsPutIn)
{
    const StripeLevel &level = GetParam();
    const ScratchDir dir;
    std::string input = std::string(level.boarding) + StripeKeys(level.from);
    const std::vector<std::filesystem::path> shots = PlaceShots(input, dir.path());
    std::ofstream(dir / "states.txt") << input;
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(),
        std::string("--level ") + level.level + " --frames 100000 --input " + (dir / "states.txt").string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    std::string failure;
    const int stripe = StripePixels(shots, &failure);
    ASSERT_TRUE(failure.empty()) << failure << "\n" << r.output;
    EXPECT_GE(stripe, kStripeLeast) << level.level << ": " << stripe << " pixels";
}

INSTANTIATE_TEST_SUITE_P(
    Levels, StripeColours,
    testing::Values(
        // E ends the briefing (the board is in the jump state already).
        StripeLevel{"DEMO", "2 key E down\n3 key E up\n", 30}, StripeLevel{"ROBOTS", "2 key E down\n3 key E up\n", 30},
        StripeLevel{"CHASE", "2 key E down\n3 key E up\n", 30}, StripeLevel{"BOSS", "2 key E down\n3 key E up\n", 30},
        // The rider walks onto the board.
        StripeLevel{"WORKS", "250 key UP down\n320 key UP up\n", 400}),
    [](const testing::TestParamInfo<StripeLevel> &info) { return std::string(info.param.level); });

// The same on the robot level reached after the demo level in the whole game: the demo lap, the
// initials on its table, and once the robot level's briefing has gone by itself, the three
// states. The robot level's board shows its own level's colours, not what the demo's was given.
class StripeAfterOtherLevels : public app_test::SaveRunTest {};

TEST_F(StripeAfterOtherLevels, TheRobotLevelsStripeShowsEachStateAfterTheDemoLevel)
{
    std::string input = "250 key UP down\n330 key UP up\n400 key RIGHT down\n427 key RIGHT up\n"
                        "430 key UP down\n520 key UP up\n"
                        "1900 key Q down\n1901 key Q up\n1910 key E down\n1911 key E up\n"
                        "1920 key L down\n1921 key L up\n" +
                        StripeKeys(2210);
    const std::vector<std::filesystem::path> shots = PlaceShots(input, dir.path());
    std::ofstream(dir / "game.txt") << input;
    const auto r = RunGame("--frames 100000 --input " + (dir / "game.txt").string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    app_test::ExpectLinesInOrder(r.output, {"GameScript: the level DEMO is won", "GameScript: entered the level ROBOTS\n",
                                            "ROBOTS: the briefing ends\n",
                                            "brontavax: the frame is in " + shots[0].string()});
    std::string failure;
    const int stripe = StripePixels(shots, &failure);
    ASSERT_TRUE(failure.empty()) << failure << "\n" << r.output;
    EXPECT_GE(stripe, kStripeLeast) << stripe << " pixels";
}

}  // namespace
