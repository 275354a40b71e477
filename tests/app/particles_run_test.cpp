// The particle bank through the game's real start-up: the global stream carries the demo's
// bank, the particle system comes up with it and the demo level's script reaches it, the
// level's fountain and its exhaust trail; each other game level's script starts its own effect.
// The particles are drawn with the level's world, seen from the game camera, under the screens
// of the interface.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

TEST(ParticlesRun, TheGlobalStreamsBankBringsUpTheParticleSystemForScripts)
{
    ScratchDir dir;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --frames-in-level 30");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("DEMO: the particle system is loaded and flushed"), std::string::npos) << r.output;
    // The level's fountain, made by the class factory from the level stream, reached by name.
    EXPECT_NE(r.output.find("DEMO: the fountain starts"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("particle bank"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

// The level's particle entity, made by the class factory and spawned by the level's script five
// seconds in, where the level placed it.
TEST(ParticlesRun, TheExhaustTrailIsSpawnedWhereTheLevelPlacedIt)
{
    ScratchDir dir;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --frames-in-level 400");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("DEMO: the exhaust trail puffs at (-3, 0.5, 6)"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

// The pale dots of a trail (the machine gun's bullets leave one) over the dark green field.
bool TrailInk(uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) > 200 && ((pixel >> 8) & 0xFF) > 180 && (pixel & 0xFF) > 100;
}

// The robot level: the board rides east towards the robots and fires. The bullets' trails are
// drawn with the level's world, seen from the game camera: a line of dots over the field from
// the board to the robot ahead, in the middle of the picture above the rider.
TEST(ParticlesRun, TheMachineGunsTrailsShowWhereTheBulletsFly)
{
    ScratchDir dir;
    const auto shot = dir / "trails.png";
    const auto input = dir / "fire.txt";
    std::ofstream(input) << "5 key UP down\n35 key UP up\n35 key LCONTROL down\n100 shot " << shot.string()
                         << "\n101 quit\n";
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--frames 100000 --level ROBOTS --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    ASSERT_EQ(image.width, 640u);
    // Between the foot of the far wall (y 190) and the rider's head (y 280).
    int dots = 0;
    for (uint32_t y = 190; y < 280; ++y)
        for (uint32_t x = 300; x < 345; ++x)
            dots += TrailInk(image.At(x, y)) ? 1 : 0;
    EXPECT_GT(dots, 50);
}

// The demo level played to its end by its unattended run, from the game's start, while the
// fountain throws its sparks and the exhaust trail puffs: the statistics with every row out and
// then the high-score table waiting for its initials. The particles are drawn with the level's
// world, under the interface, so nothing moves over a screen that stands: between two frames of
// it the inside of its box is the same to the pixel, but for the table's first initial, which
// blinks as the cursor.
class ParticlesUnderTheScreensRun : public app_test::SaveRunTest {};

TEST_F(ParticlesUnderTheScreensRun, NothingMovesOverTheStatisticsOrTheHighScoreTable)
{
    std::ifstream run(testing_support::SourcePath("content/runs/DEMO.input"));
    std::ostringstream lines;
    lines << run.rdbuf() << "\n";
    std::vector<std::filesystem::path> shots;
    for (int tick : {990, 1030, 1080, 1140}) {
        shots.push_back(dir / ("screen-" + std::to_string(tick) + ".png"));
        lines << tick << " shot " << shots.back().string() << "\n";
        if (tick == 1030)
            lines << "1040 key RETURN down\n1042 key RETURN up\n";
    }
    lines << "1150 quit\n";
    const auto input = dir / "lap.txt";
    std::ofstream(input) << lines.str();
    const auto r = RunGame("--frames 100000 --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    app_test::ExpectLinesInOrder(
        r.output,
        {"DEMO: the fountain starts", "DEMO: the exhaust trail puffs", "DEMO: the statistics screen shows all its rows",
         "brontavax: the frame is in " + shots[0].string(), "brontavax: the frame is in " + shots[1].string(),
         "DEMO: the high scores show", "brontavax: the frame is in " + shots[2].string(),
         "brontavax: the frame is in " + shots[3].string()});
    std::vector<gfx::Image> images(shots.size());
    for (size_t i = 0; i < shots.size(); ++i) {
        ASSERT_TRUE(gfx::ReadPng(shots[i].string(), &images[i])) << shots[i];
        ASSERT_EQ(images[i].width, 640u);
    }
    // Inside the screens' box (its frame from x 45 to 605, y 55 to 425).
    auto moved = [](const gfx::Image &a, const gfx::Image &b, bool besideTheCursor) {
        int count = 0;
        for (uint32_t y = 85; y < 395; ++y)
            for (uint32_t x = 75; x < 580; ++x)
                if (!(besideTheCursor && x >= 220 && x < 245 && y >= 145 && y < 170))
                    count += (a.At(x, y) & 0xFFFFFFu) != (b.At(x, y) & 0xFFFFFFu) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(moved(images[0], images[1], false), 0) << "the statistics";
    EXPECT_EQ(moved(images[2], images[3], true), 0) << "the high-score table";
}

struct LevelEffect {
    const char *level;
    const char *started;  // the script's line once it has started the effect
};

void PrintTo(const LevelEffect &effect, std::ostream *out) { *out << effect.level; }

class LevelEffectRun : public testing::TestWithParam<LevelEffect> {};

// The level's effect entity, made by the class factory from the level stream and reached by
// name, where the level placed it.
TEST_P(LevelEffectRun, TheLevelsScriptStartsItsEffect)
{
    const LevelEffect &effect = GetParam();
    ScratchDir dir;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             std::string("--frames 100000 --level ") + effect.level +
                                                 " --frames-in-level 30");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(effect.started), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("particle bank"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelEffectRun,
    testing::Values(LevelEffect{"ROBOTS", "ROBOTS: the spark fountain starts"},
                    LevelEffect{"CHASE", "CHASE: dust rises in the drum's loop at (16, 0.2, -11)"},
                    LevelEffect{"BOSS", "BOSS: smoke rises behind the boss's loop at (38, 0, -8)"}),
    [](const testing::TestParamInfo<LevelEffect> &info) { return std::string(info.param.level); });

}  // namespace
