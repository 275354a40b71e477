// The game-script manager, states and event handlers: references, the handler search, the
// order of a state change, the sender during a handler, the per-tick resume and the reporting
// of script errors.
#include "game/flow/game_play_state.h"
#include "tests/game/flow/flow_fixture.h"

#include <string>
#include <vector>

namespace flow_test {
namespace {

std::vector<std::string> g_log;
CEvent<const char *> g_testEvent;

int ScriptLog(scr_State *L)
{
    g_log.push_back(scr_tostring(L, 1) ? scr_tostring(L, 1) : "?");
    return 0;
}

// An event function as the game's objects have them, logging what it was asked to do.
int ScriptTestEvent(scr_State *L)
{
    const int mode = GetScriptConnectMode();
    g_log.push_back(mode == kConnectAdd ? "connect" : mode == kConnectRemove ? "disconnect" : "raise");
    return ConnectScriptEventHandler(L, g_testEvent);
}

class GamePlayTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        g_log.clear();
        scr_pushstring(L, "Log");
        scr_pushcfunction(L, ScriptLog);
        scr_rawset(L, SCR_GLOBALSINDEX);
        scr_pushstring(L, "TestEvent");
        scr_pushcfunction(L, ScriptTestEvent);
        scr_rawset(L, SCR_GLOBALSINDEX);
    }
    void TearDown() override
    {
        while (const auto *node = g_testEvent.GetHead()) {
            auto *const owned = const_cast<DelegateNode<const char *> *>(node);
            g_testEvent.RemoveDelegateNode(owned);
            delete owned->delegate;
            delete owned;
        }
        FlowTest::TearDown();
    }
    size_t Connected() const
    {
        size_t count = 0;
        for (const auto *node = g_testEvent.GetHead(); node; node = node->next)
            ++count;
        return count;
    }
};

TEST_F(GamePlayTest, GlobalsExistAndTheFirstReferenceIsOne)
{
    EXPECT_EQ(Eval("type(ScriptFunctionTable)"), "table");
    EXPECT_EQ(Eval("type(EventGroupTable)"), "table");
    EXPECT_EQ(Eval("Default"), "Default");
    scr_pushstring(L, "first");
    EXPECT_EQ(manager->AddFunctionReference(L, -1), 1);
    EXPECT_EQ(scr_gettop(L), 1);
    scr_pop(L, 1);
    EXPECT_EQ(Eval("ScriptFunctionTable[1]"), "first");
}

TEST_F(GamePlayTest, TheScriptStateIsTheManagersWhileItExists)
{
    EXPECT_EQ(CGamePlayManager::GetScriptState(), L);
    CGamePlayManager::DestroyInstance();
    EXPECT_EQ(CGamePlayManager::GetScriptState(), nullptr);
    manager = CGamePlayManager::Create();
    L = manager->GetState();
    EXPECT_EQ(CGamePlayManager::GetScriptState(), L);
}

TEST_F(GamePlayTest, ParsingAStateWithTwoHandlersTakesNineReferences)
{
    ASSERT_EQ(Run("S = { EnterState = function() end, ExitState = function() end,"
                  "  ParseEventHandler{ function() end, function() end },"
                  "  ParseEventHandler{ function() end, function() end } }"
                  "S._State = ParseState(S)"),
              "");
    EXPECT_EQ(manager->GetReferenceCount(), 9);
    const int top = scr_gettop(L);
    scr_pushstring(L, "S");
    scr_rawget(L, SCR_GLOBALSINDEX);
    scr_pushstring(L, "_State");
    scr_gettable(L, -2);
    CGamePlayState *const state = ScriptToGamePlayState(L, -1);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->m_handlers.size(), 2u);
    EXPECT_NE(state->m_enterReference, kNoReference);
    EXPECT_NE(state->m_exitReference, kNoReference);
    scr_settop(L, top);
}

