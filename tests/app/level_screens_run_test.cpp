// The full-text screens of every game level through the real start-up: the briefing that opens
// the robot, chase and boss levels; the high-score table after a won level (its hint led by the
// cancel button of the special characters' sheet), whose initials go
// into the save and come back in the next run's table; saves of the older form and hostile save
// texts; and the text that closes the game after the boss level, before the game goes on to the
// demo level. The save folder is a scratch folder's, through XDG_DATA_HOME; the screen is the
// headless 640 x 480 one (the 15-pixel font).
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/app/screen_ink.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace level_screens_test {

using app_test::ExpectBriefingLayout;
using app_test::ExpectLinesInOrder;
using app_test::FindInk;
using app_test::Ink;
using app_test::InkExtent;
using testing_support::RunCommand;
using testing_support::ScratchDir;

// ---------------------------------------------------------------------------------------------
// The briefings of the robot, chase and boss levels.

class LevelBriefingRun : public ::testing::TestWithParam<const char *> {
protected:
    ScratchDir dir;
};

// Without an action the briefing stands three seconds (150 ticks): the run's shot at tick 60
// shows it laid out on the box, and the one at tick 140 comes before it ends, by tick 160.
TEST_P(LevelBriefingRun, OpensTheLevelWithItsTitleAndHintOnTheBoxForThreeSeconds)
{
    const std::string level = GetParam();
    const auto shown = dir / "briefing.png", standing = dir / "standing.png";
    const auto input = dir / "timed.txt";
    std::ofstream(input) << "60 shot " << shown.string() << "\n140 shot " << standing.string() << "\n160 quit\n";
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--level " + level + " --frames 100000 --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    ExpectLinesInOrder(r.output, {level + ": the briefing shows\n", "brontavax: the frame is in " + shown.string(),
                                  "brontavax: the frame is in " + standing.string(), level + ": the briefing ends\n"});
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shown.string(), &image)) << r.output;
    ExpectBriefingLayout(image, level);
}

