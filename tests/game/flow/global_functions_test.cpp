// The script global `Global`: random ranges, timers on the game and system clocks, and the
// text files scripts write.
#include "framework/binder/script_binder.h"
#include "game/flow/global_script_functions.h"
#include "host/os/registry.h"
#include "tests/game/flow/flow_fixture.h"
#include "tests/support/test_paths.h"

#include <fstream>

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

}  // namespace
}  // namespace flow_test
