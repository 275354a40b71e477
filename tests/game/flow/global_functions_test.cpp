// The script global `Global`: random ranges, timers on the game and system clocks, and the
// text files scripts write.
#include "framework/binder/script_binder.h"
#include "game/flow/global_script_functions.h"
#include "host/os/registry.h"
#include "tests/game/flow/flow_fixture.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace flow_test {
namespace {

TEST(RandomIntegerTest, Ranges)
{
    struct Case {
        int a, b;
        uint32_t drawn;
        int expected;
    };
    const Case cases[] = {
        {5, 5, 12345, 5},
        {3, 7, 0, 3},
        {7, 3, 4, 7},
        {7, 3, 5, 3},
        {-2, 2, 9, 2},
        {0, 1, 3, 1},
        {INT32_MIN, INT32_MAX, 7, INT32_MIN + 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ".." << c.b << " drawn " << c.drawn);
        EXPECT_EQ(RandomIntegerFrom(c.a, c.b, c.drawn), c.expected);
    }
}

class GlobalFunctionsTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        CScriptBinder::GetInstance()->SetGlobal(&global, CGlobalScriptFunctions::GetScriptTypeName(), "Global");
    }
    CGlobalScriptFunctions global;
};

TEST_F(GlobalFunctionsTest, RandomIntegerStaysInItsRange)
{
    ASSERT_EQ(Run("seen = {} for i = 1, 200 do local n = Global:RandomInteger(7, 3) "
                  "if n < 3 or n > 7 then error('out of range ' .. n) end seen[n] = true end"),
              "");
    EXPECT_EQ(Eval("seen[3] and seen[7] and seen[5]"), "true");
    EXPECT_EQ(Eval("Global:RandomInteger(5, 5)"), "5");
}

TEST_F(GlobalFunctionsTest, AGameTimerOfHalfASecondIsDoneAfter25RunningTicks)
{
    ASSERT_EQ(Run("t = Global:GetTimer() s = Global:GetSystemTimer()"), "");
    Tick(24);
    EXPECT_EQ(Eval("Global:TimerIsDone(t, 0.5)"), "false");
    Tick(1);
    EXPECT_EQ(Eval("Global:TimerIsDone(t, 0.5)"), "true");
    EXPECT_EQ(Eval("Global:TimerIsDone(t, 0)"), "true");
    // Paused: the game clock stands, the system clock runs.
    ASSERT_EQ(Run("t = Global:GetTimer() s = Global:GetSystemTimer()"), "");
    CLogicManager::Pause();
    Tick(30);
    EXPECT_EQ(Eval("Global:TimerIsDone(t, 0.02)"), "false");
    EXPECT_EQ(Eval("Global:SystemTimerIsDone(s, 0.5)"), "true");
    CLogicManager::Resume();
    ASSERT_EQ(Run("a = Global:GetSystemTime() Global:ReleaseTimer(t)"), "");
    Tick(1);
    EXPECT_EQ(Eval("Global:GetSystemTime() - a"), "20");
    // A released timer is no timer any more.
    EXPECT_NE(Run("Global:TimerIsDone(t, 1)").find("no live timer"), std::string::npos);
    // Releasing twice, or something else, does nothing.
    EXPECT_EQ(Run("Global:ReleaseTimer(t) Global:ReleaseTimer({}) Global:ReleaseTimer(5)"), "");
}

TEST_F(GlobalFunctionsTest, TimersDroppedWithoutReleaseAreCollected)
{
    const int before = CScriptTime::GetLiveCount();
    ASSERT_EQ(Run("for i = 1, 50 do local t = Global:GetTimer() end kept = Global:GetTimer()"), "");
    ScriptCollectGarbage(L);
    EXPECT_EQ(CScriptTime::GetLiveCount(), before + 1);
    EXPECT_EQ(Eval("Global:IsWIN32()"), "true");
    EXPECT_EQ(Eval("Global:IsDemoRelease()"), "false");
    EXPECT_EQ(Eval("Global:IsGameRunning()"), "true");
}

TEST_F(GlobalFunctionsTest, TimersDroppedBetweenUsesOfLocalsLeaveTheLocalsAlone)
{
    // Each dropped timer's finaliser runs in the middle of the script, on top of its frame.
    const int before = CScriptTime::GetLiveCount();
    ASSERT_EQ(Run("for i = 1, 1000 do local t = Global:GetTimer() end "
                  "local x, y, z = type(tostring), type(pairs), type(print) result = x .. y .. z"),
              "");
    EXPECT_EQ(Eval("result"), "functionfunctionfunction");
    ASSERT_EQ(Run("local a, s = 'a', '' "
                  "for i = 1, 3000 do local t = Global:GetSystemTimer() local n = tostring(i) s = a .. type(n) end "
                  "print(s) result = s .. type(print)"),
              "");
    EXPECT_EQ(Eval("result"), "astringfunction");
    EXPECT_EQ(CScriptTime::GetLiveCount(), before);
}