TEST_P(LevelBriefingRun, EndsAtThePlayersFirstAction)
{
    const std::string level = GetParam();
    const auto shot = dir / "gone.png";
    // Return at tick 30: the briefing goes, and the picture shows its title no more.
    const auto input = dir / "return.txt";
    std::ofstream(input) << "30 key RETURN down\n31 key RETURN up\n60 shot " << shot.string() << "\n60 quit\n";
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--level " + level + " --frames 100000 --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    ExpectLinesInOrder(r.output, {level + ": the briefing shows\n", level + ": the briefing ends\n"});
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    EXPECT_LT(FindInk(image, Ink::Yellow, 400, 355, 640, 385).count, 10) << level;
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelBriefingRun, testing::Values("ROBOTS", "CHASE", "BOSS"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// ---------------------------------------------------------------------------------------------
// The high-score tables and the save.

// The score the game script saw for the level.
int WonScore(const std::string &out, const std::string &level)
{
    const std::string said = "GameScript: the level " + level + " is won, score ";
    const size_t at = out.find(said);
    if (at == std::string::npos)
        return -1;
    int score = -1;
    std::sscanf(out.c_str() + at + said.size(), "%d", &score);
    return score;
}

class LevelScreensSaveRun : public app_test::SaveRunTest {
protected:
    // A first short run writes a save of this version, whose text a test then replaces.
    void WriteFirstSave()
    {
        const auto first = RunGame("--frames 100000 --frames-in-level 20");
        ASSERT_EQ(first.status, 0) << first.output;
        ASSERT_EQ(SaveText(), "levels entered 1");
    }
    // Writes the input lines to dir/NAME.txt and answers the option that plays them.
    std::string Input(const std::string &name, const std::string &lines)
    {
        const auto input = dir / (name + ".txt");
        std::ofstream(input) << lines;
        return " --input " + input.string();
    }
    // The lines of the level's unattended run (content/runs) from tick `from` up to the tick
    // `before`, without its comments and its quit: the run goes on as the lines after these say.
    static std::string RunLines(const std::string &level, int before, int from = 0)
    {
        std::ifstream in(std::string(BRONTAVAX_SOURCE_DIR) + "/content/runs/" + level + ".input");
        std::string lines;
        for (std::string line; std::getline(in, line);) {
            const int tick = std::atoi(line.c_str());
            if (!line.empty() && line[0] != '#' && line.find(" quit") == std::string::npos && tick >= from &&
                tick < before)
                lines += line + "\n";
        }
        return lines;
    }
    // The robot level won from a save that calls the demo level complete, by the quick ride
    // straight at the robots (won by tick 135), Return ending the rider's last lines, bringing the
    // statistics out and going on to the table (by tick 175), and the keys from tick 240 on (once
    // the table has stood its first moments): the high score goes to the initials, as the game
    // script says and the save keeps. The run ends once the save has them and the next level has
    // been entered.
    static constexpr const char *kQuickRobotsRide = "5 key UP down\n35 key UP up\n35 key LCONTROL down\n"
                                                    "150 key RETURN down\n151 key RETURN up\n"
                                                    "160 key RETURN down\n161 key RETURN up\n"
                                                    "170 key RETURN down\n171 key RETURN up\n";
    void ExpectRobotsTableInitials(const std::string &name, const std::string &keys, const std::string &initials)
    {
        SetSaveText("levels entered 1; completed DEMO");
        const auto r = RunGame("--frames 100000" + Input(name, kQuickRobotsRide + keys + "520 quit\n"));
        ASSERT_EQ(r.status, 0) << r.output;
        const int score = WonScore(r.output, "ROBOTS");
        ASSERT_GT(score, 0) << r.output;
        const std::string s = std::to_string(score);
        ExpectLinesInOrder(r.output, {"GameScript: the high scores show, the score " + s + " takes row 0\n",
                                      "GameScript: the high score " + s + " goes to " + initials + "\n"});
        EXPECT_NE(SaveText().find("ROBOTS=" + initials + ":" + s + "/"), std::string::npos) << SaveText();
    }
};

// The robot level's table as it waits for the initials: the title "New high score!" from y 80
// (240 - 160), centred in the band; the new row on top in the highlight colour, its initials from
// x 225 (320 - 95) and its score ending at x 425 (225 + 200), at y 150; the rows below dimmed.
void ExpectTableWaitingForInitials(const gfx::Image &image)
{
    ASSERT_EQ(image.width, 640u);
    const InkExtent title = FindInk(image, Ink::White, 100, 80, 560, 118);
    ASSERT_GT(title.count, 200);
    EXPECT_NEAR(title.top, 80, 9);
    EXPECT_NEAR((title.left + title.right) / 2, 330, 8);
    const InkExtent row = FindInk(image, Ink::Orange, 200, 145, 460, 168);
    ASSERT_GT(row.count, 8);
    // The first initial blinks in white as the cursor: the highlight starts at the second, one
    // letter's width on.
    EXPECT_GT(row.left, 225);
    EXPECT_LT(row.left, 245);
    EXPECT_NEAR(row.right, 425, 3);
    EXPECT_NEAR(row.top, 150, 5);
    EXPECT_EQ(FindInk(image, Ink::Orange, 200, 170, 460, 250).count, 0);
}

// The rows the statistics screen showed, as the game reports them once they are all out.
struct StatRows {
    bool found = false;
    int top = -1, average = -1, deaths = -1, robots = -1, total = -1;
};
StatRows StatRowsOf(const std::string &output)
{
    StatRows rows;
    const size_t at = output.find("CStatScreen: time ");
    if (at == std::string::npos)
        return rows;
    rows.found = std::sscanf(output.c_str() + at,
                             "CStatScreen: time %*[0-9:], top speed %d, average speed %d, deaths %d, robots %d, hit "
                             "ratio %*d %%, points %*d, speed bonus %*d, total %d",
                             &rows.top, &rows.average, &rows.deaths, &rows.robots, &rows.total) == 5;
    return rows;
}

// The robot level, played by its unattended run's input from a save that calls the demo level
// complete, is won; after the statistics screen its table shows with the score in the top row
// (the run's shot at tick 1060, before any initial is typed, shows it waiting), three initials
// typed go into the table and the save, and the next run shows them in the table, where the
// same score again takes the row below.
TEST_F(LevelScreensSaveRun, AWonLevelsInitialsGoIntoTheSaveAndTheNextRunsTable)
{
    WriteFirstSave();
    SetSaveText("levels entered 1; completed DEMO");
    // The robots are shot by tick 600; the rider's words on the last one end, the statistics
    // screen stands ten seconds once its rows have shown, and the table follows (by tick 1060). The
    // next level is entered (and the save written again) by tick 1260.
    const auto table = dir / "table.png";
    const std::string typed = "1140 key Q down\n1141 key Q up\n1150 key E down\n1151 key E up\n"
                              "1160 key L down\n1161 key L up\n1340 quit\n";
    const auto r = RunGame("--frames 100000" + Input("first", RunLines("ROBOTS", 1100) + "1100 shot " + table.string() +
                                                                  "\n" + RunLines("ROBOTS", 1140, 1100) + typed));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const int score = WonScore(r.output, "ROBOTS");
    ASSERT_GT(score, 0) << r.output;
    const std::string s = std::to_string(score);
    ExpectLinesInOrder(r.output,
                       {"GameScript: entered the level ROBOTS\n", "ROBOTS: the briefing shows\n",
                        "ROBOTS: the briefing ends\n", "GameScript: the level ROBOTS is won, score " + s,
                        "GameScript: the statistics screen shows\n", "GameScript: the statistics screen is hidden\n",
                        "GameScript: the high scores show, the score " + s + " takes row 0\n",
                        "GameScript: the high-score table of ROBOTS: AAA " + s + ", AAA 0, AAA 0, AAA 0, AAA 0\n",
                        "brontavax: the frame is in " + table.string() + "\n",
                        "GameScript: the high score " + s + " goes to QEL\n", "GameScript: the high scores close\n",
                        "GameScript: saved: levels entered 2; completed DEMO,ROBOTS; best ROBOTS=" + s +
                            "; scores ROBOTS=QEL:" + s + "/AAA:0/AAA:0/AAA:0/AAA:0\n",
                        "GameScript: asking for the level CHASE\n"});
    ASSERT_EQ(SaveText(), "levels entered 3; completed DEMO,ROBOTS; best ROBOTS=" + s + "; scores ROBOTS=QEL:" + s +
                              "/AAA:0/AAA:0/AAA:0/AAA:0");
    // The statistics screen showed the run's rows.
    const StatRows rows = StatRowsOf(r.output);
    ASSERT_TRUE(rows.found) << r.output;
    EXPECT_GT(rows.top, 0);
    EXPECT_EQ(rows.deaths, 0);
    EXPECT_EQ(rows.robots, 2);
    EXPECT_EQ(rows.total, score);
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(table.string(), &image)) << r.output;
    ASSERT_NO_FATAL_FAILURE(ExpectTableWaitingForInitials(image));
    // The hint's left part, at its line's start (x 110, y 370), begins with the wide cancel
    // button of the special characters' sheet (its own red, E03030, drawn white): Backspace.
    int button = 0;
    for (uint32_t y = 360; y < 395; ++y) {
        for (uint32_t x = 100; x < 160; ++x) {
            const uint32_t p = image.At(x, y);
            button += std::abs(int((p >> 16) & 0xFF) - 0xE0) < 24 && std::abs(int((p >> 8) & 0xFF) - 0x30) < 24 &&
                              std::abs(int(p & 0xFF) - 0x30) < 24
                          ? 1
                          : 0;
        }
    }
    EXPECT_GT(button, 30);

    // The next run plays the robot level again (the save's completed list says only the demo
    // level), by the same ride: the save's table is read back and shown, QEL on top. Return
    // brings the statistics out (shown by tick 320) and goes on to the table (by tick 415).
    SetSaveText("levels entered 3; completed DEMO; best ROBOTS=" + s + "; scores ROBOTS=QEL:" + s +
                "/AAA:0/AAA:0/AAA:0/AAA:0");
    const std::string again = "400 key RETURN down\n401 key RETURN up\n410 key RETURN down\n411 key RETURN up\n"
                              "490 key Z down\n491 key Z up\n500 key E down\n501 key E up\n"
                              "510 key D down\n511 key D up\n700 quit\n";
    const auto second = RunGame("--frames 100000" + Input("second", RunLines("ROBOTS", 400) + again));
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output.find("script error"), std::string::npos) << second.output;
    ASSERT_EQ(WonScore(second.output, "ROBOTS"), score) << second.output;
    ExpectLinesInOrder(
        second.output,
        {"GameScript: the save keeps the high scores of ROBOTS: QEL:" + s + "/AAA:0/AAA:0/AAA:0/AAA:0\n",
         "GameScript: entered the level ROBOTS\n",
         "GameScript: the high scores show, the score " + s + " takes row 1\n",
         "GameScript: the high-score table of ROBOTS: QEL " + s + ", AAA " + s + ", AAA 0, AAA 0, AAA 0\n",
         "GameScript: the high score " + s + " goes to ZED\n",
         "GameScript: saved: levels entered 4; completed DEMO,ROBOTS; best ROBOTS=" + s + "; scores ROBOTS=QEL:" + s +
             "/ZED:" + s + "/AAA:0/AAA:0/AAA:0\n",
         "GameScript: entered the level CHASE\n"});
    EXPECT_EQ(SaveText(), "levels entered 5; completed DEMO,ROBOTS; best ROBOTS=" + s + "; scores ROBOTS=QEL:" + s +
                              "/ZED:" + s + "/AAA:0/AAA:0/AAA:0");
}

