// Entity scripts: the prelude's coroutine protocol driven by CScript records, one resume a
// tick, ChangeScript, dead and missing coroutines, errors and owned global coroutines.
#include "game/flow/script_manager.h"
#include "tests/game/flow/flow_fixture.h"

namespace flow_test {
namespace {

class ScriptManagerTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        CScriptManager::Create();
    }
    void TearDown() override
    {
        CScriptManager::DestroyInstance();
        FlowTest::TearDown();
    }
    // Ticks, resuming the object's script once each, as its game object does.
    void Resume(CScript &script, int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            script.Resume();
            Tick();
        }
    }
};

TEST_F(ScriptManagerTest, ASleepLoopAdvancesOncePerTick)
{
    ASSERT_EQ(Run("Crate = {}"), "");
    CScript *const script = CScriptManager::GetExisting()->CreateScript(
        "Crate", "CrateScript.Main",
        "CrateScript = { Main = function() while true do passes = (passes or 0) + 1 Sleep() end end }", "crate.scr");
    script->CreateCoroutine();
    const int top = scr_gettop(L);
    Resume(*script, 5);
    EXPECT_EQ(Eval("passes"), "5");
    EXPECT_EQ(scr_gettop(L), top);
    EXPECT_EQ(Eval("this"), "nil");  // only the resumed object's while it runs
    DestroyScript(script);
    EXPECT_EQ(Eval("Crate.co"), "nil");
}

TEST_F(ScriptManagerTest, ChangeScriptStartsTheNewFunctionAtTheNextResume)
{
    ASSERT_EQ(Run("Crate = {} log = ''"
                  "Second = function() log = log .. 'S' Sleep() log = log .. 's' end "
                  "Crate.Main = function() log = log .. 'A' ChangeScript(Second) log = log .. 'a' Sleep() log = log .. "
                  "'X' end"),
              "");
    CScript *const script = CScriptManager::GetExisting()->CreateScript("Crate", "Crate.Main", "", "crate.scr");
    script->CreateCoroutine();
    Resume(*script, 1);
    EXPECT_EQ(Eval("log"), "Aa");  // the current resume ran on to its Sleep
    Resume(*script, 1);
    EXPECT_EQ(Eval("log"), "AaS");  // f from its beginning
    Resume(*script, 1);
    EXPECT_EQ(Eval("log"), "AaSs");
    DestroyScript(script);
}

TEST_F(ScriptManagerTest, AFailingCoroutineIsReportedOnceAndEnds)
{
    DebugCapture debug;
    ASSERT_EQ(Run("Crate = {} runs = 0"), "");
    CScript *const script = CScriptManager::GetExisting()->CreateScript(
        "Crate", "S.Main", "S = { Main = function() runs = runs + 1 Sleep() local x = nil x.y = 1 end }", "crate.scr");
    script->CreateCoroutine();
    const int top = scr_gettop(L);
    Resume(*script, 10);
    EXPECT_EQ(scr_gettop(L), top);
    EXPECT_EQ(Eval("runs"), "1");
    const std::string &text = debug.Get();
    EXPECT_NE(text.find("crate.scr\"]:1:"), std::string::npos) << text;
    EXPECT_NE(text.find("in the script of Crate"), std::string::npos) << text;
    // Reported once, not on every later tick.
    EXPECT_EQ(text.find("in the script of Crate"), text.rfind("in the script of Crate")) << text;
    EXPECT_EQ(Eval("this"), "nil");
    DestroyScript(script);
}

// A resume answers what the coroutine's resume answered: true for each pass that ran (the last,
// which returns, too), false for a coroutine that failed, has finished or is missing.
TEST_F(ScriptManagerTest, AResumeAnswersWhetherTheCoroutineRan)
{
    struct Case {
        const char *main;
        std::vector<bool> answers;
    };
    const Case cases[] = {
        {"function() Sleep() Sleep() end", {true, true, true, false, false}},
        {"function() local x = nil x.y = 1 end", {false, false}},
        {"function() Sleep() error('late') end", {true, false, false}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Run(std::string("Crate = {} S = { Main = ") + c.main + " }"), "") << c.main;
        CScript *const script = CScriptManager::GetExisting()->CreateScript("Crate", "S.Main", "", "crate.scr");
        script->CreateCoroutine();
        std::vector<bool> answers;
        for (size_t i = 0; i < c.answers.size(); ++i)
            answers.push_back(script->Resume());
        EXPECT_EQ(answers, c.answers) << c.main;
        DestroyScript(script);
    }
    // Without a coroutine (none made, or destroyed) nothing runs.
    CScript *const script = CScriptManager::GetExisting()->CreateScript("Crate", "S.Main", "", "crate.scr");
    EXPECT_FALSE(script->Resume());
    DestroyScript(script);
}

