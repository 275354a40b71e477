// The game's whole flow through the real start-up: the game script asks for the first level the
// save does not call complete, plays the intro clip as it is entered, and once the level's goal
// is won and its statistics and high scores have gone, saves the progress and asks for the next
// level. The save folder is a scratch folder's, through XDG_DATA_HOME.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/app/screen_ink.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using app_test::ExpectLinesInOrder;
using testing_support::RunCommand;
using testing_support::ScratchDir;

class GameFlowRun : public app_test::SaveRunTest {};

TEST_F(GameFlowRun, AWonDemoLevelIsSavedAndTheRobotLevelFollows)
{
    // The lap of the level goal's run, and three initials for the high-score table once it shows
    // after the lap's cut-scene and statistics screen.
    const auto input = dir / "flow.txt";
    std::ofstream(input) << "250 key UP down\n330 key UP up\n400 key RIGHT down\n427 key RIGHT up\n"
                            "430 key UP down\n520 key UP up\n"
                            "1900 key Q down\n1901 key Q up\n1910 key E down\n1911 key E up\n"
                            "1920 key L down\n1921 key L up\n2300 quit\n";
    const auto r = RunGame("--frames 100000 --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;

    const size_t won = out.find("GameScript: the level DEMO is won, score ");
    ASSERT_NE(won, std::string::npos) << out;
    int score = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + won, "GameScript: the level DEMO is won, score %d", &score), 1);
    EXPECT_GT(score, 0);
    // The level's own report of its goal says the same.
    const size_t complete = out.find("DEMO: the goal is complete: lap 1 of 1, won with ");
    ASSERT_NE(complete, std::string::npos) << out;
    float left = 0.0f;
    int reported = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + complete,
                          "DEMO: the goal is complete: lap 1 of 1, won with %f s left, score %d", &left, &reported),
              2);
    EXPECT_EQ(reported, score);
    // The initials went into the demo level's high-score table, which the save keeps.
    const std::string table = "; scores DEMO=QEL:" + std::to_string(score) + "/AAA:0/AAA:0/AAA:0/AAA:0";
    const std::string progress = "levels entered 1; completed DEMO; best DEMO=" + std::to_string(score) + table;
    ExpectLinesInOrder(
        out,
        {"GameScript: there is no save of this version to load\n", "GameScript: asking for the level DEMO\n",
         "GameScript: entered the level DEMO\n", "GameScript: the intro clip is over\n",
         "DEMO: the goal starts: ", "GameScript: the level DEMO is won, score " + std::to_string(score) + "\n",
         "DEMO: the statistics screen shows\n", "DEMO: the high score " + std::to_string(score) + " goes to QEL\n",
         "DEMO: the high scores close\n", "GameScript: saved: " + progress + "\n",
         "GameScript: asking for the level ROBOTS\n", "GameScript: entered the level ROBOTS\n",
         "ROBOTS: the robots hunt\n",
         "GameScript: saved: levels entered 2; completed DEMO; best DEMO=" + std::to_string(score) + table + "\n"});
    // The level entered was counted and saved before the level ended.
    ExpectLinesInOrder(out, {"GameScript: entered the level DEMO\n", "GameScript: saved: levels entered 1\n",
                             "GameScript: the level DEMO is won, score "});
    // The level is not offered again, nothing is asked for before the level's ending is over,
    // and the intro clip played once.
    EXPECT_EQ(out.find("is offered again"), std::string::npos) << out;
    EXPECT_EQ(out.find("GameScript: asking for the level", out.find("GameScript: asking for the level DEMO") + 1),
              out.find("GameScript: asking for the level ROBOTS"));
    EXPECT_EQ(out.find("GameScript: the intro clip is over", out.find("GameScript: the intro clip is over") + 1),
              std::string::npos);
    EXPECT_EQ(SaveText(), "levels entered 2; completed DEMO; best DEMO=" + std::to_string(score) + table);
}

