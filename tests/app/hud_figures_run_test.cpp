// The figures the README gives for the HUD's time left and the shield's seconds, as the screen
// shows them (--trace-texts) in the unattended runs of the chase and the boss fight through the
// real start-up: each time left starts at the figure the README names (in the boss fight again as
// each phase begins) and never shows more; the shield first shows the seconds the README names.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Seconds of a "Time left M:SS" text, or of a "Shield N s" text; -1 for any other.
int TimeLeftSeconds(const std::string &text)
{
    int minutes = 0, seconds = 0;
    return std::sscanf(text.c_str(), "Time left %d:%d", &minutes, &seconds) == 2 ? minutes * 60 + seconds : -1;
}
int ShieldSeconds(const std::string &text)
{
    int seconds = 0;
    return std::sscanf(text.c_str(), "Shield %d s", &seconds) == 1 ? seconds : -1;
}

// What the run's output says, in order: the texts the screen comes to show, and the level's
// script's lines that open a boss phase (as "phase").
std::vector<std::string> Events(const std::string &out)
{
    std::vector<std::string> events;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("the screen shows \"");
        const size_t close = line.rfind("\" at (");
        if (open != std::string::npos && close != std::string::npos && close > open)
            events.push_back(line.substr(open + 18, close - open - 18));
        else if (line.rfind("BOSS: boss phase ", 0) == 0)
            events.push_back("phase");
    }
    return events;
}

struct Case {
    const char *level;
    const char *timeLeft;  // as the README quotes it
    const char *shield;    // as the README quotes it
    int starts;            // how often the time left starts: once, or at each of the boss's phases
};

TEST(HudFiguresRun, TheTimeLeftAndTheShieldShowTheFiguresTheReadmeGives)
{
    const std::string readme = ReadFile(std::string(BRONTAVAX_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty());
    const Case cases[] = {{"CHASE", "Time left 2:00", "Shield 10 s", 1}, {"BOSS", "Time left 2:00", "Shield 8 s", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NE(readme.find(std::string("\"") + c.timeLeft + "\""), std::string::npos);
        EXPECT_NE(readme.find(std::string("\"") + c.shield + "\""), std::string::npos);
        ScratchDir dir;
        const std::string input = std::string(BRONTAVAX_SOURCE_DIR) + "/content/runs/" + c.level + ".input";
        const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                                 std::string("--level ") + c.level +
                                                     " --frames 100000 --trace-texts --input " + input);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::vector<std::string> events = Events(r.output);
        const int limit = TimeLeftSeconds(c.timeLeft);
        int starts = 0, shields = 0;
        bool phaseBegun = false, timeShown = false;
        for (const std::string &e : events) {
            if (e == "phase") {
                phaseBegun = true;
                continue;
            }
            if (const int left = TimeLeftSeconds(e); left >= 0) {
                EXPECT_LE(left, limit) << e;
                // The first time left of the level, and the first of each boss phase, is the limit.
                if (!timeShown || phaseBegun) {
                    EXPECT_EQ(e, c.timeLeft);
                    ++starts;
                }
                timeShown = true;
                phaseBegun = false;
            }
            if (const int shield = ShieldSeconds(e); shield >= 0) {
                if (shields++ == 0)
                    EXPECT_EQ(e, c.shield);
                EXPECT_LE(shield, ShieldSeconds(c.shield)) << e;
            }
        }
        EXPECT_EQ(starts, c.starts) << r.output;
        EXPECT_GT(shields, 0) << r.output;
    }
}

// A level's clock stands while its briefing shows: the goal's time runs from the briefing's end, in
// the chase and in each of the boss's phases, the first of which begins as the briefing goes. The
// boss's first phase used to begin on the level's first tick, its time left counting down under the
// briefing ("Time left 1:59" while it showed).
TEST(HudFiguresRun, NoTimeRunsOutWhileTheBriefingShows)
{
    for (const char *level : {"CHASE", "BOSS"}) {
        SCOPED_TRACE(level);
        ScratchDir dir;
        const std::string input = std::string(BRONTAVAX_SOURCE_DIR) + "/content/runs/" + level + ".input";
        const auto r = app_test::RunGameHeadless(
            dir, app_test::DemoData(), std::string("--level ") + level + " --frames 100000 --trace-texts --input " + input);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string shows = std::string(level) + ": the briefing shows", ends = std::string(level) + ": the briefing ends";
        bool briefing = false, ended = false;
        std::string first;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            briefing = briefing || line == shows;
            if (line == ends) {
                briefing = false;
                ended = true;
            }
            const size_t open = line.find("the screen shows \"Time left ");
            if (open == std::string::npos)
                continue;
            const std::string text = line.substr(open + 18, line.rfind("\" at (") - open - 18);
            if (briefing)
                EXPECT_EQ(text, "Time left 2:00") << "under the briefing";
            if (first.empty())
                first = text;
        }
        EXPECT_TRUE(ended) << r.output;
        EXPECT_EQ(first, "Time left 2:00") << r.output;
    }
}

}  // namespace
