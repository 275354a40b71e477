// The lines the levels give a player, as the screen shows them (--trace-texts): a line stands on
// the screen, uncovered, for as long as it takes to read (its spoken line's length), and a line
// that asks for something comes before the moment it asks for. The chase's last rider line stood
// under a second before the statistics covered it while it was still being spoken; the boss's
// "ram it now!" came in the same instant as the ram it asked for. Every level went from its goal's
// end to its statistics without waiting for the lines: the robots' warning and the rider's words
// on the last robot, the boss's last phase line and its last cry, went on under the statistics;
// the demo's first gate was told of a third of a second before the board rode through it, and the
// boss's last phase as its first missile hit.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::ScratchDir;

// A text the screen came to show: the game clock in milliseconds, the text, where it stands and
// where its line stands in the output.
struct Shown {
    long ms = 0;
    std::string text;
    int x = 0, y = 0;
    size_t at = 0;
};

std::vector<Shown> TextsShown(const std::string &out)
{
    std::vector<Shown> shown;
    const std::string mark = "brontavax: at ";
    const std::string says = " the screen shows \"";
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        Shown s;
        const size_t open = line.find(says);
        const size_t close = line.rfind("\" at (");
        if (std::sscanf(line.c_str(), "brontavax: at %ld ms:", &s.ms) != 1 || open == std::string::npos ||
            close == std::string::npos || close < open + says.size() ||
            std::sscanf(line.c_str() + close, "\" at (%d, %d)", &s.x, &s.y) != 2)
            continue;
        s.text = line.substr(open + says.size(), close - open - says.size());
        s.at = at;
        shown.push_back(s);
    }
    return shown;
}

// The first text shown after the output offset.
const Shown *FirstShownAfter(const std::vector<Shown> &shown, size_t at)
{
    for (const Shown &s : shown)
        if (s.at > at)
            return &s;
    return nullptr;
}

// The offsets of the output's lines, each found from the one before it; a line missing (and so
// every one after it) fails the test.
void FindInOrder(const std::string &out, const std::vector<std::string> &lines, std::vector<size_t> *at)
{
    size_t from = 0;
    for (const std::string &line : lines) {
        from = out.find(line, from);
        ASSERT_NE(from, std::string::npos) << out;
        at->push_back(from);
    }
}

// The length in seconds of a spoken line of the English speech list (content/demo/en.speech:
// "line NAME FILE synth SECONDS ..."); 0 when the list has none.
double SpokenSeconds(const std::string &name)
{
    std::ifstream in(testing_support::SourcePath("content/demo/en.speech"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string directive, line_name, file, synth;
        double seconds = 0;
        if (words >> directive >> line_name >> file >> synth >> seconds && directive == "line" && line_name == name &&
            synth == "synth")
            return seconds;
    }
    return 0;
}

// The key lines of a level's unattended run, without its comments and its quit.
std::string RunLines(const std::string &level, int before = 1000000)
{
    std::ifstream in(testing_support::SourcePath("content/runs/" + level + ".input"));
    std::string lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && std::atoi(line.c_str()) < before && line.find(" quit") == std::string::npos)
            lines += line + "\n";
    return lines;
}

class LevelLinesSaveRun : public app_test::SaveRunTest {
protected:
    std::string Input(const std::string &name, const std::string &lines)
    {
        const auto input = dir / (name + ".txt");
        std::ofstream(input) << lines;
        return " --input " + input.string();
    }
};