// The robot level scores in the whole game what it scores with --level for the same play: its
// robots' points, and none of the demo level's time bonus (ten points a second under the par of
// 30 s) that the level before it had. The whole game plays the demo lap, enters the initials,
// and then, once the robot level's briefing has gone by itself, the robot level's own run: the
// board pushes east through the gun gate and fires until both robots have exploded.
TEST_F(GameFlowRun, TheRobotLevelScoresAfterTheDemoLevelWhatItScoresOnItsOwn)
{
    const auto alone = RunGame("--level ROBOTS --frames 30000 --input " +
                               testing_support::SourcePath("content/runs/ROBOTS.input").string());
    ASSERT_EQ(alone.status, 0) << alone.output;
    int aloneScore = -1;
    const size_t aloneLine = alone.output.find("level ROBOTS: won, time ");
    ASSERT_NE(aloneLine, std::string::npos) << alone.output;
    ASSERT_EQ(std::sscanf(alone.output.c_str() + aloneLine, "level ROBOTS: won, time %*f s, score %d", &aloneScore), 1);
    EXPECT_EQ(aloneScore, 500);  // two robots of 250 points

    std::filesystem::remove_all(dir / "share");
    const auto input = dir / "game.txt";
    std::ofstream(input) << "250 key UP down\n330 key UP up\n400 key RIGHT down\n427 key RIGHT up\n"
                            "430 key UP down\n520 key UP up\n"
                            "1900 key Q down\n1901 key Q up\n1910 key E down\n1911 key E up\n"
                            "1920 key L down\n1921 key L up\n"
                            "2300 key UP down\n2310 key UP up\n2310 key LCONTROL down\n4800 quit\n";
    const auto r = RunGame("--frames 100000 --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    int demoScore = -1;
    const size_t demo = out.find("level DEMO: won, time ");
    ASSERT_NE(demo, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + demo, "level DEMO: won, time %*f s, score %d", &demoScore), 1);
    EXPECT_GT(demoScore, 0);  // the demo level's own time bonus
    const size_t robots = out.find("level ROBOTS: won, time ", demo);
    ASSERT_NE(robots, std::string::npos) << out;
    int score = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + robots, "level ROBOTS: won, time %*f s, score %d", &score), 1);
    EXPECT_EQ(score, aloneScore) << out.substr(robots, 60);
    ExpectLinesInOrder(out, {"GameScript: entered the level ROBOTS\n",
                             "GameScript: the level ROBOTS is won, score " + std::to_string(aloneScore) + "\n"});
}

// A save's text, the level the game starts at and the text saved back as that level is entered:
// saves of today's and of earlier games, and texts no game of ours wrote.
struct SavedStart {
    const char *name;  // the case's name in the test's report
    const char *saved;
    const char *said;  // a line the game says about the save
    const char *first;
    const char *savedBack;
};

void PrintTo(const SavedStart &c, std::ostream *out) { *out << c.name; }

const SavedStart kSavedStarts[] = {
    {"DemoComplete", "levels entered 1; completed DEMO; best DEMO=120",
     "GameScript: the save says these levels are complete: DEMO\n", "ROBOTS",
     "levels entered 2; completed DEMO; best DEMO=120"},
    {"DemoAndRobotsComplete", "levels entered 4; completed ROBOTS,DEMO; best ROBOTS=75,DEMO=1",
     "GameScript: the save says these levels are complete: DEMO,ROBOTS\n", "CHASE",
     "levels entered 5; completed DEMO,ROBOTS; best DEMO=1,ROBOTS=75"},
    // An earlier game's save counts the levels entered only.
    {"AnEarlierGamesCount", "levels entered 7", "GameScript: the save says 7 levels were entered before\n", "DEMO",
     "levels entered 8"},
    {"EveryLevelComplete", "levels entered 9; completed DEMO,ROBOTS,CHASE,BOSS",
     "GameScript: every level is complete: the game starts again at DEMO\n", "DEMO",
     "levels entered 10; completed DEMO,ROBOTS,CHASE,BOSS"},
    // Levels the game does not have, a count past any this game makes, a score without digits.
    {"UnknownLevelsAndAHugeCount",
     "levels entered 99999999999999999999; completed NOWHERE,,DEMO,demo; best DEMO=x,NOWHERE=5",
     "GameScript: the save says these levels are complete: DEMO\n", "ROBOTS", "levels entered 9999999; completed DEMO"},
    {"NoProgress", "hello", "GameScript: the save holds no progress of this game\n", "DEMO", "levels entered 1"},
};

// What a first run of the game leaves: its status and output, and the save it wrote.
struct FirstRunSave {
    int status = -1;
    std::string output;
    std::string save;
};

class GameFlowSavedStart : public GameFlowRun, public ::testing::WithParamInterface<SavedStart> {
protected:
    // Puts in place the save of this version that a first run of the game writes; the first
    // case of the process makes that run, the others take a copy of its save.
    void PlaceFirstRunSave()
    {
        static const FirstRunSave first = [this] {
            const auto r = RunGame("--frames 100000 --frames-in-level 20");
            return FirstRunSave{r.status, r.output, SaveFile()};
        }();
        ASSERT_EQ(first.status, 0) << first.output;
        ASSERT_EQ(first.save.substr(0, first.save.find('\0')), "levels entered 1");
        std::filesystem::create_directories(SavePath().parent_path());
        std::ofstream(SavePath(), std::ios::binary | std::ios::trunc) << first.save;
    }
};