// The chase, played by its unattended run from a save that calls the levels before it complete:
// the statistics screen's average speed counts the whole ride (the game stops the level's goal as
// it ends, which moves the goal's last speed samples into the average; the run rides at the drum
// for most of its 13 s).
TEST_F(LevelScreensSaveRun, TheStatisticsAverageTheWholeRide)
{
    WriteFirstSave();
    SetSaveText("levels entered 2; completed DEMO,ROBOTS");
    const auto r = RunGame("--frames 100000" + Input("chase", RunLines("CHASE", 1400) + "1400 quit\n"));
    ASSERT_EQ(r.status, 0) << r.output;
    const int score = WonScore(r.output, "CHASE");
    ASSERT_GT(score, 0) << r.output;
    const StatRows rows = StatRowsOf(r.output);
    ASSERT_TRUE(rows.found) << r.output;
    EXPECT_GT(rows.average, 0) << r.output;
    EXPECT_LT(rows.average, rows.top);
    EXPECT_EQ(rows.deaths, 0);
    EXPECT_EQ(rows.total, score);
}

// One crash into the robots is one death. The board rides east at the robots coming along the
// rails and runs into the first (it dies as the robot's attack completes, and the robots stand
// at the dead board while it waits to come back); back at its start, the robot level's run wins
// the level. The robots' later contacts with the board that lay dead counted more deaths: the
// statistics said 2.
TEST_F(LevelScreensSaveRun, OneCrashIntoTheRobotsIsOneDeathOnTheStatistics)
{
    WriteFirstSave();
    SetSaveText("levels entered 1; completed DEMO");
    const auto r = RunGame("--frames 100000" + Input("crash", "10 key UP down\n130 key UP up\n" +
                                                                  RunLines("ROBOTS", 1300) + "1300 quit\n"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const std::string died = "ROBOTS: the player died, cause 5\n";
    const size_t death = r.output.find(died);
    ASSERT_NE(death, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(died, death + 1), std::string::npos) << r.output;
    ExpectLinesInOrder(r.output, {died, "ROBOTS: the board respawns\n", "GameScript: the level ROBOTS is won, score ",
                                  "GameScript: the statistics screen shows\n"});
    const StatRows rows = StatRowsOf(r.output);
    ASSERT_TRUE(rows.found) << r.output;
    EXPECT_EQ(rows.deaths, 1) << r.output;
    EXPECT_EQ(rows.robots, 2);
}

// A quick win on the robot level: the board rides straight at the robots and fires, the first
// comes within reach (its spoken warning "Here they come: two robots on the rails!" is queued
// under the picture) just before the last falls, and the statistics show at once. Return brings
// their rows out and goes on to the high-score table. Neither screen has the warning, or any
// other subtitle, under it: the subtitle's green lines (at y 400, from x 188 to 452) left and
// right of the board's green stripe show in none of the shots. The warning used to stand over
// the statistics until the speech that kept it up ended (the Return that goes on from them also
// skips a message, so the table came after it had gone).
TEST_F(LevelScreensSaveRun, NoSubtitleOfThePlayStandsOverTheStatisticsOrTheHighScores)
{
    WriteFirstSave();
    SetSaveText("levels entered 1; completed DEMO");
    std::vector<std::filesystem::path> shots;
    std::string lines = "5 key UP down\n35 key UP up\n35 key LCONTROL down\n";
    const auto shot = [&](int tick) {
        shots.push_back(dir / ("results-" + std::to_string(tick) + ".png"));
        lines += std::to_string(tick) + " shot " + shots.back().string() + "\n";
    };
    shot(220);
    lines += "230 key RETURN down\n231 key RETURN up\n";
    shot(235);
    lines += "240 key RETURN down\n241 key RETURN up\n";
    for (int tick : {245, 250, 260, 280})
        shot(tick);
    const auto r = RunGame("--frames 100000 --trace-texts" + Input("quick", lines + "290 quit\n"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    ExpectLinesInOrder(
        r.output, {"the screen shows \"Here they come: two robots on the rails!\"",
                   "GameScript: the level ROBOTS is won, score ", "GameScript: the statistics screen shows\n",
                   "brontavax: the frame is in " + shots[0].string(), "brontavax: the frame is in " + shots[1].string(),
                   "GameScript: the high scores show, the score ", "brontavax: the frame is in " + shots[2].string()});
    for (const auto &path : shots) {
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(path.string(), &image)) << path;
        const int green =
            FindInk(image, Ink::Green, 100, 392, 290, 425).count + FindInk(image, Ink::Green, 350, 392, 540, 425).count;
        EXPECT_EQ(green, 0) << path;
    }
}

// OK on the statistics screen, in the ending the game script gives the robot level and in the
// demo level's own: Return goes down while the points still count up and is held past the time
// the last row comes out (as a press stretched over slow frames is), and the player presses it
// again once the rows stand, then types K, I and M on the table. The first press brings every row
// out at once and the screen stays (the run's shot, taken between the two presses, is of the
// statistics with their total); the second goes on, and the table stores KIM. A press kept for
// the end of the reveal used to close the screen as its last row came out, before the total had
// stood, and the player's next Return then took "A" for the first initial: "AKI".
struct StatisticsOk {
    const char *level;
    const char *save;                                // the save's text for the run
    const char *speaker;                             // who shows the level's statistics and table
    const char *ride;                                // the level's goal won, the statistics showing by the first Return
    int firstDown, firstUp, shot, second, initials;  // ticks
};

const StatisticsOk kStatisticsOk[] = {
    // The statistics show at about tick 300, their last row at about 516.
    {"ROBOTS", "levels entered 1; completed DEMO", "GameScript",
     "250 key UP down\n254 key UP up\n260 key LCONTROL down\n", 470, 540, 570, 600, 680},
    // After the lap's cut-scene the statistics show at about tick 765, their last row at about 979.
    {"DEMO", "levels entered 1", "DEMO",
     "250 key UP down\n330 key UP up\n400 key RIGHT down\n427 key RIGHT up\n430 key UP down\n520 key UP up\n", 930,
     1000, 1020, 1060, 1140},
};

TEST_F(LevelScreensSaveRun, OkWhileTheStatisticsComeInShowsThemAllAndOnlyTheNextPressGoesOn)
{
    WriteFirstSave();
    for (const StatisticsOk &c : kStatisticsOk) {
        SCOPED_TRACE(c.level);
        SetSaveText(c.save);
        const auto shot = dir / (std::string(c.level) + "-statistics.png");
        auto at = [](int tick, const std::string &what) { return std::to_string(tick) + " " + what + "\n"; };
        std::string lines = std::string(c.ride) + at(c.firstDown, "key RETURN down") + at(c.firstUp, "key RETURN up") +
                            at(c.shot, "shot " + shot.string()) + at(c.second, "key RETURN down") +
                            at(c.second + 2, "key RETURN up");
        const char *const keys[] = {"K", "I", "M"};
        for (int i = 0; i < 3; ++i)
            lines += at(c.initials + 40 * i, std::string("key ") + keys[i] + " down") +
                     at(c.initials + 40 * i + 1, std::string("key ") + keys[i] + " up");
        lines += at(c.initials + 200, "quit");
        const auto r = RunGame("--frames 100000" + Input(c.level, lines));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        const int score = WonScore(r.output, c.level);
        ASSERT_GT(score, 0) << r.output;
        const std::string s = std::to_string(score), who = c.speaker;
        ExpectLinesInOrder(r.output, {who + ": the statistics screen shows\n",
                                      who + ": OK brings every row of the statistics out at once\n",
                                      "CStatScreen: time ", "brontavax: the frame is in " + shot.string() + "\n",
                                      who + ": the statistics screen is hidden\n",
                                      who + ": the high scores show, the score " + s + " takes row 0\n",
                                      who + ": the high score " + s + " goes to KIM\n"});
        const StatRows rows = StatRowsOf(r.output);
        ASSERT_TRUE(rows.found) << r.output;
        EXPECT_EQ(rows.total, score);
        EXPECT_NE(SaveText().find(std::string(c.level) + "=KIM:" + s + "/"), std::string::npos) << SaveText();
    }
}

// Return twice to go on from the statistics, the second press a moment after the first, as a
// person makes sure of it: the first goes on (the statistics' rows all stand), the second comes
// in the high-score table's first moments, before its key delay (0.15 s) has passed. The
// player then types S, A and M. The second Return is no initial: the table used to take it as
// the first letter confirmed (A) and stored "ASA". Nor does the first Return, which the
// statistics took, act again in the level (the demo level's own OK shakes the view).
struct DoubleReturn {
    const char *level;
    bool fromTheStart;            // the whole game from its start (no save), else from a save
    const char *save;             // the save's text for a run from a save
    const char *speaker;          // who shows the level's statistics and table
    const char *ride;             // the level's goal won, the statistics' rows all standing by the first Return
    int first, second, initials;  // ticks
};

const DoubleReturn kDoubleReturns[] = {
    // The game from its start: the demo level's lap (its unattended run); its statistics stand
    // at about tick 980 and the table follows half a second after they are hidden.
    {"DEMO", true, "", "DEMO",
     "250 key UP down\n330 key UP up\n400 key RIGHT down\n427 key RIGHT up\n430 key UP down\n520 key UP up\n", 1000,
     1030, 1100},
    // The robot level after the statistics of the game script, whose table follows at once: the
    // second Return a tenth of a second after the first.
    {"ROBOTS", false, "levels entered 1; completed DEMO", "GameScript",
     "250 key UP down\n254 key UP up\n260 key LCONTROL down\n", 600, 605, 680},
};

TEST_F(LevelScreensSaveRun, ASecondReturnInTheTablesFirstMomentsIsNoInitial)
{
    for (const DoubleReturn &c : kDoubleReturns) {
        SCOPED_TRACE(c.level);
        std::filesystem::remove(SavePath());
        if (!c.fromTheStart) {
            WriteFirstSave();
            SetSaveText(c.save);
        }
        auto at = [](int tick, const std::string &what) { return std::to_string(tick) + " " + what + "\n"; };
        std::string lines = std::string(c.ride) + at(c.first, "key RETURN down") + at(c.first + 2, "key RETURN up") +
                            at(c.second, "key RETURN down") + at(c.second + 2, "key RETURN up");
        const char *const keys[] = {"S", "A", "M"};
        for (int i = 0; i < 3; ++i)
            lines += at(c.initials + 40 * i, std::string("key ") + keys[i] + " down") +
                     at(c.initials + 40 * i + 1, std::string("key ") + keys[i] + " up");
        lines += at(c.initials + 200, "quit");
        const auto r = RunGame("--frames 100000" + Input(std::string("double-") + c.level, lines));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        const int score = WonScore(r.output, c.level);
        ASSERT_GT(score, 0) << r.output;
        const std::string s = std::to_string(score), who = c.speaker;
        ExpectLinesInOrder(r.output, {"CStatScreen: time ", who + ": the statistics screen is hidden\n",
                                      who + ": the high scores show, the score " + s + " takes row 0\n",
                                      who + ": the high score " + s + " goes to SAM\n"});
        EXPECT_NE(SaveText().find(std::string(c.level) + "=SAM:" + s + "/"), std::string::npos) << SaveText();
        // The Return that went on from the statistics is no press of the level's.
        EXPECT_EQ(r.output.find("DEMO: the OK action fired", r.output.find("the statistics screen is hidden")),
                  std::string::npos)
            << r.output;
    }
}

// Presses of the input file that begin and end inside one tick, the same letter again on the next
// tick or two letters in one tick: each is one initial, in the order pressed, and nothing more.
TEST_F(LevelScreensSaveRun, PressesInsideOneTickTypeEachInitialOnceInOrder)
{
    const struct {
        const char *keys;  // from tick 240, once the table has stood its first moments
        const char *initials;
    } cases[] = {
        {"240 key B down\n240 key B up\n241 key O down\n241 key O up\n242 key B down\n242 key B up\n", "BOB"},
        {"240 key S down\n240 key S up\n240 key A down\n240 key A up\n241 key A down\n241 key A up\n", "SAA"},
        {"240 key Q down\n240 key Q up\n241 key Q down\n241 key Q up\n260 key Z down\n260 key Z up\n", "QQZ"},
    };
    WriteFirstSave();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.initials);
        ExpectRobotsTableInitials(std::string("tick-") + c.initials, c.keys, c.initials);
    }
}

// Letters typed on the table while the window lacks the keyboard focus are no initials: the table
// takes J, I and M, typed once the focus is back, whatever was typed without it before or between
// them (a letter still held as the focus comes back included). It used to read the keyboard's
// own presses beside the focus and stored BOJ.
TEST_F(LevelScreensSaveRun, LettersTypedWithoutTheFocusAreNoInitials)
{
    const struct {
        const char *keys;  // from tick 240, once the table has stood its first moments
    } cases[] = {
        {"240 focus off\n241 key B down\n242 key B up\n250 key O down\n251 key O up\n260 focus on\n"
         "280 key J down\n281 key J up\n320 key I down\n321 key I up\n360 key M down\n361 key M up\n"},
        {"240 key J down\n241 key J up\n270 focus off\n271 key B down\n272 key B up\n280 key O down\n"
         "285 focus on\n286 key O up\n320 key I down\n321 key I up\n360 key M down\n361 key M up\n"},
    };
    WriteFirstSave();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].keys);
        ExpectRobotsTableInitials("focus-" + std::to_string(i), cases[i].keys, "JIM");
    }
}

