#include "game/flow/save_game_manager.h"

#include "framework/runtime/runtime_configuration.h"
#include "game/flow/disk_error_handler.h"
#include "game/flow/requester.h"
#include "game/flow/save_game_data.h"
#include "game/objects/gameplay_services.h"
#include "host/os/clock.h"
#include "tests/support/debug_capture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

std::string ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path &path, const std::string &bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The save file's bytes for the version and text.
std::string SaveFileOf(const std::string &version, const std::string &text)
{
    SaveGameImage image;
    SaveImageReset(image, version);
    EXPECT_TRUE(SaveImageSetText(image, text));
    return std::string(reinterpret_cast<const char *>(image.bytes), kSaveImageSize);
}

// The save manager and data of a game of version "1.2" whose documents folder is a scratch
// folder's "data/brontavax".
class SaveGameManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *const previous = std::getenv("XDG_DATA_HOME");
        m_hadDataHome = previous != nullptr;
        m_dataHome = previous ? previous : "";
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        CRuntimeConfiguration::Create()->SetVersionString("1.2");
        data = CSaveGameData::Create();
        manager = CSaveGameManager::Create();
        path = dir / "data" / "brontavax" / "TovrandelBrontavax.sav";
    }
    void TearDown() override
    {
        CSaveGameManager::DestroyInstance();
        CSaveGameData::DestroyInstance();
        CRuntimeConfiguration::DestroyInstance();
        if (m_hadDataHome)
            setenv("XDG_DATA_HOME", m_dataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // Two polls: the first starts the save, the second writes it.
    uint32_t Save(const std::string &text)
    {
        data->SetScriptString(text);
        EXPECT_EQ(manager->PollSave(false), kSavePollInProgress);
        return manager->PollSave(false);
    }

    // Runs the body in a child process; the child's exit status, or 128 + the signal that
    // ended it.
    template <class Body>
    static int InChild(Body body)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            const struct rlimit noCore = {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    // Files in the save folder besides the save itself, by name.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path.parent_path()))
            if (entry.path().filename() != kSaveFileName)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Whether the folder's file system makes files without a name (O_TMPFILE).
    static bool MakesUnnamedFiles(const std::filesystem::path &folder)
    {
        const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
        if (descriptor < 0)
            return false;
        ::close(descriptor);
        return true;
    }

    ScratchDir dir;
    CSaveGameData *data = nullptr;
    CSaveGameManager *manager = nullptr;
    std::filesystem::path path;

private:
    bool m_hadDataHome = false;
    std::string m_dataHome;
};

TEST_F(SaveGameManagerTest, TheSaveFileIsInBrontavaxUnderTheDataHome) { EXPECT_EQ(manager->GetSavePath(), path); }

TEST_F(SaveGameManagerTest, ASaveTakesTwoPollsAndWritesTheWholeImage)
{
    ASSERT_TRUE(SaveImageSetText(data->GetImage(), "abcdef"));
    EXPECT_FALSE(std::filesystem::exists(path.parent_path())) << "made before any save";
    EXPECT_EQ(Save("ab"), kSavePollDone);
    const std::string file = ReadAll(path);
    ASSERT_EQ(file.size(), kSaveImageSize);
    EXPECT_EQ(std::memcmp(file.data(), data->GetImage().bytes, kSaveImageSize), 0);
    EXPECT_EQ(file.substr(0, 7), std::string("ab\0def\0", 7));
    EXPECT_EQ(file.substr(kSaveVersionOffset, 4), std::string("1.2\0", 4));
    EXPECT_TRUE(Leftovers().empty());
    // And over again.
    EXPECT_EQ(Save("second"), kSavePollDone);
    EXPECT_EQ(ReadAll(path).substr(0, 7), std::string("second\0", 7));
}

TEST_F(SaveGameManagerTest, WithNoFileALoadFailsAtOnceAndNoSaveExists)
{
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    EXPECT_FALSE(manager->SaveGameExists());
    EXPECT_EQ(manager->PollBootupCheck(), 1u);
}

TEST_F(SaveGameManagerTest, ASaveOfTheSameVersionLoadsAtTheFirstPoll)
{
    std::string file = SaveFileOf("1.2", "level 4");
    file[kSaveVersionOffset - 1] = 'X';  // a leftover byte travels with the image
    WriteAll(path, file);
    EXPECT_TRUE(manager->SaveGameExists());
    EXPECT_EQ(manager->PollLoad(), kSavePollDone);
    EXPECT_EQ(std::memcmp(data->GetImage().bytes, file.data(), kSaveImageSize), 0);
    EXPECT_EQ(data->GetScriptString(), "level 4");
}

TEST_F(SaveGameManagerTest, AFileOfAnotherVersionIsRefusedUntilThisVersionSaves)
{
    WriteAll(path, SaveFileOf("1.1", "old game"));
    data->SetScriptString("current");
    EXPECT_EQ(manager->PollLoad(), kSavePollInProgress);
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    EXPECT_EQ(data->GetScriptString(), "current");
    // Even a good file put there behind the manager's back is not read while refused.
    WriteAll(path, SaveFileOf("1.2", "sneaked in"));
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    EXPECT_EQ(Save("saved now"), kSavePollDone);
    data->SetScriptString("changed");
    EXPECT_EQ(manager->PollLoad(), kSavePollDone);
    EXPECT_EQ(data->GetScriptString(), "saved now");
}

// A save that cannot be read is no refusal for the run: it is told once, and every load reads it
// again, so that the file is taken as soon as it can be read.
TEST_F(SaveGameManagerTest, ASaveThatCannotBeReadIsToldOnceAndReadAgainAtEachLoad)
{
    // A link to itself: no one, not even the superuser, reads through it.
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(path.filename(), path);
    data->SetScriptString("current");
    test_support::DebugCapture debug;
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    const std::string said = debug.Get();
    const size_t told = said.find(path.string() + " cannot be read (");
    EXPECT_NE(told, std::string::npos) << said;
    EXPECT_EQ(said.find(" cannot be read (", said.find(" cannot be read (") + 1), std::string::npos) << said;
    EXPECT_EQ(data->GetScriptString(), "current");

    std::filesystem::remove(path);
    WriteAll(path, SaveFileOf("1.2", "readable now"));
    EXPECT_EQ(manager->PollLoad(), kSavePollDone);
    EXPECT_EQ(data->GetScriptString(), "readable now");
}

TEST_F(SaveGameManagerTest, AnEmptyFileIsRefused)
{
    WriteAll(path, "");
    EXPECT_EQ(manager->PollLoad(), kSavePollInProgress);
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    EXPECT_EQ(data->GetScriptString(), "");
}

TEST_F(SaveGameManagerTest, AFolderInThePlaceOfTheFileFailsBothWays)
{
    std::filesystem::create_directories(path);
    EXPECT_EQ(Save("text"), kSavePollFailed);
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    EXPECT_FALSE(manager->SaveGameExists());
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(SaveGameManagerTest, ASaveKilledWhileWritingLeavesThePreviousSaveIntact)
{
    ASSERT_EQ(Save("the previous save"), kSavePollDone);
    const std::string before = ReadAll(path);
    // The child may write 4 KiB of a file: its save dies of SIGXFSZ half-way through.
    const int ended = InChild([this] {
        const struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return int(Save(std::string(6000, 'n')));
    });
    EXPECT_EQ(ended, 128 + SIGXFSZ);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(manager->PollLoad(), kSavePollDone);
    EXPECT_EQ(data->GetScriptString(), "the previous save");
    // Where the file system makes files without a name, the unfinished save leaves nothing;
    // elsewhere its file stays, named beside the save. The next save removes nothing the game
    // did not make: whatever is there stays.
    const std::vector<std::string> unfinished = Leftovers();
    EXPECT_EQ(unfinished.size(), MakesUnnamedFiles(path.parent_path()) ? 0u : 1u);
    WriteAll(path.parent_path() / "notes.txt", "mine");
    const std::vector<std::string> beforeNextSave = Leftovers();
    EXPECT_EQ(Save("the next save"), kSavePollDone);
    EXPECT_EQ(Leftovers(), beforeNextSave);
}

// Files of the player's named like the save, with a dot and six characters as an unfinished save
// of the game was once named among them, stay through every save.
TEST_F(SaveGameManagerTest, ASaveRemovesNoFileOfThePlayers)
{
    const std::vector<std::string> names = {"TovrandelBrontavax.sav.backup", "TovrandelBrontavax.sav.notes1",
                                            "TovrandelBrontavax.sav.a1B2c3", "TovrandelBrontavax.sav.",
                                            "TovrandelBrontavax.savings",    "notes.txt"};
    for (const std::string &name : names)
        WriteAll(path.parent_path() / name, "the player's " + name);
    for (const char *text : {"first", "second"})
        EXPECT_EQ(Save(text), kSavePollDone);
    for (const std::string &name : names)
        EXPECT_EQ(ReadAll(path.parent_path() / name), "the player's " + name);
    EXPECT_EQ(Leftovers().size(), names.size());
}

TEST_F(SaveGameManagerTest, AFailingWriteIsReportedAndLeavesThePreviousSaveIntact)
{
    ASSERT_EQ(Save("the previous save"), kSavePollDone);
    const std::string before = ReadAll(path);
    // The write fails with EFBIG half-way through instead of ending the child.
    const int result = InChild([this] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return int(Save(std::string(6000, 'n')));
    });
    EXPECT_EQ(result, int(kSavePollFailed));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(manager->PollLoad(), kSavePollDone);
    EXPECT_EQ(data->GetScriptString(), "the previous save");
}

TEST_F(SaveGameManagerTest, TheDataReportsThePollsResults)
{
    EXPECT_FALSE(data->PollReturnedError());
    EXPECT_TRUE(data->PollLoad());  // no file
    EXPECT_TRUE(data->PollReturnedError());
    EXPECT_FALSE(data->PollSave(true));
    EXPECT_FALSE(data->PollReturnedError());
    EXPECT_TRUE(data->PollSave(true));
    EXPECT_FALSE(data->PollReturnedError());
    EXPECT_TRUE(data->SaveGameExistsOnCard());
    EXPECT_TRUE(data->PollBootupCheck());
    EXPECT_FALSE(data->PollReturnedError());
}

// The manager's requester is there from the start and stays down through saves and loads of
// every outcome.
TEST_F(SaveGameManagerTest, ItsRequesterStaysDownThroughEveryPoll)
{
    const CRequester &requester = manager->GetRequester();
    EXPECT_FALSE(requester.IsOpen());
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);  // no file
    EXPECT_EQ(Save("saved"), kSavePollDone);
    EXPECT_EQ(manager->PollLoad(), kSavePollDone);
    WriteAll(path, SaveFileOf("9.9", "foreign"));
    EXPECT_EQ(manager->PollLoad(), kSavePollInProgress);
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    EXPECT_TRUE(manager->SaveGameExists());
    EXPECT_FALSE(requester.IsOpen());
    EXPECT_EQ(requester.GetFramesRun(), 0u);
    EXPECT_EQ(requester.GetInputFocus(), -1);
}

// Files the game cannot use, as a player's save folder might hold them.
struct UnusableSave {
    const char *name;
    std::string bytes;
    uint32_t firstPoll;  // what the first load poll answers
    const char *said;    // in the debug stream's line
    const char *suffix;  // the file is kept under
    mode_t mode = 0400;
};

std::vector<UnusableSave> UnusableSaves()
{
    std::string random(kSaveImageSize, '\0');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char((i * 2654435761u) >> 13);
    const std::string good = SaveFileOf("1.2", "levels entered 3");
    std::string noEnd = SaveFileOf("1.1", "x");
    noEnd.replace(0, kSaveTextField, kSaveTextField, 'x');
    std::vector<UnusableSave> saves = {
        {"empty", "", kSavePollInProgress, "is damaged (it is 0 bytes long, a save is 12328)", "damaged"},
        {"cut short", good.substr(0, 100), kSavePollInProgress, "is damaged (it is 100 bytes long", "damaged"},
        {"random bytes", random, kSavePollInProgress, "is damaged (its version", "damaged"},
        {"longer than a save", random + "tail", kSavePollInProgress, "is damaged (it is longer than the 12328",
         "damaged"},
        {"a save with bytes added", good + "tail", kSavePollInProgress, "is damaged (it is longer than the 12328",
         "damaged"},
        {"a save cut after its version", good.substr(0, kSaveVersionOffset + 8), kSavePollInProgress,
         "is damaged (it is 12297 bytes long, a save is 12328)", "damaged"},
        {"a save text without an end", noEnd, kSavePollInProgress, "is damaged (its save text does not end", "damaged"},
        {"another version", SaveFileOf("0.9", "levels entered 7"), kSavePollInProgress,
         "was written by another version of the game (\"0.9\"; this is \"1.2\")", "other-version"},
    };
    // The superuser reads whatever the mode says.
    if (::geteuid() != 0)
        saves.push_back({"mode 000", good, kSavePollFailed, "cannot be read (Permission denied)", "unreadable", 0});
    return saves;
}

// A save the game cannot use is told once, survives the load untouched, and is renamed aside by
// the next save, which then writes the game's own file in the user's mode.
TEST_F(SaveGameManagerTest, ASaveThatCannotBeUsedIsToldOnceAndKeptAsideByTheNextSave)
{
    OsManualClock clock;
    OsClockSource *const previous = OsSetClockSource(&clock);
    int frames = 0;
    GetGameplayServices().requesterFrame = [&] {
        ++frames;
        clock.AdvanceMilliseconds(20);
        return frames < 1000;
    };
    CDiskErrorHandler::StartUp();
    const mode_t previousMask = ::umask(022);
    for (const UnusableSave &c : UnusableSaves()) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path.parent_path());
        WriteAll(path, c.bytes);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        CSaveGameManager::DestroyInstance();
        manager = CSaveGameManager::Create();
        data->SetScriptString("fresh");
        test_support::DebugCapture debug;
        frames = 0;
        EXPECT_EQ(manager->PollLoad(), c.firstPoll);
        EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
        EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
        EXPECT_EQ(data->GetScriptString(), "fresh");
        // One line, one message on screen for three seconds, whatever the polls after.
        const std::string said = debug.Get();
        EXPECT_NE(said.find(path.string() + " " + c.said), std::string::npos) << said;
        EXPECT_NE(said.find("the game starts afresh, and its next save keeps that file beside it as "
                            "TovrandelBrontavax.sav." +
                            std::string(c.suffix)),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("CSaveGameManager", said.find("CSaveGameManager") + 1), std::string::npos) << said;
        EXPECT_EQ(frames, CDiskErrorHandler::kMessageMs / 20);
        EXPECT_EQ(CDiskErrorHandler::GetExisting()->GetRequester().GetFramesRun(), uint32_t(frames));

        debug.Clear();
        EXPECT_EQ(Save("saved afresh"), kSavePollDone);
        const std::filesystem::path kept = path.string() + "." + c.suffix;
        ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
        EXPECT_EQ(ReadAll(kept), c.bytes);
        EXPECT_NE(debug.Get().find("kept as " + kept.string()), std::string::npos) << debug.Get();
        EXPECT_EQ(ReadAll(path).substr(0, 13), std::string("saved afresh\0", 13));
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        EXPECT_EQ(manager->PollLoad(), kSavePollDone);
        EXPECT_EQ(frames, CDiskErrorHandler::kMessageMs / 20);
    }
    ::umask(previousMask);
    CDiskErrorHandler::DestroyInstance();
    GetGameplayServices().requesterFrame = nullptr;
    OsSetClockSource(previous);
}