TEST_P(GameFlowSavedStart, TheGameStartsAtTheFirstLevelTheSaveDoesNotCallComplete)
{
    const SavedStart &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(PlaceFirstRunSave());
    ASSERT_NO_FATAL_FAILURE(SetSaveText(c.saved));
    const auto r = RunGame("--frames 100000 --frames-in-level 20");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    ExpectLinesInOrder(r.output, {c.said, std::string("GameScript: asking for the level ") + c.first + "\n",
                                  std::string("GameScript: entered the level ") + c.first + "\n",
                                  "GameScript: the intro clip is over\n",
                                  std::string("GameScript: saved: ") + c.savedBack + "\n"});
    EXPECT_EQ(SaveText(), c.savedBack);
}

INSTANTIATE_TEST_SUITE_P(Saves, GameFlowSavedStart, ::testing::ValuesIn(kSavedStarts),
                         [](const ::testing::TestParamInfo<SavedStart> &info) { return std::string(info.param.name); });

// Small stand-ins for the game's four levels, each a goal of its own and a script that ends it at
// once: won, except at the robot level's first try, with 50 points at a level's first try and 20
// at a later one. The boss level has a statistics screen.
constexpr const char *kStandInScript = R"script(
Tries = Tries or {}
LevelScript = {
    Main = function()
        local name = SceneManager:GetLevelName()
        Tries[name] = (Tries[name] or 0) + 1
        LevelGoal:Prepare()
        LevelGoal:Start()
        for _ = 1, 5 do
            coroutine.yield()
        end
        local won = name ~= "ROBOTS" or Tries[name] > 1
        LevelGoal:AddPointCount(Tries[name] == 1 and 50 or 20)
        print("STAND-IN: " .. name .. " ends, " .. (won and "won" or "lost"))
        LevelGoal:CompleteLevel(won)
        LevelGoal:Stop()
        while true do
            coroutine.yield()
        end
    end,
}
)script";

std::string StandInLevel(const std::string &name, int number, bool statistics)
{
    char guid[64];
    const auto next = [&] {
        std::snprintf(guid, sizeof guid, "{6C0DE001-0000-4000-8000-0000000E%04X}", 0x0244 + number++);
        return std::string(guid);
    };
    std::string level = "level " + name + "\n";
    level += "script " + name + ".scr " + name + ".scr " + next() + "\n";
    level += "names " + name + ".names " + next() + "\n";
    level += "entity CSceneBehavior " + next() + "\n  string CSceneBehavior 0 " + name + "\nend\n";
    level += "entity CGameplayFlow " + next() + " LevelGoal\n  u32 CGameplayFlow 0 1\nend\n";
    if (statistics)
        level += "entity CStatScreen " + next() + " StatScreen\n  u32 CFullTextOverlay 0 22\nend\n";
    return level;
}

class GameFlowStandInRun : public GameFlowRun {
protected:
    // The built demo data, its game script among it, with the stand-ins in place of the levels.
    void MakeStandInData()
    {
        std::filesystem::create_directories(dir / "content");
        std::filesystem::copy(app_test::DemoData(), dir / "data", std::filesystem::copy_options::recursive);
        const char *const levels[] = {"DEMO", "ROBOTS", "CHASE", "BOSS"};
        for (int i = 0; i < 4; ++i) {
            std::ofstream(dir / "content" / (std::string(levels[i]) + ".level"))
                << StandInLevel(levels[i], 5 * i, i == 3);
            std::ofstream(dir / "content" / (std::string(levels[i]) + ".scr")) << kStandInScript;
        }
        const auto built = RunCommand(testing_support::BinaryPath("content-build").string() + " --source " +
                                      (dir / "content").string() + " --out " + (dir / "data/demo").string() +
                                      " --data " + (dir / "data").string() + " 2>&1");
        ASSERT_EQ(built.status, 0) << built.output;
    }
};