// Backspace at the first initial does nothing: it starts no key delay, so the J typed after it is
// the first initial at once, Return goes on to the third and I ends the entry: JAI. (It used to
// start the table's key delay of half a second: Return overtook the waiting J, which became the
// second initial: AJI.)
TEST_F(LevelScreensSaveRun, ABackspaceAtTheFirstInitialDoesNothing)
{
    WriteFirstSave();
    ExpectRobotsTableInitials("backspace-first",
                              "240 key BACK down\n241 key BACK up\n243 key J down\n244 key J up\n"
                              "246 key RETURN down\n247 key RETURN up\n280 key I down\n281 key I up\n",
                              "JAI");
}

// Letters pressed as a person presses them, for a fifth of a second each, type one initial each:
// the levels' tables take a key again only after their key delay of half a second (with 0.15 s a
// press of 0.2 s was held past the delay, refused once and typed again: JJI).
TEST_F(LevelScreensSaveRun, ALetterPressedForAFifthOfASecondIsOneInitial)
{
    WriteFirstSave();
    ExpectRobotsTableInitials("fifth",
                              "240 key J down\n250 key J up\n270 key I down\n280 key I up\n"
                              "300 key M down\n310 key M up\n",
                              "JIM");
}

// The lines of a press of the key from the tick on, lasting so many milliseconds of game time
// (20 a tick).
std::string Press(const std::string &key, int tick, int ms)
{
    return std::to_string(tick) + " key " + key + " down\n" + std::to_string(tick + ms / 20) + " key " + key + " up\n";
}