// The chase won from a save that starts the game there: the rider's lines in the panel, then the
// statistics (a whole game goes on to them; a run on one level ends at the result). The last line
// is shown once, and stands at least as long as it is spoken before the statistics' first frame
// covers the screen; the first stands as long before the last replaces it.
TEST_F(LevelLinesSaveRun, TheChasesLastRiderLineStandsAsLongAsItIsSpokenBeforeTheStatistics)
{
    const auto first = RunGame("--frames 100000 --frames-in-level 20");
    ASSERT_EQ(first.status, 0) << first.output;
    SetSaveText("levels entered 2; completed DEMO,ROBOTS");
    const auto r = RunGame("--frames 100000 --trace-texts" + Input("chase", RunLines("CHASE") + "1500 quit\n"));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    const std::vector<Shown> shown = TextsShown(out);

    const size_t said720 = out.find("CHASE: the rider says text 720\n");
    const size_t said721 = out.find("CHASE: the rider says text 721\n");
    const size_t statistics = out.find("GameScript: the statistics screen shows\n");
    ASSERT_NE(said720, std::string::npos) << out;
    ASSERT_NE(said721, std::string::npos) << out;
    ASSERT_NE(statistics, std::string::npos) << out;
    ASSERT_LT(said721, statistics) << out;
    const Shown *line720 = FirstShownAfter(shown, said720);
    const Shown *line721 = FirstShownAfter(shown, said721);
    const Shown *covered = FirstShownAfter(shown, statistics);
    ASSERT_NE(line720, nullptr) << out;
    ASSERT_NE(line721, nullptr) << out;
    ASSERT_NE(covered, nullptr) << out;
    ASSERT_LT(line721->at, covered->at) << out;
    // Each line in the panel at the top of the picture, not where the statistics or a subtitle
    // stand.
    EXPECT_LT(line721->y, 120) << out;

    const double seconds720 = SpokenSeconds("720"), seconds721 = SpokenSeconds("721");
    ASSERT_GT(seconds720, 0.0);
    ASSERT_GT(seconds721, 0.0);
    // Whole ticks of 20 ms.
    EXPECT_GE(line721->ms - line720->ms, long(seconds720 * 1000.0) - 20) << out;
    EXPECT_GE(covered->ms - line721->ms, long(seconds721 * 1000.0) - 20) << out;
    // The last line stood throughout: it was not gone and shown again before the statistics.
    for (const Shown &s : shown) {
        if (s.at > line721->at && s.at < covered->at) {
            EXPECT_NE(s.text, line721->text) << "shown again at " << s.ms << " ms\n" << out;
        }
    }
}

// The boss's second phase, rammed at two moments of its walk (the unattended run's, where the
// shielded board meets the boss a quarter of a second after the shield pad, and an earlier one):
// the line that asks for the ram shows at least a subtitle's time (three seconds) before the ram
// hits, and the line the bared chest brings comes with the shield, no later than the hit, and
// stands its three seconds before the next subtitle replaces it.
struct Ram {
    const char *name;
    int upAt;
};

void PrintTo(const Ram &ram, std::ostream *out) { *out << ram.name; }

class BossLinesRun : public ::testing::TestWithParam<Ram> {};

// The game clock of each traced frame (--trace-board's frame lines, --trace-texts's clock): a text
// drawn in a frame is told between that frame's line and the next.
long ClockAt(const std::string &out, size_t at)
{
    // The last text told before the offset and the frames between it and the offset.
    const std::string mark = "brontavax: at ";
    const size_t text = out.rfind(mark, at);
    long ms = 0;
    if (text == std::string::npos || std::sscanf(out.c_str() + text, "brontavax: at %ld ms:", &ms) != 1)
        return -1;
    long frames = 0;
    for (size_t f = out.find("brontavax: frame ", text); f != std::string::npos && f < at;
         f = out.find("brontavax: frame ", f + 1))
        ++frames;
    return ms + 20 * frames;
}

TEST_P(BossLinesRun, TheRamIsAskedForLongBeforeItHitsAndTheBaredChestsLineStands)
{
    const Ram &ram = GetParam();
    ScratchDir dir;
    const auto file = dir / "boss.input";
    std::ofstream(file) << RunLines("BOSS", 700) << ram.upAt << " key UP down\n"
                        << ram.upAt + 150 << " key UP up\n"
                        << ram.upAt + 500 << " quit\n";
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--level BOSS --frames 100000 --trace-texts --trace-board --input " + file.string(),
        400);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    std::vector<size_t> at;
    ASSERT_NO_FATAL_FAILURE(FindInOrder(out,
                                        {"BOSS: boss phase 2\n", "BOSS: the board's shield is up\n",
                                         "BOSS: Geekdorf is hit, 0 health left\n", "BOSS: boss phase 3\n"},
                                        &at));
    const size_t phase2 = at[0], shield = at[1], hit = at[2], phase3 = at[3];
    const long hitMs = ClockAt(out, hit);
    ASSERT_GT(hitMs, 0) << out;

    // The phase's subtitles (near the bottom of the picture) from its start to the next phase.
    std::vector<Shown> subtitles;
    for (const Shown &s : TextsShown(out))
        if (s.at > phase2 && s.at < phase3 + 2000 && s.y > 300 && s.text.find("Time left") == std::string::npos &&
            s.text.find("Shield") == std::string::npos && s.text.find("Speed") == std::string::npos &&
            s.text.find("Missiles") == std::string::npos)
            subtitles.push_back(s);
    ASSERT_GE(subtitles.size(), 3u) << out;

    int asking = 0;
    for (const Shown &s : subtitles)
        if (s.at < hit && s.text.find(" ram") != std::string::npos) {
            ++asking;
            EXPECT_GE(hitMs - s.ms, 3000) << s.text << " at " << s.ms << " ms, the hit at " << hitMs << " ms\n"
                                          << out;
        }
    EXPECT_GE(asking, 1) << out;

    // The bared chest's line: the subtitle that comes with the shield, before the hit.
    const Shown *bared = FirstShownAfter(subtitles, shield);
    ASSERT_NE(bared, nullptr) << out;
    EXPECT_LT(bared->at, hit) << out;
    EXPECT_LE(bared->ms, hitMs) << out;
    const Shown *next = FirstShownAfter(subtitles, bared->at);
    ASSERT_NE(next, nullptr) << out;
    EXPECT_GE(next->ms - bared->ms, 3000) << bared->text << " / " << next->text << "\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Rams, BossLinesRun,
                         testing::Values(Ram{"TheUnattendedRunsRam", 750}, Ram{"AnEarlierRam", 650}),
                         [](const testing::TestParamInfo<Ram> &info) { return std::string(info.param.name); });