// A script writes into the text folder: whole files, no more than the setting allows, and every
// refusal reaches the script as false and the reason.
class WriteTextTest : public GlobalFunctionsTest {
protected:
    void SetUp() override
    {
        GlobalFunctionsTest::SetUp();
        OsRegistrySetFolder(dir / "config");
        SetScriptTextFolder((dir / "X").string());
        ResetScriptTextWritten();
    }
    void TearDown() override
    {
        SetScriptTextFolder("X");
        OsRegistrySetFolder({});
        GlobalFunctionsTest::TearDown();
    }
    // Sets DWORD settings under the game's key.
    void SetSettings(std::initializer_list<std::pair<const char *, uint32_t>> settings)
    {
        OsRegKey key;
        ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key));
        for (const auto &[name, value] : settings)
            ASSERT_TRUE(OsRegSetDword(key, name, value));
        OsRegCloseKey(key);
    }
    std::string Contents(const std::string &name) const
    {
        std::ifstream in(dir / "X" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    testing_support::ScratchDir dir;
    DebugCapture debug;
};

TEST_F(WriteTextTest, TheTextIsWrittenWholeAndTheScriptHearsOfSuccess)
{
    EXPECT_EQ(Eval("Global:WriteTextToFile('line one\\nline two', 'notes.txt')"), "true");
    EXPECT_EQ(Contents("notes.txt"), "line one\nline two");
    EXPECT_EQ(Eval("Global:WriteTextToFile('again', 'notes.txt')"), "true");
    EXPECT_EQ(Contents("notes.txt"), "again");
}

TEST_F(WriteTextTest, ARefusedWriteTellsTheScriptWhyAndLeavesTheOldFile)
{
    ASSERT_EQ(Eval("Global:WriteTextToFile('kept', 'old.txt')"), "true");
    std::filesystem::create_directories(dir / "X" / "folder.txt");
    const struct {
        const char *call;
        const char *reason;
    } cases[] = {
        // The default limit is 1 MiB.
        {"Global:WriteTextToFile(string.rep('x', 1048577), 'old.txt')", "1048577 bytes is longer than the 1048576"},
        {"Global:WriteTextToFile('x', string.rep('n', 256))", "256 characters is longer than the 255"},
        {"Global:WriteTextToFile('x', '../old.txt')", "refused file name"},
        {"Global:WriteTextToFile('x', 'a\\0b')", "refused file name"},
        {"Global:WriteTextToFile('x', 'folder.txt')", "cannot write 'folder.txt'"},
        {"Global:WriteTextToFile('x')", "needs a text and a file name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(Run(std::string("ok, why = ") + c.call), "");
        EXPECT_EQ(Eval("ok"), "false");
        EXPECT_NE(Eval("why").find(c.reason), std::string::npos) << Eval("why");
        EXPECT_NE(debug.Get().find(c.reason), std::string::npos) << debug.Get();
        debug.Clear();
    }
    EXPECT_EQ(Contents("old.txt"), "kept");
}

TEST_F(WriteTextTest, TheLimitIsASetting)
{
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key));
    ASSERT_TRUE(OsRegSetDword(key, kScriptTextLimitSetting, 4));
    EXPECT_EQ(GetScriptTextLimit(), 4u);
    EXPECT_EQ(Eval("Global:WriteTextToFile('four', 'a.txt')"), "true");
    ASSERT_EQ(Run("ok, why = Global:WriteTextToFile('five!', 'b.txt')"), "");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("why").find("5 bytes is longer than the 4 the setting ScriptTextFileLimit allows"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "X" / "b.txt"));
}