// Once a level's goal has ended no press reaches its play: in the whole game, the demo level's
// lap done, its cut-scene and statistics gone on through with Return, the keys the level's play
// answers (Return shakes the view, Backspace the mini-map, Escape the requesters, Down the
// walker's costume) pressed in the half second between the statistics and the high-score table
// act on nothing. They used to reach the level, whose press handlers still ran after its goal.
TEST_F(LevelScreensSaveRun, KeysPressedBetweenTheStatisticsAndTheHighScoresReachNothingOfTheLevel)
{
    const std::string lines = RunLines("DEMO", 10000) + Press("RETURN", 560, 40) + Press("RETURN", 570, 40) +
                              Press("RETURN", 630, 40) + Press("RETURN", 640, 40) + Press("RETURN", 645, 40) +
                              Press("BACK", 648, 40) + Press("ESCAPE", 652, 40) + Press("DOWN", 656, 40) +
                              Press("RETURN", 660, 40) + "760 quit\n";
    const auto r = RunGame("--frames 100000" + Input("between", lines));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    ExpectLinesInOrder(r.output, {"DEMO: the goal is complete: lap 1 of 1, won",
                                  "DEMO: the statistics screen is hidden\n", "DEMO: the high scores show"});
    const std::string after = r.output.substr(r.output.find("DEMO: the goal is complete"));
    for (const char *line : {"DEMO: the OK action fired", "DEMO: the camera shakes", "DEMO: the mini-map shows",
                             "DEMO: Escape shows the game's requesters", "Walker: changes costume"})
        EXPECT_EQ(after.find(line), std::string::npos) << line << "\n" << after;
}