TEST_F(ScriptManagerTest, AMainNameThatDoesNotResolveRunsNoScriptAndLeavesThisSetToTheObject)
{
    DebugCapture debug;
    ASSERT_EQ(Run("Crate = {} S = {}"), "");
    CScript *const script = CScriptManager::GetExisting()->CreateScript("Crate", "S.Missing", "", "crate.scr");
    EXPECT_NE(debug.Get().find("Missing is not a member of S"), std::string::npos);
    script->CreateCoroutine();
    EXPECT_EQ(Eval("Crate.co"), "nil");
    const int top = scr_gettop(L);
    Resume(*script, 3);
    EXPECT_EQ(scr_gettop(L), top);
    EXPECT_EQ(Eval("this == Crate"), "true");
    DestroyScript(script);
}

// The host learns whether the coroutine ran; a script calling the resume itself gets no values.
TEST_F(ScriptManagerTest, AScriptCallingTheResumeItselfGetsNoValues)
{
    ASSERT_EQ(Run("Crate = {} S = { Main = function() Sleep() end }"), "");
    CScript *const script = CScriptManager::GetExisting()->CreateScript("Crate", "S.Main", "", "crate.scr");
    script->CreateCoroutine();
    EXPECT_EQ(Eval("table.getn({_ResumeScript(Crate, 'Crate')})"), "0");  // ran to its Sleep
    EXPECT_EQ(Eval("table.getn({_ResumeScript(Crate, 'Crate')})"), "0");  // returned
    EXPECT_EQ(Eval("table.getn({_ResumeScript(Crate, 'Crate')})"), "0");  // finished before
    EXPECT_EQ(Eval("table.getn({_ResumeScript({}, 'Nothing')})"), "0");   // no coroutine
    EXPECT_FALSE(script->Resume());
    DestroyScript(script);
}

// A new coroutine is made only of a function: when the main name no longer names one (a
// respawn after the script dropped it), the creation fails, is reported, and the object's
// coroutine runs on.
TEST_F(ScriptManagerTest, ACoroutineMadeAgainAfterTheMainFunctionWentKeepsTheOldOne)
{
    ASSERT_EQ(Run("Crate = {} S = { Main = function() while true do passes = (passes or 0) + 1 Sleep() end end }"),
              "");
    CScript *const script = CScriptManager::GetExisting()->CreateScript("Crate", "S.Main", "", "crate.scr");
    script->CreateCoroutine();
    Resume(*script, 2);
    EXPECT_EQ(Eval("passes"), "2");
    ASSERT_EQ(Run("S.Main = nil"), "");
    DebugCapture debug;
    const int top = scr_gettop(L);
    script->CreateCoroutine();
    EXPECT_EQ(scr_gettop(L), top);
    EXPECT_NE(debug.Get().find("Main is not a member of S"), std::string::npos);
    EXPECT_NE(debug.Get().find("script error (Crate)"), std::string::npos);
    EXPECT_EQ(Eval("type(Crate.co)"), "thread");
    Resume(*script, 1);
    EXPECT_EQ(Eval("passes"), "3");
    DestroyScript(script);
}

TEST_F(ScriptManagerTest, DestroyingACoroutineEndsTheGlobalCoroutinesTheObjectOwns)
{
    ASSERT_EQ(Run("Crate = {} Other = {} S = { Main = function() Sleep() end }"
                  "GlobalCoroutines = { a = 1, b = 2, c = 3 } GlobalOwners = { a = Crate, b = Other, c = Crate }"
                  "GlobalCoroutineIsSystem = { a = true, b = true, c = true }"),
              "");
    CScript *const script = CScriptManager::GetExisting()->CreateScript("Crate", "S.Main", "", "crate.scr");
    script->CreateCoroutine();
    DestroyScript(script);
    EXPECT_EQ(Eval("GlobalCoroutines.a"), "nil");
    EXPECT_EQ(Eval("GlobalCoroutines.c"), "nil");
    EXPECT_EQ(Eval("GlobalOwners.c"), "nil");
    EXPECT_EQ(Eval("GlobalCoroutineIsSystem.a"), "nil");
    EXPECT_EQ(Eval("GlobalCoroutines.b"), "2");
}

TEST_F(ScriptManagerTest, CreateScriptFromFileRunsTheResourcesText)
{
    AddScript("Crate.scr", "CrateScript = { Main = function() started = true end }");
    ASSERT_EQ(Run("Crate = {}"), "");
    CScript *const script =
        CScriptManager::GetExisting()->CreateScriptFromFile("Crate", "CrateScript.Main", "Crate.scr");
    script->CreateCoroutine();
    Resume(*script, 1);
    EXPECT_EQ(Eval("started"), "true");
    DestroyScript(script);
}

}  // namespace
}  // namespace flow_test
