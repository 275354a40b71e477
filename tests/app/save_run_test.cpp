// The save file through the game's real start-up: the demo's game script loads its progress
// when the first level is entered and saves it back, so a save written by one run is read by
// the next. The save folder is a scratch folder's, through XDG_DATA_HOME.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

class SaveRun : public app_test::SaveRunTest {
protected:
    // A short run: the level is left after 20 frames.
    testing_support::CommandResult ShortRun() { return RunGame("--frames 100000 --frames-in-level 20"); }

    // The requester's green (35, 215, 0) on black, as the player sees the message.
    static int MessagePixels(const gfx::Image &image)
    {
        int count = 0;
        for (uint32_t pixel : image.pixels) {
            const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
            count += g > 110 && r < 60 && b < 50 ? 1 : 0;
        }
        return count;
    }

    static int BlackPixels(const gfx::Image &image)
    {
        int count = 0;
        for (uint32_t pixel : image.pixels)
            count += (pixel & 0xFFFFFF) == 0 ? 1 : 0;
        return count;
    }

    // The output's line that starts with the text, without its end; empty when there is none.
    static std::string LineStarting(const std::string &output, const std::string &start)
    {
        const size_t at = output.rfind("\n" + start);
        return at == std::string::npos ? std::string() : output.substr(at + 1, output.find('\n', at + 1) - at - 1);
    }
};

TEST_F(SaveRun, ASaveWrittenByOneRunIsReadByTheNext)
{
    const auto first = ShortRun();
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(first.output.find("script error"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("GameScript: there is no save of this version to load"), std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("GameScript: saved: levels entered 1\n"), std::string::npos) << first.output;
    const std::string file = SaveFile();
    ASSERT_EQ(file.size(), 12328u);
    EXPECT_EQ(file.substr(0, 17), std::string("levels entered 1\0", 17));

    const auto second = ShortRun();
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("GameScript: the save says 1 levels were entered before"), std::string::npos)
        << second.output;
    EXPECT_NE(second.output.find("GameScript: saved: levels entered 2\n"), std::string::npos) << second.output;
    EXPECT_EQ(SaveFile().substr(0, 17), std::string("levels entered 2\0", 17));
}

TEST_F(SaveRun, ASaveThatCannotBeWrittenIsReportedAndTheGameGoesOn)
{
    // A folder where the save file should be: nothing can replace it.
    std::filesystem::create_directories(SavePath());
    const auto r = ShortRun();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("GameScript: the save was not written"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: "), std::string::npos) << r.output;
}

// A save that cannot be written is told, on screen and on the standard error, and changes
// nothing else: the robot level's unattended run, which saves as the level is entered, plays the
// same input to the same time, score and frame count whatever stands where its save belongs.
// The notice is up over the level while the board waits for its first push.
TEST_F(SaveRun, ASaveThatCannotBeWrittenChangesNothingOfThePlay)
{
    const auto shot = dir / "told.png";
    const auto input = dir / "robots.txt";
    {
        std::ifstream in(testing_support::SourcePath("content/runs/ROBOTS.input"));
        std::ofstream out(input);
        out << "60 shot " << shot.string() << "\n" << in.rdbuf();
    }
    const std::string notSaved = "CDiskErrorHandler: the player is told: The game could not be saved. ";
    const struct {
        const char *name;
        std::function<void()> place;  // what stands where the save belongs
        const char *told;             // after notSaved; null when the save is written
    } cases[] = {
        {"a save folder the game writes in", [] {}, nullptr},
        {"a folder where the save belongs", [this] { std::filesystem::create_directories(SavePath()); },
         "A folder stands where the saved game belongs."},
        {"a file where the save folder belongs",
         [this] {
             std::filesystem::create_directories(SavePath().parent_path().parent_path());
             std::ofstream(SavePath().parent_path()) << "the player's";
         },
         "No folder for the saved game could be found or made."},
    };
    std::string result, frames;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "share");
        std::filesystem::remove(shot);
        c.place();
        const auto r = RunGame("--level ROBOTS --frames 30000 --input " + input.string() + " --screenshot " +
                               (dir / "last.png").string());
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string line = LineStarting(r.output, "level ROBOTS: ");
        const std::string shown = LineStarting(r.output, "brontavax: the last frame is in ");
        ASSERT_NE(line.find("won, time "), std::string::npos) << r.output;
        ASSERT_NE(shown.find(" frames after the first level was entered"), std::string::npos) << r.output;
        if (!c.told) {
            EXPECT_NE(r.output.find("GameScript: saved: levels entered 1\n"), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("CDiskErrorHandler"), std::string::npos) << r.output;
            result = line;
            frames = shown;
            continue;
        }
        EXPECT_EQ(line, result);
        EXPECT_EQ(shown, frames);
        EXPECT_NE(r.output.find("GameScript: the save was not written"), std::string::npos) << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, "CDiskErrorHandler: the player is told: "), 1)
            << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, notSaved + c.told + "\n"), 1) << r.output;
        // The message over the level, which is drawn around it.
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
        EXPECT_GT(MessagePixels(image), 150);
        EXPECT_LT(BlackPixels(image), int(image.pixels.size()) / 2);
    }
}

