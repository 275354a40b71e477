// What the demo level's requesters do as the player answers them (Escape shows the game's series
// of 25; the input file answers each). "Save the game now?" answered OK, and the choice Save of
// "Would you like to save your progress before you go on?", write the save and say so on the
// screen; "Not now" and "Go on" write nothing. "Load the saved game? Progress since the last
// save will be lost." answered OK gives the lap up for the level the saved game comes to, its
// loading screen showing; Cancel leaves the lap to go on. A save that cannot be written, and a
// load with no save to load, say so, and the lap goes on.
#include "tests/app/game_data.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Escape comes once the first gate's subtitle, shown as the briefing goes, has had its time, so
// that a message the answers bring shows at once; a picture taken just before it marks the time
// the level's entry had saved by.
constexpr int kShotBefore = 160;
constexpr int kEscape = 170;
constexpr int kFirstAnswer = 173;
constexpr int kAnswered = kFirstAnswer + 3 * app_test::kRequesterSeries;

enum class Save {
    Written,         // the game's own, written as the level was entered
    SaysDemoIsDone,  // the same, telling DEMO complete
    FolderInPlace,   // a folder stands where the save belongs: no save is written or loaded
};

struct Case {
    const char *name;
    const char *language;  // the language setting; empty: the default (English)
    Save save;
    std::vector<std::string> keys;  // the answers of the first requesters (AnswerRequesters)
    int quitAt;
    int saves;  // the saves the answers ask for (one asked twice over with nothing between is one)
    std::vector<std::string> after;     // lines that follow the requesters, in this order
    std::vector<std::string> notAfter;  // lines that do not follow them
    std::vector<std::string> alsoAfter = {};  // lines that follow them in any order
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

const std::string kGone = "DEMO: the requesters have gone";
const std::string kAskedSave = "DEMO: the player asks to save the game";
const std::string kAskedLoad = "DEMO: the player asks to load the saved game";
const std::string kFade = "DEMO: the screen fades out";
std::string Shows(const std::string &text) { return "the screen shows \"" + text + "\""; }

class RequesterAnswersRun : public app_test::SaveRunTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RequesterAnswersRun, TheButtonsDoWhatTheySay)
{
    const Case &c = GetParam();
    if (c.save == Save::SaysDemoIsDone) {
        ASSERT_EQ(RunGame("--frames 100000 --frames-in-level 20").status, 0);
        SetSaveText("levels entered 1; completed DEMO");
    }
    if (c.save == Save::FolderInPlace)
        std::filesystem::create_directories(SavePath());
    if (*c.language) {
        std::filesystem::create_directories(dir / "config" / "brontavax");
        std::ofstream(dir / "config" / "brontavax" / "HKEY_LOCAL_MACHINE.reg")
            << "[Software\\QEL\\Autorun\\4729PCG]\n\"CurrentLanguage\"=\"" << c.language << "\"\n";
    }
    const auto before = dir / "before.png";
    const auto input = dir / "input.txt";
    std::ofstream(input) << app_test::kEndBriefing << kShotBefore << " shot " << before.string() << "\n"
                         << kEscape << " key ESCAPE down\n"
                         << kEscape + 1 << " key ESCAPE up\n"
                         << app_test::AnswerRequesters(kFirstAnswer, c.keys) << c.quitAt << " quit\n";
    const auto r = RunGame("--level DEMO --frames 100000 --trace-texts --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const size_t gone = r.output.find(kGone);
    ASSERT_NE(gone, std::string::npos) << r.output;
    const std::string after = r.output.substr(gone);
    app_test::ExpectLinesInOrder(after, c.after);
    for (const std::string &line : c.notAfter)
        EXPECT_EQ(after.find(line), std::string::npos) << line << "\n" << r.output;
    for (const std::string &line : c.alsoAfter)
        EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_EQ(testing_support::CountOccurrences(after, kAskedSave), c.saves) << r.output;

    // The save's file: written after the picture taken before Escape only when the answers asked
    // for it, and holding the progress.
    if (c.save == Save::Written) {
        ASSERT_TRUE(std::filesystem::exists(before)) << r.output;
        const auto saved = std::filesystem::last_write_time(SavePath());
        EXPECT_EQ(saved > std::filesystem::last_write_time(before), c.saves > 0) << r.output;
        EXPECT_EQ(SaveText(), "levels entered 1");
    }
}

const std::vector<std::string> kSaveNow = {"RETURN", "BACK", "RETURN", "DOWN RETURN"};
const std::vector<std::string> kSaveBeforeGoingOn = {"BACK", "BACK", "RETURN", "RETURN"};
const std::vector<std::string> kSaveTwice = {"RETURN", "BACK", "RETURN", "RETURN"};
const std::vector<std::string> kLoad = {"BACK", "RETURN", "RETURN", "DOWN RETURN"};
const std::vector<std::string> kSaveAndLoad = {"RETURN", "RETURN", "RETURN", "DOWN RETURN"};

INSTANTIATE_TEST_SUITE_P(
    Answers, RequesterAnswersRun,
    testing::Values(
        // The screen fades as the requesters go, and the save is written meanwhile.
        Case{"SaveNowOk", "", Save::Written, kSaveNow, kAnswered + 40, 1,
             {kFade, kAskedSave, "GameScript: saved: levels entered 1", Shows("The game was saved.")},
             {kAskedLoad}},
        Case{"NotNowAndGoOn", "", Save::Written, app_test::kAskingNothing, kAnswered + 40, 0,
             {kFade},
             {kAskedLoad, "GameScript: saved", Shows("The game was saved.")}},
        Case{"SaveBeforeGoingOnDeutsch", "Deutsch", Save::Written, kSaveBeforeGoingOn, kAnswered + 40, 1,
             {kFade, kAskedSave, "GameScript: saved: levels entered 1", Shows("Das Spiel wurde gespeichert.")},
             {kAskedLoad}},
        // Asked twice with nothing between: one save.
        Case{"SaveNowAndBeforeGoingOn", "", Save::Written, kSaveTwice, kAnswered + 40, 1,
             {kFade, kAskedSave, "GameScript: saved: levels entered 1", Shows("The game was saved.")},
             {kAskedLoad}},
        // The saved game says DEMO is complete: it goes on at ROBOTS, whose loading screen shows.
        Case{"LoadOk", "", Save::SaysDemoIsDone, kLoad, kAnswered + 120, 0,
             {kAskedLoad, "GameScript: the save says these levels are complete: DEMO",
              "DEMO: the saved game is loaded: it goes on at the level ROBOTS", "DEMO: the play stands still",
              "GameScript: asking for the level ROBOTS", Shows("The robot yard"), "GameScript: entered the level ROBOTS"},
             {kFade}},
        Case{"LoadOkDeutsch", "Deutsch", Save::SaysDemoIsDone, kLoad, kAnswered + 120, 0,
             {kAskedLoad, "GameScript: asking for the level ROBOTS", Shows("Der Roboterhof"),
              "GameScript: entered the level ROBOTS"},
             {kFade}},
        Case{"LoadCancel", "", Save::SaysDemoIsDone, app_test::kAskingNothing, kAnswered + 40, 0,
             {kFade},
             {kAskedLoad, "GameScript: asking for the level"}},
        // Nothing can be written or loaded: both say so, one message after the other, and the lap
        // goes on after the fade.
        Case{"SaveAndLoadWithNoSave", "", Save::FolderInPlace, kSaveAndLoad, kAnswered + 240, 1,
             {kAskedSave, "GameScript: the save was not written", kAskedLoad,
              "DEMO: the saved game was not loaded: there is none; the play goes on", kFade,
              Shows("No saved game was found.")},
             {"GameScript: asking for the level", "GameScript: saved"},
             {Shows("The game could not be saved.")}}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A load asked for gives the level up: Escape shows no more requesters while the level goes. The
// first load leaves the level the game started on at once; the level it loaded (the demo again:
// the save calls nothing complete) fades out before the next load, and Escape pressed then is
// answered by nothing.
class RequesterLoadRun : public app_test::SaveRunTest {};

TEST_F(RequesterLoadRun, EscapeShowsNothingWhileALoadTakesTheLevelAway)
{
    const std::vector<std::string> load = {"BACK", "RETURN", "RETURN", "DOWN RETURN"};
    const auto input = dir / "input.txt";
    std::ofstream(input) << app_test::kEndBriefing << kEscape << " key ESCAPE down\n"
                         << kEscape + 1 << " key ESCAPE up\n"
                         << app_test::AnswerRequesters(kFirstAnswer, load) << "600 key E down\n601 key E up\n"
                         << "700 key ESCAPE down\n701 key ESCAPE up\n"
                         << app_test::AnswerRequesters(703, load) << "780 key ESCAPE down\n781 key ESCAPE up\n"
                         << "900 quit\n";
    const auto r = RunGame("--level DEMO --frames 100000 --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const std::string again = "DEMO: the saved game is loaded: it goes on at the level DEMO";
    app_test::ExpectLinesInOrder(r.output, {kGone, kAskedLoad, again, "GameScript: entered the level DEMO", kGone,
                                            kAskedLoad, again, "GameScript: entered the level DEMO"});
    EXPECT_EQ(testing_support::CountOccurrences(r.output, "DEMO: Escape shows the game's requesters"), 2) << r.output;
}

}  // namespace