// The level after a won one loads behind its own loading screen (the screen of the persistent
// stream outlives the level before): its picture, title and bar.
TEST_F(GameFlowStandInRun, TheNextLevelLoadsBehindItsOwnLoadingScreen)
{
    ASSERT_NO_FATAL_FAILURE(MakeStandInData());
    // The frame in which the game asks for the second level (each frame's heap line follows it).
    const auto first = RunGame("--frames 1500 --heap-report 1", (dir / "data").string());
    ASSERT_EQ(first.status, 0) << first.output;
    const size_t asked = first.output.find("GameScript: asking for the level ROBOTS\n");
    ASSERT_NE(asked, std::string::npos) << first.output;
    int frame = -1;
    const size_t line = first.output.find("brontavax: heap at frame ", asked);
    ASSERT_NE(line, std::string::npos) << first.output;
    ASSERT_EQ(std::sscanf(first.output.c_str() + line, "brontavax: heap at frame %d", &frame), 1);

    // The same run again from a fresh start, ended inside the second level's loading time of 200
    // frames, in its last quarter second, where the picture has faded in whole.
    std::filesystem::remove(SavePath());
    const auto shot = dir / "switch.png";
    const auto r =
        RunGame("--frames " + std::to_string(frame + 194) + " --screenshot " + shot.string(), (dir / "data").string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("GameScript: entered the level ROBOTS"), std::string::npos) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    EXPECT_GT(app_test::CountLoadingPicture(image, 0x7A8A9C), 3000);  // the robot yard's picture
    EXPECT_LT(app_test::CountLoadingPicture(image, 0xC87A3A), 300);   // not the demo field's
    // The title's green over the picture.
    const float w = float(image.width);
    EXPECT_GT(
        app_test::CountNearColour(image, 0x5DE608, 60, int(0.2f * w), int(0.1f * w), int(0.5f * w), int(0.14f * w)),
        10);
}

TEST_F(GameFlowStandInRun, TheLevelsFollowInOrderALostOneIsPlayedAgainAndAfterTheLastTheGameStartsAgain)
{
    ASSERT_NO_FATAL_FAILURE(MakeStandInData());

    const auto r = RunGame("--frames 4000", (dir / "data").string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    ExpectLinesInOrder(
        out, {"GameScript: asking for the level DEMO\n", "GameScript: entered the level DEMO\n",
              "STAND-IN: DEMO ends, won\n", "GameScript: the level DEMO is won, score 50\n",
              "GameScript: saved: levels entered 1; completed DEMO; best DEMO=50\n",
              "GameScript: asking for the level ROBOTS\n", "GameScript: entered the level ROBOTS\n",
              "STAND-IN: ROBOTS ends, lost\n", "GameScript: the level ROBOTS is lost, score 50\n",
              "GameScript: the level ROBOTS is offered again\n", "GameScript: asking for the level ROBOTS\n",
              "GameScript: entered the level ROBOTS\n", "STAND-IN: ROBOTS ends, won\n",
              "GameScript: saved: levels entered 3; completed DEMO,ROBOTS; best DEMO=50,ROBOTS=20\n",
              "GameScript: asking for the level CHASE\n", "GameScript: entered the level CHASE\n",
              "GameScript: saved: levels entered 4; completed DEMO,ROBOTS,CHASE; best DEMO=50,ROBOTS=20,CHASE=50\n",
              "GameScript: asking for the level BOSS\n", "GameScript: entered the level BOSS\n",
              "GameScript: the level BOSS is won, score 50\n", "GameScript: the statistics screen shows\n",
              "GameScript: the statistics screen is hidden\n",
              "GameScript: saved: levels entered 5; completed DEMO,ROBOTS,CHASE,BOSS; "
              "best DEMO=50,ROBOTS=20,CHASE=50,BOSS=50\n",
              "GameScript: the game is complete\n", "GameScript: asking for the level DEMO\n",
              "GameScript: entered the level DEMO\n",
              "GameScript: saved: levels entered 6; completed DEMO,ROBOTS,CHASE,BOSS; "
              "best DEMO=50,ROBOTS=20,CHASE=50,BOSS=50\n",
              // A lower score than the best is no new best.
              "GameScript: the level DEMO is won, score 20\n",
              "GameScript: saved: levels entered 6; completed DEMO,ROBOTS,CHASE,BOSS; "
              "best DEMO=50,ROBOTS=20,CHASE=50,BOSS=50\n",
              "GameScript: asking for the level ROBOTS\n"});
    // Nothing else is offered again, and the boss level was the only one with a statistics screen.
    EXPECT_EQ(out.find("is offered again"), out.rfind("is offered again")) << out;
    EXPECT_EQ(out.find("the statistics screen shows"), out.rfind("the statistics screen shows")) << out;
}

}  // namespace
