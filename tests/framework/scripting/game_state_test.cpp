/*
 * Tests the opening and closing of the script state itself: what a new state contains, whether an
 * object published earlier appears in it, and how the binder's current state follows. A test that
 * closes the fixture's state must store a new one in L, because TearDown closes L again. The
 * memory limit test works outside the fixture so that it can open states under limits of its own.
 */
#include "game_state_fixture.h"

#include "framework/diagnostics/system_debug_info.h"
#include "framework/scripting/system_debug_info_script.h"
#include "script/libraries.h"

namespace scripting_test {
namespace {

TEST_F(GameStateTest, OpensWithTheLibrariesAndTheFrameworkClasses)
{
    // Class tables are globals named with a trailing asterisk, while a bare name such as
    // CRateCounter would be a published object. Entries in _funcs are tables, not plain functions.
    const struct {
        const char *expression;
        const char *expected;
    } cases[] = {
        {"type(string.format)", "function"},  // the standard libraries are there
        {"math.floor(2.5)", "2"},
        {"_G['CRateCounter*']._name", "CRateCounter*"},
        {"type(_G['CRateCounter*']._funcs.GetFPS)", "table"},
        {"type(_G['CSystemDebugInfo*']._funcs.SetLevelCycleRuns)", "table"},
        {"type(_G['CDebugRenderer*']._funcs.Line2d)", "table"},
        {"CRateCounter", "nil"},  // the class without an object: the game makes none
    };
    for (const auto &c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    EXPECT_EQ(CScriptBinder::GetInstance()->GetState(), L);
}

TEST_F(GameStateTest, RunsAScriptThatCallsIntoTheGame)
{
    CSystemDebugInfo *const info = CSystemDebugInfo::GetInstance();
    CSystemDebugInfoScript::PublishInstance();
    ScriptCloseGameState(L);
    L = ScriptOpenGameState(&memory);  // a state opened later gets what was published before
    ASSERT_NE(L, nullptr);
    // The loop adds 1 + 2 + 3 + 4, so the native object must end up with 10.
    EXPECT_EQ(Run("local runs = 0\n"
                  "for i = 1, 4 do runs = runs + i end\n"
                  "SystemDebugInfo:SetLevelCycleRuns(runs)\n"),
              "");
    EXPECT_EQ(info->GetLevelCycleRuns(), 10);
    CSystemDebugInfo::DestroyInstance();
}

TEST_F(GameStateTest, ClosingPointsTheBinderAway)
{
    // TearDown needs a live state, hence the reopening at the end.
    ScriptCloseGameState(L);
    EXPECT_EQ(CScriptBinder::GetInstance()->GetState(), nullptr);
    L = ScriptOpenGameState(&memory);
    ASSERT_NE(L, nullptr);
}

// However little memory the limit leaves, opening gives a usable state or none, never a
// half-built one or a crash.
TEST(GameStateLimit, TooLittleMemoryGivesNoStateOrAWorkingOne)
{
    // Counts the limits that gave no state, so that the test can prove the refusal path was really
    // taken.
    int refused = 0;
    for (size_t limit : {size_t(512), size_t(4096), size_t(16384), size_t(32768), size_t(65536), size_t(1) << 20}) {
        ScriptMemoryLimit memory;
        memory.limit = limit;
        scr_State *const L = ScriptOpenGameState(&memory);
        if (!L) {
            ++refused;
            continue;
        }
        // Two standard libraries and one framework class stand as samples: a state that was
        // returned must have them all.
        for (const char *name : {"string", "math", "CDebugRenderer*"}) {
            ScriptPushGlobal(L, name);
            EXPECT_TRUE(scr_istable(L, -1)) << limit << " " << name;
            scr_pop(L, 1);
        }
        ScriptCloseGameState(L);
        EXPECT_EQ(CScriptBinder::GetInstance()->GetState(), nullptr);
    }
    EXPECT_GT(refused, 0);
    // After the refusals a state with the default limit must still open, so a failed attempt
    // leaves nothing behind that blocks the next.
    ScriptMemoryLimit enough;
    scr_State *const L = ScriptOpenGameState(&enough);
    EXPECT_NE(L, nullptr);
    ScriptCloseGameState(L);
}

}  // namespace
}  // namespace scripting_test