// Both messages of the demo level, as the player sees them: the notice of a save that cannot be
// written is drawn over the running level (the level shows around it), while the requester that
// Escape opens clears its frames to its black background: nothing of the level shows beside its
// texts, above them (the top tenth) or in its side margins (15 % of the width each).
TEST_F(SaveRun, TheFailedSavesNoticeDrawsOverTheGameAndTheRequesterOverItsBackground)
{
    std::filesystem::create_directories(SavePath());
    const auto told = dir / "told.png";
    const auto asking = dir / "asking.png";
    const auto input = dir / "input.txt";
    std::ofstream(input) << app_test::kEndBriefing << "18 shot " << told.string()
                         << "\n20 key ESCAPE down\n21 key ESCAPE up\n60 shot " << asking.string() << "\n"
                         << app_test::AnswerEveryRequester(100) << "200 quit\n";
    const auto r = RunGame("--frames 100000 --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find("CDiskErrorHandler: the player is told: The game could not be saved. "), std::string::npos)
        << r.output;
    ASSERT_NE(r.output.find("DEMO: the requesters have gone"), std::string::npos) << r.output;

    gfx::Image notice, requester;
    ASSERT_TRUE(gfx::ReadPng(told.string(), &notice)) << r.output;
    ASSERT_TRUE(gfx::ReadPng(asking.string(), &requester)) << r.output;
    EXPECT_GT(MessagePixels(notice), 150);
    EXPECT_LT(BlackPixels(notice), int(notice.pixels.size()) / 2) << "the level does not show around the notice";

    EXPECT_GT(MessagePixels(requester), 150) << "the requester's texts are missing";
    const uint32_t W = requester.width, H = requester.height;
    const uint32_t top = H * 10 / 100, margin = W * 15 / 100;
    int lit = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            // A few pixels off the box, for the glyphs' filtered edges.
            const bool away = y + 2 < top || x + 4 < margin || x >= W - margin + 4;
            lit += away && (requester.At(x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
        }
    EXPECT_EQ(lit, 0) << "pixels off the requester's texts that are not its black background";
}

// A save that cannot be loaded (damaged, or another version's) is told in a message that stands
// three seconds before the level, and changes nothing of the play: the robot level's unattended
// run plays the same input to the same time, score and frame count as from a save that loads.
// The message's frames are none of the input file's ticks (its lines used to play those 150
// frames early: a run of 3.4 s instead of 6.3 s). A scripted key still answers a requester that
// asks: after the message, Escape shows the demo level's requesters and Return answers each.
TEST_F(SaveRun, ASaveThatCannotBeLoadedChangesNothingOfThePlay)
{
    ASSERT_EQ(ShortRun().status, 0);
    const std::string ours = SaveFile();
    ASSERT_EQ(ours.size(), 12328u);
    std::string damaged = ours, otherVersion = ours;
    damaged.replace(0, 8, std::string("\x7F\x01XX\xFF\x10\x20Z", 8));
    otherVersion.replace(12289, 10, std::string("0.0-older\0", 10));
    const struct {
        const char *name;
        std::string bytes;
        const char *told;  // null: the save loads
    } cases[] = {
        {"a save that loads", ours, nullptr},
        {"a damaged save", damaged, "The saved game is damaged."},
        {"a save of another version", otherVersion, "The saved game is from another version of the game."},
        {"a save cut short", ours.substr(0, 100), "The saved game is damaged."},
    };
    const std::string told = "CDiskErrorHandler: the player is told: ";
    std::string result, frames;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(SavePath().parent_path());
        std::filesystem::create_directories(SavePath().parent_path());
        std::ofstream(SavePath(), std::ios::binary) << c.bytes;
        const auto r = RunGame("--level ROBOTS --frames 30000 --input " +
                               testing_support::SourcePath("content/runs/ROBOTS.input").string() + " --screenshot " +
                               (dir / "last.png").string());
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string line = LineStarting(r.output, "level ROBOTS: ");
        const std::string shown = LineStarting(r.output, "brontavax: the last frame is in ");
        ASSERT_NE(line.find("won, time "), std::string::npos) << r.output;
        ASSERT_NE(shown.find(" frames after the first level was entered"), std::string::npos) << r.output;
        if (!c.told) {
            EXPECT_EQ(r.output.find(told), std::string::npos) << r.output;
            result = line;
            frames = shown;
            continue;
        }
        EXPECT_EQ(testing_support::CountOccurrences(r.output, told + c.told + "\n"), 1) << r.output;
        EXPECT_EQ(line, result);
        EXPECT_EQ(shown, frames);
    }

    // The requesters after the message: the demo level's, answered from the input file.
    std::filesystem::remove_all(SavePath().parent_path());
    std::filesystem::create_directories(SavePath().parent_path());
    std::ofstream(SavePath(), std::ios::binary) << damaged;
    const auto input = dir / "asked.txt";
    std::ofstream(input) << app_test::kEndBriefing << "10 key ESCAPE down\n12 key ESCAPE up\n"
                         << app_test::AnswerEveryRequester(14) << "100 quit\n";
    const auto r = RunGame("--frames 100000 --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    app_test::ExpectLinesInOrder(r.output, {told + "The saved game is damaged.\n", "DEMO: the briefing ends\n",
                                            "DEMO: Escape shows the game's requesters", "DEMO: the requesters have gone"});
}