// All of a run's writes share one quota, in files and in bytes: the write past it is a script
// error, which ends a loop of writes, and writes nothing.
TEST_F(WriteTextTest, TheRunsWritesStopAtTheQuotaWithAScriptError)
{
    EXPECT_EQ(GetScriptTextQuota().writes, 256u);
    EXPECT_EQ(GetScriptTextQuota().bytes, 16u << 20);
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key));
    ASSERT_TRUE(OsRegSetDword(key, kScriptTextWritesSetting, 3));
    ASSERT_TRUE(OsRegSetDword(key, kScriptTextBytesSetting, 10));
    const std::string error = Run("written = 0 "
                                  "for i = 1, 300 do Global:WriteTextToFile('ab', 'file' .. i .. '.txt') "
                                  "written = i end");
    EXPECT_NE(error.find("WriteTextToFile: this run's scripts have written 3 files, all the setting "
                         "ScriptTextWritesPerRun allows"),
              std::string::npos)
        << error;
    EXPECT_EQ(Eval("written"), "3");
    EXPECT_TRUE(std::filesystem::exists(dir / "X" / "file3.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "X" / "file4.txt"));
    EXPECT_EQ(GetScriptTextWritten().writes, 3u);
    EXPECT_EQ(GetScriptTextWritten().bytes, 6u);

    // Refused writes count for nothing; the bytes are all the files' together.
    ResetScriptTextWritten();
    ASSERT_TRUE(OsRegSetDword(key, kScriptTextWritesSetting, 100));
    EXPECT_EQ(Eval("Global:WriteTextToFile('x', '../out.txt')"), "false");
    EXPECT_EQ(Eval("Global:WriteTextToFile('123456', 'a.txt')"), "true");
    const std::string past = Run("Global:WriteTextToFile('12345', 'b.txt')");
    EXPECT_NE(past.find("a text of 5 bytes would take this run's scripts past the 10 bytes the setting "
                        "ScriptTextBytesPerRun allows (6 written)"),
              std::string::npos)
        << past;
    EXPECT_FALSE(std::filesystem::exists(dir / "X" / "b.txt"));
    EXPECT_EQ(Eval("Global:WriteTextToFile('1234', 'c.txt')"), "true");
    EXPECT_EQ(GetScriptTextWritten().bytes, 10u);
    OsRegCloseKey(key);
}

// The folder's total across runs counts what the folder holds at the run's first write, whoever
// put it there; past it, a new file or a write that grows the folder is a script error, and a
// write in place of a file counts only what it grows by.
TEST_F(WriteTextTest, TheFoldersTotalCountsWhatIsThereAndWhatEachWriteAdds)
{
    EXPECT_EQ(GetScriptTextFolderLimit().files, 1024u);
    EXPECT_EQ(GetScriptTextFolderLimit().bytes, 64u << 20);
    // The files allowed are bounded, and so is the count of the folder.
    SetSettings({{kScriptTextFolderFilesSetting, 1000000}});
    EXPECT_EQ(GetScriptTextFolderLimit().files, 65536u);
    SetSettings({{kScriptTextFolderFilesSetting, 3}, {kScriptTextFolderBytesSetting, 10}});
    std::filesystem::create_directories(dir / "X");
    std::ofstream(dir / "X" / "there.txt") << "1234";
    const struct {
        const char *text, *name;
        const char *refusal;  // the script error, or null when written
    } writes[] = {
        {"abcd", "a.txt", nullptr},
        {"abc", "b.txt",
         "writing 3 bytes to 'b.txt' would take the scripts' folder past the 10 bytes the setting "
         "ScriptTextFolderBytes allows (8 there)"},
        {"abcdef", "a.txt", nullptr},
        {"abcdefg", "a.txt",
         "writing 7 bytes to 'a.txt' in place of 6 would take the scripts' folder past the 10 "
         "bytes the setting ScriptTextFolderBytes allows (10 there)"},
        {"a", "a.txt", nullptr},
        {"ab", "b.txt", nullptr},
        {"x", "c.txt", "the scripts' folder holds 3 files, all the setting ScriptTextFolderFiles allows"},
        {"abcde", "b.txt", nullptr},
        {"abcdefghijk", "a.txt",
         "writing 11 bytes to 'a.txt' in place of 1 would take the scripts' folder past the "
         "10 bytes the setting ScriptTextFolderBytes allows (10 there)"},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(std::string(w.name) + " '" + w.text + "'");
        const std::string error = Run(std::string("ok = Global:WriteTextToFile('") + w.text + "', '" + w.name + "')");
        if (!w.refusal) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(Contents(w.name), w.text);
        } else {
            EXPECT_NE(error.find(std::string("WriteTextToFile: ") + w.refusal), std::string::npos) << error;
            EXPECT_NE(Contents(w.name), w.text);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "X" / "c.txt"));

    // The next run counts the folder again: what was taken away meanwhile no longer counts.
    std::filesystem::remove(dir / "X" / "there.txt");
    EXPECT_NE(Run("Global:WriteTextToFile('', 'c.txt')"), "");
    ResetScriptTextWritten();
    EXPECT_EQ(Run("Global:WriteTextToFile('abcd', 'c.txt')"), "");
    EXPECT_EQ(Contents("c.txt"), "abcd");
}