// The whole game's last table: the boss level, entered from a save that calls the levels before
// it complete and played by its unattended run, is won; Return brings the statistics out and goes
// on, and the table takes the player's initials, picked with Up, Down and Return (one press a
// letter: Up twice from A is C, Down twice from A is 9, past the blank) or typed. Digits among
// them, they go into the boss's table and the save as entered, and the next run reads them back.
struct LastTableEntry {
    const char *how;
    std::string keys;  // from tick 1360, once the table shows
    const char *initials;
};

TEST_F(LevelScreensSaveRun, TheWholeGamesLastTableKeepsPickedAndTypedInitials)
{
    WriteFirstSave();
    const LastTableEntry cases[] = {
        {"picked",
         Press("UP", 1360, 100) + Press("UP", 1375, 100) + Press("RETURN", 1390, 40) + Press("DOWN", 1400, 100) +
             Press("DOWN", 1415, 100) + Press("RETURN", 1430, 40) + Press("RETURN", 1445, 40),
         "C9A"},
        {"typed", Press("R", 1360, 40) + Press("0x03", 1390, 40) + Press("D", 1420, 40), "R2D"},
    };
    for (const LastTableEntry &c : cases) {
        SCOPED_TRACE(c.how);
        SetSaveText("levels entered 3; completed DEMO,ROBOTS,CHASE");
        const std::string lines =
            RunLines("BOSS", 1250) + Press("RETURN", 1250, 40) + Press("RETURN", 1300, 40) + c.keys + "1600 quit\n";
        const auto r = RunGame("--frames 100000" + Input(std::string("boss-") + c.how, lines));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        const int score = WonScore(r.output, "BOSS");
        ASSERT_GT(score, 0) << r.output;
        const std::string s = std::to_string(score),
                          table = std::string(c.initials) + ":" + s + "/AAA:0/AAA:0/AAA:0/AAA:0";
        const std::string saved =
            "levels entered 4; completed DEMO,ROBOTS,CHASE,BOSS; best BOSS=" + s + "; scores BOSS=" + table;
        ExpectLinesInOrder(r.output,
                           {"GameScript: entered the level BOSS\n", "GameScript: the statistics screen is hidden\n",
                            "GameScript: the high scores show, the score " + s + " takes row 0\n",
                            "GameScript: the high score " + s + " goes to " + c.initials + "\n",
                            "GameScript: saved: " + saved + "\n", "GameScript: the game is complete\n"});
        ASSERT_EQ(SaveText(), saved);
        const auto next = RunGame("--frames 100000 --frames-in-level 20");
        ASSERT_EQ(next.status, 0) << next.output;
        EXPECT_NE(next.output.find("GameScript: the save keeps the high scores of BOSS: " + table + "\n"),
                  std::string::npos)
            << next.output;
    }
}

