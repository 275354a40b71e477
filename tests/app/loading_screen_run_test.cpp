// The loading screen and the requester in runs of the game on the demo content: the screen
// shows while the demo level loads (its picture, bar, title and tip), and the demo level's
// requester, opened by Escape, takes its answer from scripted input.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/app/screen_ink.h"
#include "tests/support/scratch_drive.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

struct Counts {
    int brick = 0;  // the demo picture (content/demo/loading.pictures: bricks of c87a3a)
    int fill = 0;   // the bar's green fill
    int title = 0;  // the title (93, 230, 8)
    int tip = 0;    // the tip (41, 255, 41)
};

int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// Where the screen's parts stand for a W-pixel-wide frame: the picture in the middle 0.7 W from
// 0.048 W down, the bar 0.48 W wide from 0.53 W to 0.58 W down, the title from 0.207 W across and
// 0.107 W down, the tips from 0.83 of the height down.
Counts CountScreen(const gfx::Image &image)
{
    Counts counts;
    const int W = int(image.width), H = int(image.height);
    for (int y = int(0.2f * float(W)); y < int(0.45f * float(W)); ++y) {
        for (int x = int(0.3f * float(W)); x < int(0.7f * float(W)); ++x) {
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            counts.brick += Channel(p, 16) > 150 && Channel(p, 8) > 80 && Channel(p, 8) < 160 && Channel(p, 0) < 100;
        }
    }
    for (int y = int(0.535f * float(W)); y < int(0.575f * float(W)); ++y) {
        for (int x = int(0.27f * float(W)); x < int(0.4f * float(W)); ++x) {
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            counts.fill += Channel(p, 8) > Channel(p, 16) + 60 && Channel(p, 8) > Channel(p, 0) + 60;
        }
    }
    // The texts' glyphs are filtered and blended at their edges: their cores are counted, green
    // well above red and blue (the bricks under the title are orange, the tips stand on black).
    const auto green = [](uint32_t p) {
        return Channel(p, 8) > 150 && Channel(p, 8) > Channel(p, 16) + 60 && Channel(p, 8) > Channel(p, 0) + 100;
    };
    for (int y = int(0.107f * float(W)); y < int(0.107f * float(W)) + 30 && y < H; ++y)
        for (int x = int(0.207f * float(W)); x < int(0.5f * float(W)); ++x)
            counts.title += green(image.At(uint32_t(x), uint32_t(y)));
    for (int y = int(0.83f * float(H)); y < H; ++y)
        for (int x = 0; x < W; ++x)
            counts.tip += green(image.At(uint32_t(x), uint32_t(y)));
    return counts;
}

TEST(LoadingScreenRun, TheLoadingScreenShowsWhileTheDemoLevelLoads)
{
    ScratchDir dir;
    const auto shot = dir / "loading.png";
    // The level's loading time is 200 frames of a headless run: frame 195 is inside it, in the
    // last quarter second, where the screen shows the load done.
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 195 --screenshot " + shot.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    ASSERT_GE(image.width, 320u);
    const Counts counts = CountScreen(image);
    EXPECT_GT(counts.brick, 5000);  // the stream is read: the picture has faded in whole
    EXPECT_GT(counts.fill, 500);
    EXPECT_GT(counts.title, 30);
    EXPECT_GT(counts.tip, 30);

    // Once the level is in, the game's own frames show it instead.
    const auto later = dir / "level.png";
    const auto s = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--frames 100000 --frames-in-level 20 --screenshot " + later.string(), 400);
    ASSERT_EQ(s.status, 0) << s.output;
    ASSERT_TRUE(gfx::ReadPng(later.string(), &image));
    const Counts level = CountScreen(image);
    EXPECT_EQ(level.title, 0);
    EXPECT_EQ(level.tip, 0);
}

// Each level's loading screen: its own picture (the main colour of its recipe), with the bar, its
// title and a tip, as the game script names them for the level it asks for.
struct LevelScreen {
    const char *level;
    uint32_t picture;  // 0xRRGGBB
};
constexpr LevelScreen kLevelScreens[] = {
    {"DEMO", 0xC87A3A}, {"ROBOTS", 0x7A8A9C}, {"CHASE", 0x2F8F8A}, {"BOSS", 0x8C2A24}};

TEST(LoadingScreenRun, EveryLevelLoadsBehindItsOwnPictureTitleBarAndTip)
{
    for (const LevelScreen &c : kLevelScreens) {
        ScratchDir dir;
        const auto shot = dir / "loading.png";
        const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                                 std::string("--level ") + c.level + " --frames 195 --screenshot " +
                                                     shot.string());
        ASSERT_EQ(r.status, 0) << c.level << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("GameScript: asking for the level ") + c.level), std::string::npos)
            << r.output;
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << c.level;
        for (const LevelScreen &other : kLevelScreens) {
            const int count = app_test::CountLoadingPicture(image, other.picture);
            if (&other == &c)
                EXPECT_GT(count, 3000) << c.level;
            else
                EXPECT_LT(count, 300) << c.level << " shows the picture of " << other.level;
        }
        const Counts counts = CountScreen(image);
        EXPECT_GT(counts.fill, 500) << c.level;
        EXPECT_GT(counts.title, 15) << c.level;  // "Geekdorf" is the shortest
        EXPECT_GT(counts.tip, 30) << c.level;
    }
}