// A save of this version whose text the game script finds is not its progress is refused as a
// damaged one: told once, every load fails, and the next save keeps the file aside whole. The
// script refuses only what a load gave it, and the next save holds nothing of it (its text is
// longer than the save's).
TEST_F(SaveGameManagerTest, ASaveTheScriptRefusesIsToldOnceAndKeptAsideByTheNextSave)
{
    const std::string refused = SaveFileOf("1.2", "hello, a text that is no progress");
    WriteAll(path, refused);
    test_support::DebugCapture debug;
    data->RefuseLoadedSave();  // nothing loaded yet: nothing refused
    EXPECT_EQ(debug.Get(), "");
    EXPECT_EQ(manager->PollLoad(), kSavePollDone);
    EXPECT_EQ(data->GetScriptString(), "hello, a text that is no progress");
    data->RefuseLoadedSave();
    data->RefuseLoadedSave();
    const std::string said = debug.Get();
    EXPECT_NE(said.find(path.string() +
                        " holds text that is not this game's progress: its next save keeps that file beside it "
                        "as TovrandelBrontavax.sav.damaged"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("CSaveGameManager", said.find("CSaveGameManager") + 1), std::string::npos) << said;
    EXPECT_EQ(manager->PollLoad(), kSavePollFailed);
    EXPECT_EQ(Save("levels entered 1"), kSavePollDone);
    EXPECT_EQ(ReadAll(path.string() + ".damaged"), refused);
    EXPECT_TRUE(ReadAll(path) == SaveFileOf("1.2", "levels entered 1"));
    EXPECT_EQ(manager->PollLoad(), kSavePollDone);
    EXPECT_EQ(data->GetScriptString(), "levels entered 1");
    // The next save writes over the game's own save again.
    EXPECT_EQ(Save("levels entered 2"), kSavePollDone);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".damaged.2"));
}