// Presses of Up and Down of a 40 ms tap, a tenth of a second and 0.3 s, on the robot level's
// table (its unattended ride, Return past the statistics): the tap and the tenth move one letter
// each, the press of 0.3 s (15 ticks) steps on its first tick and every sixth after (ticks 1, 7
// and 13): Up from A to F, Down from A past the blank to 6; Up held for a second (50 ticks) steps
// on ticks 1, 7, ..., 49: nine letters, to J. The levels' longer key delay for typed letters
// (half a second) does not slow the hold.
TEST_F(LevelScreensSaveRun, EachPressOfUpOrDownPicksTheNextLetterAndAHoldRepeatsEverySixthTick)
{
    WriteFirstSave();
    SetSaveText("levels entered 1; completed DEMO");
    const int lengths[] = {40, 100, 300};
    std::string keys;
    int tick = 680;
    for (const char *key : {"UP", "DOWN"}) {
        for (const int ms : lengths) {
            keys += Press(key, tick, ms);
            tick += ms / 20 + 10;
        }
        keys += Press("RETURN", tick, 40);
        tick += 10;
    }
    keys += Press("UP", tick, 1000) + Press("RETURN", tick + 60, 40) + std::to_string(tick + 200) + " quit\n";
    const auto r =
        RunGame("--frames 100000" + Input("picked", "250 key UP down\n254 key UP up\n260 key LCONTROL down\n" +
                                                        Press("RETURN", 470, 1400) + Press("RETURN", 600, 40) + keys));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const int score = WonScore(r.output, "ROBOTS");
    ASSERT_GT(score, 0) << r.output;
    const std::string s = std::to_string(score);
    ExpectLinesInOrder(r.output, {"GameScript: the high scores show, the score " + s + " takes row 0\n",
                                  "GameScript: the high score " + s + " goes to F6J\n"});
    EXPECT_NE(SaveText().find("; scores ROBOTS=F6J:" + s + "/"), std::string::npos) << SaveText();
}