// How far the bar's green fill reaches, in pixels from the bar's left end (0.26 W across), along
// the middle of the bar (0.555 W down); 0 where nothing of it shows.
int BarFillReach(const gfx::Image &image)
{
    const int W = int(image.width);
    const int y = int(0.555f * float(W));
    const int left = int(0.26f * float(W));
    int reach = 0;
    for (int x = left; x < int(0.75f * float(W)); ++x) {
        const uint32_t p = image.At(uint32_t(x), uint32_t(y));
        if (Channel(p, 8) > Channel(p, 16) + 60 && Channel(p, 8) > Channel(p, 0) + 60)
            reach = x - left + 1;
    }
    return reach;
}

// The bar grows as the level loads: nearly empty on the first loading frame, part of the way
// half-way through the loading time, and full (0.48 W) at its end; the picture fades in with it.
TEST(LoadingScreenRun, TheBarGrowsWithTheLoading)
{
    struct Frame {
        int frames;
        float least, most;  // the reach, as a part of the bar's width
    };
    const Frame frames[] = {{1, 0.0f, 0.05f}, {100, 0.3f, 0.7f}, {195, 0.98f, 1.02f}};
    int before = -1;
    for (const Frame &f : frames) {
        SCOPED_TRACE(std::to_string(f.frames) + " frames");
        ScratchDir dir;
        const auto shot = dir / "loading.png";
        const auto r = app_test::RunGameHeadless(
            dir, app_test::DemoData(), "--frames " + std::to_string(f.frames) + " --screenshot " + shot.string());
        ASSERT_EQ(r.status, 0) << r.output;
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
        const float width = 0.48f * float(image.width);
        const int reach = BarFillReach(image);
        EXPECT_GE(float(reach), f.least * width) << reach;
        EXPECT_LE(float(reach), f.most * width) << reach;
        EXPECT_GT(reach, before);
        before = reach;
        // The picture fades in as the bar fills: none of it on the first frame.
        if (f.frames == 1)
            EXPECT_LT(CountScreen(image).brick, 300);
    }
}

// Each level's loading screen tells a tip of its own, naming what that level has and nothing that
// only another level has, as --trace-texts reports the texts under the bar (from 0.83 of the
// height down: 398 pixels at 640 by 480).
TEST(LoadingScreenRun, EachLevelsTipNamesWhatThatLevelHas)
{
    struct Level {
        const char *name;
        std::vector<const char *> own;  // the tip names one of these
    };
    const Level levels[] = {
        {"DEMO", {"speed pad", "brake"}}, {"ROBOTS", {"robot"}}, {"CHASE", {"drum"}}, {"BOSS", {"Geekdorf"}}};
    // Things only one level has.
    const std::vector<std::pair<const char *, const char *>> only = {
        {"speed pad", "DEMO"}, {"robot", "ROBOTS"}, {"drum", "CHASE"}, {"Geekdorf", "BOSS"}};
    std::set<std::string> tips;
    for (const Level &level : levels) {
        SCOPED_TRACE(level.name);
        ScratchDir dir;
        const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                                 std::string("--level ") + level.name + " --frames 5 --trace-texts");
        ASSERT_EQ(r.status, 0) << r.output;
        std::string tip;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            const size_t open = line.find("the screen shows \"");
            const size_t close = line.rfind("\" at (");
            int x = 0, y = 0;
            if (open == std::string::npos || close == std::string::npos ||
                std::sscanf(line.c_str() + close, "\" at (%d, %d)", &x, &y) != 2 || y < 398)
                continue;
            const size_t from = open + 18;
            tip += (tip.empty() ? "" : " ") + line.substr(from, close - from);
        }
        ASSERT_FALSE(tip.empty()) << r.output;
        bool named = false;
        for (const char *thing : level.own)
            named = named || tip.find(thing) != std::string::npos;
        EXPECT_TRUE(named) << tip;
        for (const auto &[thing, owner] : only)
            if (std::string(owner) != level.name)
                EXPECT_EQ(tip.find(thing), std::string::npos) << tip;
        EXPECT_TRUE(tips.insert(tip).second) << "another level shows the same tip: " << tip;
    }
}

// Escape opens the demo level's requester (save before going on? yes or no); Down chooses no and
// Return answers. The requester's frames count as ticks of the input file.
TEST(LoadingScreenRun, TheDemoLevelsRequesterTakesItsAnswerFromTheInputFile)
{
    ScratchDir dir;
    std::ofstream(dir / "input.txt") << app_test::kEndBriefing
                                     << "10 key ESCAPE down\n"
                                        "12 key ESCAPE up\n"
                                        "14 key DOWN down\n"
                                        "16 key DOWN up\n"
                                        "18 key RETURN down\n"
                                        "20 key RETURN up\n"
                                        "30 quit\n";
    const auto shot = dir / "answered.png";
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(),
        "--frames 100000 --input " + (dir / "input.txt").string() + " --screenshot " + shot.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    const size_t asked = r.output.find("DEMO: the requester asks whether to save");
    ASSERT_NE(asked, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the requester answers 2 (no)", asked), std::string::npos) << r.output;
    // The presses went to the requester, not to the level.
    EXPECT_EQ(r.output.find("DEMO: the OK action fired"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

// A run whose frames run out while the requester waits ends without an answer.
TEST(LoadingScreenRun, ARunThatEndsWhileTheRequesterWaitsEndsCleanly)
{
    ScratchDir dir;
    std::ofstream(dir / "input.txt") << app_test::kEndBriefing << "10 key ESCAPE down\n12 key ESCAPE up\n";
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--frames 400 --input " + (dir / "input.txt").string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find("DEMO: the requester asks whether to save"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the requester answers 0 (no answer)"), std::string::npos) << r.output;
}

}  // namespace