// A save that cannot be written fails, leaves what is in its place as it was, and is told to the
// player on screen once a run for each reason, in a notice over the game: no frame of a box of
// its own runs, so the game goes on as it would have.
TEST_F(SaveGameManagerTest, ASaveThatCannotBeWrittenIsToldOnceForEachReason)
{
    OsManualClock clock;
    OsClockSource *const previous = OsSetClockSource(&clock);
    int frames = 0;
    GetGameplayServices().requesterFrame = [&] {
        ++frames;
        clock.AdvanceMilliseconds(20);
        return frames < 10000;
    };
    CDiskErrorHandler::StartUp();
    const std::filesystem::path target = dir / "elsewhere.sav";
    WriteAll(target, "the player's");
    const struct {
        const char *name;
        std::function<void()> place;
        const char *said;
    } cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(path); }, "a folder is there"},
        {"a symbolic link", [&] { std::filesystem::create_symlink(target, path); },
         "a symbolic link is there, which is never written through"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "a device, FIFO or socket is there, which is never replaced"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path.parent_path());
        std::filesystem::create_directories(path.parent_path());
        c.place();
        for (int attempt = 0; attempt < 2; ++attempt) {
            frames = 0;
            test_support::DebugCapture debug;
            EXPECT_EQ(Save("text"), kSavePollFailed);
            EXPECT_NE(debug.Get().find("cannot write " + path.string() + ": " + c.said), std::string::npos)
                << debug.Get();
            // The player is told at the first failure of the kind, never after, and nothing waits.
            EXPECT_EQ(debug.Get().find("CDiskErrorHandler: the player is told: ") != std::string::npos, attempt == 0)
                << debug.Get();
            EXPECT_FALSE(CDiskErrorHandler::GetExisting()->GetNotice().IsEmpty());
            EXPECT_EQ(frames, 0);
        }
    }
    EXPECT_EQ(ReadAll(target), "the player's");
    CDiskErrorHandler::DestroyInstance();
    GetGameplayServices().requesterFrame = nullptr;
    OsSetClockSource(previous);
}