// A folder with more files than allowed (someone else's) takes no new file and lets no file grow,
// but a file may still be written in place as large as it was or smaller.
TEST_F(WriteTextTest, AFolderOverTheFilesTakesNothingThatGrowsIt)
{
    SetSettings({{kScriptTextFolderFilesSetting, 3}});
    std::filesystem::create_directories(dir / "X" / "a folder");
    for (const char *name : {"1.txt", "2.txt", "3.txt", "4.txt"})
        std::ofstream(dir / "X" / name) << "abc";
    const std::string over = "WriteTextToFile: the scripts' folder holds more than the 3 files the setting "
                             "ScriptTextFolderFiles allows";
    EXPECT_NE(Run("Global:WriteTextToFile('', 'new.txt')").find(over), std::string::npos);
    EXPECT_NE(Run("Global:WriteTextToFile('abcd', '1.txt')").find(over), std::string::npos);
    EXPECT_EQ(Run("Global:WriteTextToFile('xyz', '1.txt')"), "");
    EXPECT_EQ(Run("Global:WriteTextToFile('x', '2.txt')"), "");
    EXPECT_EQ(Contents("1.txt"), "xyz");
    EXPECT_EQ(Contents("2.txt"), "x");
    EXPECT_FALSE(std::filesystem::exists(dir / "X" / "new.txt"));
}

// A folder the game cannot read (here a file where the folder should be) takes no new file, not
// even an empty one: its count is unknown.
TEST_F(WriteTextTest, AFolderThatCannotBeCountedTakesNoNewFile)
{
    std::ofstream(dir / "X") << "not a folder";
    EXPECT_NE(
        Run("Global:WriteTextToFile('', 'a.txt')").find("WriteTextToFile: the scripts' folder cannot be counted: "),
        std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "X"));
}

// No write follows a symbolic link out of the folders it was given: one in place of the scripts'
// folder (a folder of the data folder's, which may come from anyone) or of a folder on the way to
// it, or in place of the file, dangling or not, is refused and nothing outside changes; the
// folder a link stands in for is never made. A folder that is no folder takes nothing, as one
// that cannot be counted.
TEST_F(WriteTextTest, NoWriteFollowsASymbolicLinkOutOfTheGamesFolders)
{
    namespace fs = std::filesystem;
    const fs::path outside = dir / "home" / ".ssh";
    const auto prepare = [&] {
        fs::remove_all(dir / "X");
        fs::remove_all(dir / "mid");
        fs::remove_all(dir / "home");
        fs::create_directories(outside / "X");
        std::ofstream(outside / "authorized_keys") << "the user's key";
        fs::permissions(outside / "authorized_keys", fs::perms::owner_read | fs::perms::owner_write);
    };
    const std::string linkRefused = "a symbolic link is there";
    const struct {
        const char *name;
        std::function<void()> place;
        const char *folder;  // the scripts' folder, below the test's folder
        const char *result;  // what the script hears, in part
    } cases[] = {
        {"the folder a link to a folder outside", [&] { fs::create_symlink(outside, dir / "X"); }, "X",
         "WriteTextToFile: the scripts' folder cannot be counted: the folder X: "},
        {"the folder a dangling link", [&] { fs::create_symlink(dir / "home" / ".ssh-new", dir / "X"); }, "X",
         "WriteTextToFile: the scripts' folder cannot be counted: the folder X: "},
        {"a folder on the way a link", [&] { fs::create_symlink(outside, dir / "mid"); }, "mid/X",
         "WriteTextToFile: the scripts' folder cannot be counted: the folder mid: "},
        {"the file a link to a file outside",
         [&] {
             fs::create_directories(dir / "X");
             fs::create_symlink(outside / "authorized_keys", dir / "X" / "authorized_keys");
         },
         "X", "true false cannot write 'authorized_keys': a symbolic link is there, which is never written through"},
        {"the file a dangling link",
         [&] {
             fs::create_directories(dir / "X");
             fs::create_symlink(outside / "new_keys", dir / "X" / "authorized_keys");
         },
         "X", "true false cannot write 'authorized_keys': a symbolic link is there"},
        {"a plain write", [] {}, "X", "true true nil"},
        {"a plain write on the way", [] {}, "mid/X", "true true nil"},
    };
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        c.place();
        SetScriptTextFolder(c.folder);
        ResetScriptTextWritten();
        ASSERT_EQ(Run("local ok, a, b = pcall(function() return Global:WriteTextToFile('intruder', "
                      "'authorized_keys') end) result = tostring(ok) .. ' ' .. tostring(a) .. ' ' .. tostring(b)"),
                  "");
        const std::string result = Eval("result");
        EXPECT_NE(result.find(c.result), std::string::npos) << result;
        const bool written = std::string(c.result) == "true true nil";
        // A folder that cannot be counted is a script error, which the script's pcall catches.
        if (std::string(c.result).find("cannot be counted") != std::string::npos) {
            EXPECT_EQ(result.rfind("false ", 0), 0u) << result;
            EXPECT_NE(result.find(linkRefused), std::string::npos) << result;
        }
        std::ifstream keys(outside / "authorized_keys");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keys), {}), "the user's key");
        EXPECT_EQ(fs::status(outside / "authorized_keys").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 2);  // the key and X
        EXPECT_TRUE(fs::is_empty(outside / "X"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "home" / ".ssh-new")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "new_keys")));
        if (written) {
            std::ifstream in(dir / c.folder / "authorized_keys");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "intruder");
        }
    }
    fs::current_path(before);
}