// The frame an output line or a text falls in (--trace-board tells each frame once it has run:
// what a frame's logic prints and what it draws is told before its line). Frames count the
// paused ticks of a cut-scene too, and each is 20 ms of a headless run. -1 when no frame follows.
long FrameAt(const std::string &out, size_t at)
{
    const std::string mark = "brontavax: frame ";
    const size_t f = out.find(mark, at);
    long frame = -1;
    if (f == std::string::npos || std::sscanf(out.c_str() + f, "brontavax: frame %ld:", &frame) != 1)
        return -1;
    return frame;
}

constexpr long kFramesPerSecond = 50;

// A line of the level that asks for something, and the moment it asks for: the first output line
// (or shown text) naming it after the marker line (or from the start).
struct Instruction {
    const char *words;  // the start of the line's text
    const char *after;  // the output line after which the line and its moment come ("": the start)
    const char *moment;
};

// One level's run to its statistics, from a save that starts the game there: the last line the
// level shows before its ending, with its speech line (the speech list's name) or, unspoken, its
// own time on the screen, and the band of the picture it stands in; the line that starts the last
// speech before the ending, with its speech line; the lines that ask for something.
struct LastLines {
    const char *name;
    const char *level;
    const char *save;
    std::string keys;  // empty: the level's unattended run
    int quit;
    const char *lastLine;
    const char *lastLineSpeech;  // empty: unspoken
    double lastLineSeconds;      // the unspoken line's time
    int top, bottom;             // where the line stands (y of its text)
    const char *lastSpeechSaid;  // the output line starting the last speech ("": none told)
    const char *lastSpeech;
    std::vector<Instruction> instructions;
};

void PrintTo(const LastLines &c, std::ostream *out) { *out << c.name; }

class LastLinesRun : public app_test::SaveRunTest, public ::testing::WithParamInterface<LastLines> {};