// A save's text, a line the game says about it, and the text saved back as the first level is
// entered: the older form without tables, tables of our own, and texts no game of ours wrote.
struct SavedTables {
    const char *name;
    std::string saved;
    std::string said;  // empty: the game says nothing of tables
    std::string savedBack;
};

TEST_F(LevelScreensSaveRun, SavesOfTheOlderFormAndHostileTablesReadSafely)
{
    WriteFirstSave();
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += "/ZZZ:" + std::to_string(i + 1);
    const SavedTables cases[] = {
        {"the older form", "levels entered 3; completed DEMO; best DEMO=120", "",
         "levels entered 4; completed DEMO; best DEMO=120"},
        {"tables of our own",
         "levels entered 2; completed DEMO; best DEMO=240; scores DEMO=QEL:240/ABC:100/AAA:0/AAA:0/AAA:0",
         "GameScript: the save keeps the high scores of DEMO: QEL:240/ABC:100/AAA:0/AAA:0/AAA:0\n",
         "levels entered 3; completed DEMO; best DEMO=240; scores DEMO=QEL:240/ABC:100/AAA:0/AAA:0/AAA:0"},
        // Long and lower-case names, a huge score, a row without a score, a negative one, fifty
        // rows, unordered rows, a level the game does not have, the same level twice, an empty one.
        {"hostile rows",
         "levels entered 1; completed DEMO; scores NOWHERE=QEL:5,DEMO=ABCDEFGHIJ:50/QEL:99999999999999999999/x/"
         "qel:7/Q1L:-5" +
             fifty + ",DEMO=BAD:1,ROBOTS=,CHASE=//:/:://;;garbage",
         "GameScript: the save keeps the high scores of DEMO: QEL:9999999/AAA:50/AAA:7/ZZZ:2/ZZZ:1\n",
         "levels entered 2; completed DEMO; scores DEMO=QEL:9999999/AAA:50/AAA:7/ZZZ:2/ZZZ:1"},
        {"a name of thousands of letters", "levels entered 1; scores BOSS=" + std::string(9000, 'Q') + ":3/AB:2/ABCD:1",
         "GameScript: the save keeps the high scores of BOSS: AAA:3/AAA:2/AAA:1/AAA:0/AAA:0\n",
         "levels entered 2; scores BOSS=AAA:3/AAA:2/AAA:1/AAA:0/AAA:0"},
        {"a scores part without a level", "levels entered 1; scores QEL:5/ABC:4; best DEMO=7", "",
         "levels entered 2; best DEMO=7"},
    };
    for (const SavedTables &c : cases) {
        SCOPED_TRACE(c.name);
        SetSaveText(c.saved);
        const auto r = RunGame("--frames 100000 --frames-in-level 20");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("the save holds no progress"), std::string::npos) << r.output;
        if (c.said.empty())
            EXPECT_EQ(r.output.find("the save keeps the high scores"), std::string::npos) << r.output;
        else
            EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("GameScript: saved: " + c.savedBack + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(SaveText(), c.savedBack);
    }
}

// After the boss level is won (its table full of scores it cannot beat, so no initials are
// asked for) the end text stands on the screen, and the game goes on to the demo level. The
// unattended run wins the fight by tick 1110; Return brings the statistics out and goes on, the
// table stands its three seconds, and the end text stands from about tick 1450 for four seconds:
// the run's shot at tick 1550 shows it. The demo level is entered by about tick 1650.
constexpr int kEndTextShot = 1550;

TEST_F(LevelScreensSaveRun, AfterTheBossTheEndTextShowsAndTheGameGoesOnToTheDemoLevel)
{
    WriteFirstSave();
    const std::string best = "AAA:9999999/AAA:9999999/AAA:9999999/AAA:9999999/AAA:9999999";
    SetSaveText("levels entered 3; completed DEMO,ROBOTS,CHASE; scores BOSS=" + best);
    const auto shot = dir / "end.png";
    const int quit = kEndTextShot + 250;
    const std::string lines = RunLines("BOSS", 1250) + Press("RETURN", 1250, 40) + Press("RETURN", 1300, 40) +
                              std::to_string(kEndTextShot) + " shot " + shot.string() + "\n" + std::to_string(quit) +
                              " quit\n";
    const auto r = RunGame("--frames 100000" + Input("boss", lines));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    ASSERT_GT(WonScore(r.output, "BOSS"), 0) << r.output;
    ExpectLinesInOrder(r.output,
                       {"GameScript: entered the level BOSS\n", "GameScript: the statistics screen is hidden\n",
                        "GameScript: the high scores show\n", "GameScript: the high scores close\n",
                        "GameScript: the game is complete\n", "GameScript: the end text shows\n",
                        "brontavax: the frame is in " + shot.string() + "\n", "GameScript: the end text goes\n",
                        "GameScript: asking for the level DEMO\n", "GameScript: entered the level DEMO\n",
                        "DEMO: the briefing shows\n"});
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    ExpectBriefingLayout(image, "the end text");
}

}  // namespace level_screens_test