// The game's own naming for a file it has not finished writing is no script's: a script may not
// write a file so named, and what an earlier run's write left unfinished in the folder goes at the
// run's first write, told on the debug stream; files of other names stay.
TEST_F(WriteTextTest, UnfinishedFilesOfTheGamesNamingAreNoScriptsAndGoAtTheFirstWrite)
{
    std::filesystem::create_directories(dir / "X");
    const std::string left = "notes.txt.unfinished-Ab3dE6fG9hJk";
    const std::vector<std::string> kept = {".hidden.unfinished-Ab3dE6fG9hJk", "notes.txt.unfinished-Ab3dE6fG9hJ",
                                           "notes.txt.Unfinished-Ab3dE6fG9hJk", "other.txt"};
    std::ofstream(dir / "X" / left) << "half a text";
    for (const std::string &name : kept)
        std::ofstream(dir / "X" / name) << "the player's";
    ASSERT_EQ(Run("ok, why = Global:WriteTextToFile('x', 'mine.txt.unfinished-Ab3dE6fG9hJk')"), "");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("why").find("the game names its unfinished files so"), std::string::npos) << Eval("why");
    EXPECT_FALSE(std::filesystem::exists(dir / "X" / "mine.txt.unfinished-Ab3dE6fG9hJk"));
    EXPECT_EQ(Eval("Global:WriteTextToFile('whole', 'notes.txt')"), "true");
    EXPECT_FALSE(std::filesystem::exists(dir / "X" / left));
    EXPECT_NE(debug.Get().find("Global: removed " + (dir / "X" / left).string() +
                               ", a file a script's write in an earlier run did not finish"),
              std::string::npos)
        << debug.Get();
    for (const std::string &name : kept)
        EXPECT_EQ(Contents(name), "the player's") << name;
    EXPECT_EQ(Contents("notes.txt"), "whole");
}

// The count looks at one entry more than the files allowed and no further: a folder of very many
// files costs no more to count than one just over the total.
TEST(ScriptTextFolderCountTest, CountsEntriesAndTheBytesOfFilesUpToItsBound)
{
    testing_support::ScratchDir dir;
    std::filesystem::create_directories(dir / "few" / "a folder");
    std::ofstream(dir / "few" / "a.txt") << "12345";
    std::ofstream(dir / "few" / "b.txt") << "123";
    std::ofstream(dir / "elsewhere.txt") << std::string(1000, 'e');
    std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "few" / "link.txt");
    std::filesystem::create_directories(dir / "many");
    for (int i = 0; i < 3000; ++i)
        std::ofstream(dir / "many" / (std::to_string(i) + ".txt")) << "ab";
    const struct {
        const char *folder;
        uint32_t bound;
        uint64_t files, bytes;
        bool whole;
    } cases[] = {
        {"few", 10, 4, 8, true},           {"few", 4, 4, 8, true},           {"not there", 10, 0, 0, true},
        {"many", 1024, 1025, 2050, false}, {"many", 5000, 3000, 6000, true}, {"elsewhere.txt", 10, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " bound " + std::to_string(c.bound));
        const ScriptTextFolderCount count = CountScriptTextFolder((dir / c.folder).string(), c.bound);
        EXPECT_EQ(count.files, c.files);
        EXPECT_EQ(count.bytes, c.bytes);
        EXPECT_EQ(count.whole, c.whole);
    }
    EXPECT_NE(CountScriptTextFolder((dir / "elsewhere.txt").string(), 10).error, "");
}

}  // namespace
}  // namespace flow_test