// What was kept before is never replaced: the next file takes the next number.
TEST_F(SaveGameManagerTest, AKeptSaveIsNeverReplacedByTheNextOne)
{
    for (const char *kept : {"TovrandelBrontavax.sav.damaged", "TovrandelBrontavax.sav.damaged.2"}) {
        WriteAll(path, kept);
        EXPECT_EQ(Save("mine"), kSavePollDone);
        EXPECT_EQ(ReadAll(path.parent_path() / kept), kept);
    }
    EXPECT_EQ(ReadAll(path).substr(0, 5), std::string("mine\0", 5));
}

// A save the game cannot keep aside (every name for it is taken) is not written over either.
TEST_F(SaveGameManagerTest, ASaveThatCannotBeKeptAsideIsNotWrittenOver)
{
    WriteAll(path, "damaged");
    WriteAll(path.string() + ".damaged", "kept before");
    for (int number = 2; number <= 1000; ++number)
        WriteAll(path.string() + ".damaged." + std::to_string(number), "kept before");
    test_support::DebugCapture debug;
    EXPECT_EQ(Save("text"), kSavePollFailed);
    EXPECT_EQ(ReadAll(path), "damaged");
    EXPECT_NE(debug.Get().find("every name up to .damaged.1000 is taken; nothing is written over it"),
              std::string::npos)
        << debug.Get();
}

// A save in a mode that shuts the user out is written back in the user's own mode.
TEST_F(SaveGameManagerTest, ASaveGetsTheUsersModeWhateverTheOldFileHad)
{
    const mode_t previousMask = ::umask(027);
    ASSERT_EQ(Save("first"), kSavePollDone);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(Save("second"), kSavePollDone);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(path).substr(0, 7), std::string("second\0", 7));
    ::umask(previousMask);
}

TEST(SaveGameData, WithoutAManagerEveryPollFails)
{
    CSaveGameData *const data = CSaveGameData::Create();
    EXPECT_TRUE(data->PollSave(true));
    EXPECT_TRUE(data->PollReturnedError());
    EXPECT_TRUE(data->PollLoad());
    EXPECT_TRUE(data->PollReturnedError());
    EXPECT_FALSE(data->SaveGameExistsOnCard());
    CSaveGameData::DestroyInstance();
}

}  // namespace