// A save the game cannot use is never written over: the run says what is wrong once (a message
// on screen for three seconds and a line on the standard error), starts afresh, and its first
// save renames the old file beside itself before writing its own, in the user's mode. The next
// run loads the new save without a word.
TEST_F(SaveRun, ASaveTheGameCannotUseIsToldOnceKeptAsideAndTheGameStartsAfresh)
{
    std::string random(100, '\0');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char(i * 37 + 11);
    bool unreadableTestable = false;
    const std::string wrapper = app_test::ModeBindingWrapper(dir, &unreadableTestable);
    const struct {
        const char *name;
        bool fromAnotherVersion;  // else the bytes below
        std::string bytes;
        mode_t mode;
        const char *said;
        const char *suffix;
    } cases[] = {
        {"cut short", false, random, 0644, "is damaged (it is 100 bytes long, a save is 12328)", "damaged"},
        {"another version", true, "", 0644, "was written by another version of the game (\"0.0-older\"; this is ",
         "other-version"},
        {"mode 000", false, "", 0, "cannot be read (Permission denied)", "unreadable"},
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The first save this version writes, for the versions' and the mode's cases.
    ASSERT_EQ(ShortRun().status, 0);
    const std::string ours = SaveFile();
    ASSERT_EQ(ours.size(), 12328u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode == 0 && !unreadableTestable) {
            std::printf("skipped: a save made unreadable by its mode (no way to shut the superuser out)\n");
            continue;
        }
        std::filesystem::remove_all(SavePath().parent_path());
        std::filesystem::create_directories(SavePath().parent_path());
        std::string bytes = c.bytes;
        if (c.fromAnotherVersion) {
            bytes = ours;
            bytes.replace(12289, 10, std::string("0.0-older\0", 10));
        } else if (bytes.empty()) {
            bytes = ours;
        }
        std::ofstream(SavePath(), std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(SavePath().c_str(), c.mode), 0);
        const auto input = dir / "shot.txt";
        const auto shot = dir / "message.png";
        std::filesystem::remove(shot);
        // The game tells it as it starts, before its first tick: at time 0 of the input file.
        std::ofstream(input) << "0 shot " << shot.string() << "\n";
        const auto r = app_test::RunGameHeadless(
            dir, app_test::DemoData(), "--frames 100000 --frames-in-level 20 --input " + input.string(), 400,
            "XDG_DATA_HOME=" + (dir / "share").string() + (c.mode == 0 ? " " + wrapper : std::string()));
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string said = "CSaveGameManager: the save " + SavePath().string() + " " + c.said;
        const size_t told = r.output.find(said);
        EXPECT_NE(told, std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("CSaveGameManager: the save " + SavePath().string() + " ", told + 1), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("GameScript: there is no save of this version to load"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("GameScript: saved: levels entered 1\n"), std::string::npos) << r.output;

        // The player saw the message over a black screen, where the game starts with its
        // loading picture.
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
        EXPECT_GT(MessagePixels(image), 150);
        EXPECT_GT(BlackPixels(image), int(image.pixels.size()) * 9 / 10);

        const std::filesystem::path kept = SavePath().string() + "." + c.suffix;
        ASSERT_TRUE(std::filesystem::exists(kept)) << r.output;
        ::chmod(kept.c_str(), 0600);
        std::ifstream keptFile(kept, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptFile), {}), bytes);
        EXPECT_EQ(SaveText(), "levels entered 1");
        struct stat info;
        ASSERT_EQ(::stat(SavePath().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);

        const auto next = ShortRun();
        ASSERT_EQ(next.status, 0) << next.output;
        EXPECT_EQ(next.output.find("CSaveGameManager"), std::string::npos) << next.output;
        EXPECT_NE(next.output.find("GameScript: the save says 1 levels were entered before"), std::string::npos)
            << next.output;
    }
}

}  // namespace