// The level's last line stands on the screen, in its place and unreplaced there, at least its time
// (its speech's length; a line without speech its own time) before the statistics' first frame
// covers the screen, and the last speech has been spoken whole by then; a level whose ending the
// game script shows lets them end within its four seconds' bound. Each line that asks for
// something shows at least a second before the moment it asks for.
TEST_P(LastLinesRun, TheLastLinesStandTheirTimeBeforeTheStatisticsAndEachInstructionComesBeforeItsMoment)
{
    const LastLines &c = GetParam();
    const auto first = RunGame("--frames 100000 --frames-in-level 20");
    ASSERT_EQ(first.status, 0) << first.output;
    SetSaveText(c.save);
    const auto input = dir / "run.txt";
    std::ofstream(input) << (c.keys.empty() ? RunLines(c.level, c.quit) : c.keys) << c.quit << " quit\n";
    const auto r = RunGame("--frames 100000 --trace-texts --trace-board --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    const std::string won = std::string("GameScript: the level ") + c.level + " is won";
    const size_t wonAt = out.find(won);
    const size_t statistics = out.find(" the statistics screen shows\n", wonAt);
    ASSERT_NE(wonAt, std::string::npos) << out;
    ASSERT_NE(statistics, std::string::npos) << out;
    const std::vector<Shown> shown = TextsShown(out);
    const Shown *covering = FirstShownAfter(shown, statistics);
    ASSERT_NE(covering, nullptr) << out;
    const long covered = FrameAt(out, covering->at);
    ASSERT_GT(covered, 0) << out;

    // The last line: its last first showing before the statistics.
    const Shown *last = nullptr;
    for (const Shown &s : shown)
        if (s.at < covering->at && s.text.rfind(c.lastLine, 0) == 0)
            last = &s;
    ASSERT_NE(last, nullptr) << c.lastLine << "\n" << out;
    const double lineSeconds = *c.lastLineSpeech ? SpokenSeconds(c.lastLineSpeech) : c.lastLineSeconds;
    ASSERT_GT(lineSeconds, 0.0) << c.lastLineSpeech;
    const long lineFrame = FrameAt(out, last->at);
    // Whole frames of 20 ms: one frame's slack.
    EXPECT_GE(covered - lineFrame, long(lineSeconds * kFramesPerSecond) - 1)
        << last->text << " from frame " << lineFrame << ", the statistics at frame " << covered << "\n"
        << out;
    EXPECT_GE(last->y, c.top) << last->text;
    EXPECT_LE(last->y, c.bottom) << last->text;
    for (const Shown &s : shown) {
        if (s.at > last->at && s.at < covering->at && s.y == last->y) {
            EXPECT_EQ(s.text, last->text) << "in the last line's place before the statistics\n" << out;
        }
    }

    // The last speech before the ending, spoken whole before the statistics cover the screen.
    if (*c.lastSpeechSaid) {
        const size_t said = out.rfind(c.lastSpeechSaid, statistics);
        ASSERT_NE(said, std::string::npos) << c.lastSpeechSaid << "\n" << out;
        const double seconds = SpokenSeconds(c.lastSpeech);
        ASSERT_GT(seconds, 0.0) << c.lastSpeech;
        EXPECT_GE(covered - FrameAt(out, said), long(seconds * kFramesPerSecond) - 1)
            << c.lastSpeech << ", the statistics at frame " << covered << "\n"
            << out;
    }

    // The game script's own ending waits four seconds at most for the lines.
    if (out.find(std::string(c.level) + ": the statistics screen shows\n") == std::string::npos) {
        EXPECT_LE(covered - FrameAt(out, wonAt), 4 * kFramesPerSecond + 2) << out;
    }

    for (const Instruction &i : c.instructions) {
        SCOPED_TRACE(i.words);
        const size_t from = *i.after ? out.find(i.after) : 0;
        ASSERT_NE(from, std::string::npos) << i.after << "\n" << out;
        const Shown *asked = nullptr;
        for (const Shown &s : shown)
            if (s.at > from && s.text.rfind(i.words, 0) == 0) {
                asked = &s;
                break;
            }
        ASSERT_NE(asked, nullptr) << out;
        const size_t moment = out.find(i.moment, from);
        ASSERT_NE(moment, std::string::npos) << i.moment << "\n" << out;
        const long askedFrame = FrameAt(out, asked->at), momentFrame = FrameAt(out, moment);
        EXPECT_GE(momentFrame - askedFrame, kFramesPerSecond)
            << asked->text << " at frame " << askedFrame << ", " << i.moment << " at frame " << momentFrame << "\n"
            << out;
    }
}

// The robot level won as quickly as the machine gun can from where the robots come within reach:
// the board takes the gun at once and fires as they come, the last robot falling some 0.7 s after
// the warning, whose speech lasts 0.9 s (and leaves the rider's words on the robots no room).
const std::string kQuickRobots = "100 key UP down\n110 key UP up\n140 key LCONTROL down\n";

INSTANTIATE_TEST_SUITE_P(
    Levels, LastLinesRun,
    testing::Values(
        LastLines{"DEMO", "DEMO", "levels entered 1", "", 1050, "Here is how it went", "", 2.0, 120, 300,
                  "mission hook line 29 says 4729_29_001", "4729_29_001",
                  {{"Next: the marked gate ahead", "", "DEMO: the board passes gate 1 of 3"},
                   {"Gate 1 done", "", "DEMO: the board passes gate 2 of 3"},
                   {"Gate 2 done", "", "DEMO: the board passes gate 3 of 3"}}},
        LastLines{"ROBOTS", "ROBOTS", "levels entered 1; completed DEMO", "", 650, "Here they come", "740", 0, 360, 440,
                  "mission hook line 25 says 4729_25_001", "4729_25_001", {}},
        LastLines{"ROBOTSWonQuickly", "ROBOTS", "levels entered 1; completed DEMO", kQuickRobots, 600, "Here they come",
                  "740", 0, 360, 440, "", "", {}},
        LastLines{"CHASE", "CHASE", "levels entered 2; completed DEMO,ROBOTS", "", 1000, "Return skips my chatter", "721",
                  0, 0, 120, "CHASE: the rider says text 721", "721",
                  {{"Press Q (the stripe turns blue)", "", "Shield 10 s"}}},
        LastLines{"BOSS", "BOSS", "levels entered 3; completed DEMO,ROBOTS,CHASE", "", 1500, "Phase 3:", "", 3.0, 360,
                  440, "", "",
                  {{"Phase 1:", "", "BOSS: Geekdorf is hit, 2 health left"},
                   {"Phase 2:", "BOSS: boss phase 2", "BOSS: Geekdorf is hit, 0 health left"},
                   {"Phase 3:", "BOSS: boss phase 2", "BOSS: Geekdorf is hit, 2 health left"}}}),
    [](const testing::TestParamInfo<LastLines> &info) { return std::string(info.param.name); });

// Return pressed while the last lines of a quickly won robot level still go on (the rider speaks
// of the last robot): the statistics come at once, and the press does no more on them (their rows
// come in one by one: no Return brought them all out).
TEST_F(LevelLinesSaveRun, ReturnDuringTheLastLinesGoesOnToTheStatisticsAndDoesNoMore)
{
    const auto first = RunGame("--frames 100000 --frames-in-level 20");
    ASSERT_EQ(first.status, 0) << first.output;
    SetSaveText("levels entered 1; completed DEMO");
    const auto r = RunGame("--frames 100000 --trace-texts --trace-board" +
                           Input("return", kQuickRobots + "200 key RETURN down\n202 key RETURN up\n600 quit\n"));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    std::vector<size_t> at;
    ASSERT_NO_FATAL_FAILURE(FindInOrder(out,
                                        {"GameScript: the level ROBOTS is won",
                                         "GameScript: the last lines end before the level's ending\n",
                                         "GameScript: Return ends the last lines\n",
                                         "GameScript: the statistics screen shows\n"},
                                        &at));
    const size_t won = at[0], waits = at[1], ends = at[2], statistics = at[3];
    const std::vector<Shown> shown = TextsShown(out);
    const Shown *covering = FirstShownAfter(shown, statistics);
    ASSERT_NE(covering, nullptr) << out;
    EXPECT_LE(FrameAt(out, covering->at) - FrameAt(out, ends), 2) << out;
    // The rider's words on the last robot were cut short by the press.
    EXPECT_LT(FrameAt(out, ends) - FrameAt(out, won), long(SpokenSeconds("4729_25_001") * kFramesPerSecond)) << out;
    EXPECT_EQ(out.find("GameScript: OK brings every row of the statistics out at once"), std::string::npos) << out;
    EXPECT_NE(out.find("CStatScreen: time"), std::string::npos) << out;
}

// The time a level records is the time to its win: the result line and the statistics' time row
// say the same time whether or not Return cut the last lines after the win short, and that time is
// the level's clock from its start to the win, found here from the frames of the lines that start
// and stop it (the boss fight's three phases each from its start to the boss's fall, the falls
// between them standing the clock still). Return during the chase's rider lines, which the level's
// win waits for, took as much off its time as it cut from them.
struct LevelTime {
    const char *level;
    const char *save;
    int returnAt;  // a tick after the win, before the statistics (the level's loading is not counted)
    int quit;
    std::vector<std::pair<const char *, const char *>> clock;  // the lines that start and stop it
    double tolerance;                                          // seconds, a tick for each line told late
};

void PrintTo(const LevelTime &c, std::ostream *out) { *out << c.level; }

class LevelTimeRun : public app_test::SaveRunTest, public ::testing::WithParamInterface<LevelTime> {};

// The seconds of a statistics time row "MM:SS:HH"; -1 when it is no such time.
double RowSeconds(const std::string &row)
{
    int minutes = 0, seconds = 0, hundredths = 0;
    if (std::sscanf(row.c_str(), "%d:%d:%d", &minutes, &seconds, &hundredths) != 3)
        return -1;
    return minutes * 60.0 + seconds + hundredths / 100.0;
}

TEST_P(LevelTimeRun, TheTimeIsTheTimeToTheWinWhateverReturnDoesToTheLastLines)
{
    const LevelTime &c = GetParam();
    const auto first = RunGame("--frames 100000 --frames-in-level 20");
    ASSERT_EQ(first.status, 0) << first.output;
    SetSaveText(c.save);
    std::string result[2], row[2];
    long statistics[2] = {0, 0};
    for (int pressed = 0; pressed < 2; ++pressed) {
        SCOPED_TRACE(pressed ? "Return during the last lines" : "no Return");
        // The run's lines with the press among them, in the order of their ticks.
        std::vector<std::string> lines;
        std::istringstream run(RunLines(c.level, c.quit));
        for (std::string line; std::getline(run, line);)
            lines.push_back(line);
        if (pressed) {
            lines.push_back(std::to_string(c.returnAt) + " key RETURN down");
            lines.push_back(std::to_string(c.returnAt + 2) + " key RETURN up");
        }
        std::stable_sort(lines.begin(), lines.end(),
                         [](const std::string &a, const std::string &b) { return std::atoi(a.c_str()) < std::atoi(b.c_str()); });
        const auto input = dir / "run.txt";
        std::ofstream file(input);
        for (const std::string &line : lines)
            file << line << "\n";
        file << c.quit << " quit\n";
        file.close();
        const auto r = RunGame("--frames 100000 --trace-board --input " + input.string());
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string &out = r.output;
        const std::string said = std::string("level ") + c.level + ": won, time ";
        const size_t resultAt = out.find(said);
        const size_t rowAt = out.find("CStatScreen: time ", resultAt);
        ASSERT_NE(resultAt, std::string::npos) << out;
        ASSERT_NE(rowAt, std::string::npos) << out;
        result[pressed] = out.substr(resultAt, out.find('\n', resultAt) - resultAt);
        row[pressed] = out.substr(rowAt + 18, out.find(',', rowAt) - rowAt - 18);
        statistics[pressed] = FrameAt(out, out.rfind(" the statistics screen shows\n", rowAt));

        // The result line's seconds (one decimal) are the row's.
        const double seconds = std::atof(result[pressed].c_str() + said.size()), shown = RowSeconds(row[pressed]);
        ASSERT_GT(shown, 0.0) << row[pressed];
        EXPECT_NEAR(seconds, shown, 0.051) << result[pressed] << " / " << row[pressed];
        // The clock from its start to the win, in frames of 20 ms.
        long frames = 0;
        size_t from = 0;
        for (const auto &[start, stop] : c.clock) {
            const size_t started = out.find(start, from), stopped = out.find(stop, started);
            ASSERT_NE(started, std::string::npos) << start << "\n" << out;
            ASSERT_NE(stopped, std::string::npos) << stop << "\n" << out;
            frames += FrameAt(out, stopped) - FrameAt(out, started);
            from = stopped;
        }
        EXPECT_NEAR(shown, frames * 0.02, c.tolerance) << row[pressed] << ", the clock's frames " << frames;
    }
    // Return went on sooner, and changed nothing of the result.
    EXPECT_LT(statistics[1], statistics[0]);
    EXPECT_EQ(result[1], result[0]);
    EXPECT_EQ(row[1], row[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTimeRun,
    testing::Values(
        LevelTime{"DEMO", "levels entered 1", 500, 1450, {{"DEMO: the goal starts:", "DEMO: the goal is complete"}}, 0.05},
        LevelTime{"ROBOTS",
                  "levels entered 1; completed DEMO",
                  325,
                  1050,
                  {{"ROBOTS: the robots hunt", "ROBOTS: 2 robots destroyed, 0 left"}},
                  0.05},
        LevelTime{"CHASE",
                  "levels entered 2; completed DEMO,ROBOTS",
                  530,
                  1400,
                  {{"CHASE: the clock starts", "CHASE: the shielded board knocks Chaser off its loop"}},
                  0.05},
        LevelTime{"BOSS",
                  "levels entered 3; completed DEMO,ROBOTS,CHASE",
                  1100,
                  1900,
                  {{"BOSS: the fight begins", "BOSS: the boss's first death"},
                   {"BOSS: boss phase 2", "BOSS: Geekdorf is hit, 0 health left"},
                   {"BOSS: boss phase 3", "BOSS: the level is complete"}},
                  0.1}),
    [](const testing::TestParamInfo<LevelTime> &info) { return std::string(info.param.level); });

}  // namespace