TEST_F(GamePlayTest, HandlersAreFoundFourTablesDeepUnderNumberKeysOnly)
{
    struct Case {
        const char *table;
        size_t connected;
    };
    const Case cases[] = {
        {"{ H }", 1},
        {"{ {{{{ H }}}} }", 1},      // four tables below the state table
        {"{ {{{{{ H }}}}} }", 0},    // five
        {"{ named = H }", 0},        // a handler under a string key
        {"{ named = { H } }", 1},    // tables under string keys are searched
        {"{ newproxy ~= nil }", 0},  // no handler at all
        // Userdata of another kind under a number key: a state object is no handler.
        {"{ ParseState{ EnterState = function() TestEvent() end } }", 0},
        {"{ ParseState{ ParseEventHandler{ function() TestEvent() end, function() end } } }", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_EQ(Run(std::string("H = ParseEventHandler{ function() TestEvent() end, function() end }"
                                  "S = ") +
                      c.table + " S._State = ParseState(S) SetState(S)"),
                  "");
        EXPECT_EQ(Connected(), c.connected);
        ASSERT_EQ(Run("SetState{ _State = ParseState{} }"), "");
        EXPECT_EQ(Connected(), 0u);
    }
}

// A handler the script takes out of its entered state's table stays alive while the state holds
// it: a full collection frees nothing the connected event would call.
TEST_F(GamePlayTest, AHandlerTakenOutOfItsEnteredStateStillRunsAfterACollection)
{
    ASSERT_EQ(Run("S = { ParseEventHandler{ function() TestEvent() end, function() Log('handled') end } }"
                  "S._State = ParseState(S) SetState(S)"
                  "S[1] = nil"),
              "");
    ScriptCollectGarbage(L);
    ScriptCollectGarbage(L);
    ASSERT_EQ(Connected(), 1u);
    g_log.clear();
    g_testEvent.Raise("SceneManager");
    EXPECT_EQ(g_log, (std::vector<std::string>{"handled"}));
    // Leaving the state disconnects it as ever.
    ASSERT_EQ(Run("SetState{ _State = ParseState{} }"), "");
    EXPECT_EQ(Connected(), 0u);
}

TEST_F(GamePlayTest, AStateChangeExitsDisconnectsConnectsAndEntersInThatOrder)
{
    ASSERT_EQ(Run("A = { EnterState = function() Log('enter A') end, ExitState = function() Log('exit A') end,"
                  "  ParseEventHandler{ function() TestEvent() end, function() end } }"
                  "A._State = ParseState(A)"
                  "B = { EnterState = function() Log('enter B') end,"
                  "  ParseEventHandler{ function() TestEvent() end, function() end } }"
                  "B._State = ParseState(B)"
                  "SetState(A)"),
              "");
    EXPECT_EQ(g_log, (std::vector<std::string>{"connect", "enter A"}));
    g_log.clear();
    ASSERT_EQ(Run("SetState(B)"), "");
    EXPECT_EQ(g_log, (std::vector<std::string>{"exit A", "disconnect", "connect", "enter B"}));
    EXPECT_EQ(Connected(), 1u);
    g_log.clear();
    // The current state again: left and entered once more.
    ASSERT_EQ(Run("SetState(B)"), "");
    EXPECT_EQ(g_log, (std::vector<std::string>{"disconnect", "connect", "enter B"}));
    EXPECT_EQ(Connected(), 1u);
}

TEST_F(GamePlayTest, SenderIsTheSendersGlobalDuringAHandlerAndNilAfter)
{
    ASSERT_EQ(Run("SceneManager = { name = 'the manager' }"
                  "S = { ParseEventHandler{ function() TestEvent() end,"
                  "  function() Log(tostring(type(Sender) == 'table' and Sender.name)) end } }"
                  "S._State = ParseState(S) SetState(S)"),
              "");
    g_log.clear();
    g_testEvent.Raise("SceneManager");
    EXPECT_EQ(g_log, (std::vector<std::string>{"the manager"}));
    EXPECT_EQ(Eval("Sender"), "nil");
    // Raised by a script (no sender): Sender keeps its value.
    g_log.clear();
    ASSERT_EQ(Run("Sender = 'kept' TestEvent()"), "");
    EXPECT_EQ(g_log, (std::vector<std::string>{"raise", "false"}));
    EXPECT_EQ(Eval("Sender"), "kept");
}

TEST_F(GamePlayTest, AFailingHandlerIsReportedAndTheOthersRun)
{
    DebugCapture debug;
    ASSERT_EQ(Run("S = { ParseEventHandler{ function() TestEvent() end, function() error('handler broke') end },"
                  "      ParseEventHandler{ function() TestEvent() end, function() Log('second ran') end } }"
                  "S._State = ParseState(S) SetState(S)"),
              "");
    g_log.clear();
    const int top = scr_gettop(L);
    g_testEvent.Raise("SceneManager");
    EXPECT_EQ(scr_gettop(L), top);
    EXPECT_EQ(g_log, (std::vector<std::string>{"second ran"}));
    const std::string &text = debug.Get();
    EXPECT_NE(text.find("handler broke"), std::string::npos) << text;
    EXPECT_NE(text.find("test:1:"), std::string::npos) << text;  // the position
    EXPECT_NE(text.find("stack traceback:"), std::string::npos) << text;
}

TEST_F(GamePlayTest, ResumeCoroutinesThatIsMissingOrFailingKeepsTheStackHeight)
{
    DebugCapture debug;
    const char *const setups[] = {"ResumeCoroutines = nil", "ResumeCoroutines = 42",
                                  "ResumeCoroutines = function() error('every tick') end"};
    for (const char *setup : setups) {
        SCOPED_TRACE(setup);
        ASSERT_EQ(Run(setup), "");
        const int top = scr_gettop(L);
        Tick(100);
        EXPECT_EQ(scr_gettop(L), top);
    }
    EXPECT_NE(debug.Get().find("every tick"), std::string::npos);
}

TEST_F(GamePlayTest, ResumeCoroutinesRunsOnRunningAndPausedTicks)
{
    ASSERT_EQ(Run("ticks = 0 ResumeCoroutines = function() ticks = ticks + 1 end"), "");
    Tick(3);
    EXPECT_EQ(Eval("ticks"), "3");
    CLogicManager::Pause();
    Tick(2);
    EXPECT_EQ(Eval("ticks"), "5");
    CLogicManager::Resume();
}

TEST_F(GamePlayTest, StartEntersTheRootStateOfTheGameScript)
{
    AddScript("GameScript.scr",
              "Root = { EnterState = function() Log('root entered') end,"
              "  ParseEventHandler{ function() TestEvent() end, function() Log('root handler') end } }"
              "Root._State = ParseState(Root) return Root");
    manager->Start();
    EXPECT_EQ(g_log, (std::vector<std::string>{"connect", "root entered"}));
    ASSERT_NE(manager->GetRootState(), nullptr);
    // ExitAllStates before any SetState leaves the root state entered.
    manager->ExitAllStates();
    EXPECT_EQ(Connected(), 1u);
    // After a SetState both go.
    ASSERT_EQ(Run("SetState{ _State = ParseState{ ExitState = function() Log('current left') end } }"), "");
    g_log.clear();
    manager->ExitAllStates();
    EXPECT_EQ(g_log, (std::vector<std::string>{"current left", "disconnect"}));
    EXPECT_EQ(Connected(), 0u);
}

TEST_F(GamePlayTest, AGameScriptWithoutAStateIsReported)
{
    DebugCapture debug;
    AddScript("GameScript.scr", "return 5");
    manager->Start();
    EXPECT_EQ(manager->GetRootState(), nullptr);
    EXPECT_NE(debug.Get().find("no table with a state"), std::string::npos);
}

TEST_F(GamePlayTest, LoadScriptAndLoadLibrary)
{
    AddScript("Lib.scr", "Loaded = (Loaded or 0) + 1 return 'result'");
    EXPECT_EQ(Eval("LoadScript('Lib.scr')"), "result");
    EXPECT_EQ(Eval("LoadScript('Missing.scr')"), "nil");
    EXPECT_EQ(Eval("select and 0 or table.getn({LoadLibrary('Lib.scr')})"), "0");
    EXPECT_EQ(Eval("Loaded"), "2");
    EXPECT_EQ(Eval("table.getn({TestForGarbage('label')})"), "0");
}

// A chunk that fails gives LoadScript the text of its failure as the script raised it: one
// that does not compile is not called, its message is, and that call's failure is the text.
// A script that does not compile reaches the game only as the design workspace sends it.
// Both are reported on the debug stream, the run-time error with its traceback.
TEST_F(GamePlayTest, LoadScriptOfAFailingChunkReturnsTheTextOfTheFailedCall)
{
    DebugCapture debug;
    AddScript("Broken.scr", "this is no script", UnusableResource::Kept);
    AddScript("Fails.scr", "error('the chunk failed', 0)");
    EXPECT_EQ(Eval("LoadScript('Broken.scr')"), "attempt to call a string value");
    EXPECT_NE(debug.Get().find("script error (Broken.scr): [string \"Broken.scr\"]:1:"), std::string::npos);
    EXPECT_EQ(Eval("LoadScript('Fails.scr')"), "the chunk failed");
    EXPECT_NE(debug.Get().find("stack traceback"), std::string::npos);
    EXPECT_EQ(Eval("table.getn({LoadLibrary('Broken.scr')})"), "0");
}

TEST_F(GamePlayTest, SetStateWithoutAStateIsAScriptError)
{
    EXPECT_NE(Run("SetState{}").find("no state"), std::string::npos);
    EXPECT_NE(Run("S = { _State = ParseEventHandler{} } SetState(S)").find("no state"), std::string::npos);
}

}  // namespace
}  // namespace flow_test
