// Calls, protected calls and their unwinding, stack exhaustion, and coroutines.
#include "tests/script/support.h"

namespace {
using Results = std::vector<std::string>;
constexpr int RK(int k) { return ScriptAsm::RK(k); }

// function f() return f() + 1 end, as the global "f"
ScriptAsm EndlessRecursion()
{
    ScriptAsm f;
    f.LineDefined(1).MaxStack(3);
    f.ABx(OP_GETGLOBAL, 0, f.K("f"), 2);
    f.ABC(OP_CALL, 0, 1, 2);
    f.ABC(OP_ADD, 0, 0, RK(f.K(1.0f)));
    f.ABC(OP_RETURN, 0, 2, 0);
    return f;
}

std::vector<std::string> OverflowMessages;

TEST_F(ScriptTest, ErrorInsidePcallLeavesTheMessageAtTheCallAndReleasesTheFrame)
{
    Register("error", TestError);
    ScriptAsm body;  // holds a tracked userdata in a register, then raises
    body.LineDefined(1);
    body.ABx(OP_GETGLOBAL, 0, body.K("u"));
    body.ABx(OP_GETGLOBAL, 1, body.K("error"));
    body.ABx(OP_LOADK, 2, body.K("boom"));
    body.ABC(OP_CALL, 1, 2, 1);
    body.ABC(OP_RETURN, 0, 1, 0);
    PushTrackedUserdata(L, 3);
    SetGlobal("u");
    scr_pushnumber(L, 99);  // a value below the call
    body.Push(L);
    GetGlobal("u");
    scr_pushnil(L);
    SetGlobal("u");  // only the stack holds it now
    ASSERT_EQ(scr_pcall(L, 1, 0, 0), SCR_ERRRUN);
    EXPECT_EQ(scr_gettop(L), 2);
    EXPECT_EQ(String(2), "boom");
    EXPECT_EQ(Number(1), 99.0f);
    EXPECT_EQ(FinalizerLog, std::vector<int>({3}));  // released by the unwinding
    for (StkId o = L->top; o < L->stack + L->stacksize; o++)
        EXPECT_TRUE(ttisnil(o));
}

TEST_F(ScriptTest, ErrorHandlerReplacesTheMessage)
{
    Register("error", TestError);
    scr_pushcfunction(L, [](scr_State *L1) {
        scr_pushstring(L1, "handled: ");
        scr_insert(L1, 1);
        scr_concat(L1, 2);
        return 1;
    });
    ScriptAsm body;
    body.ABx(OP_GETGLOBAL, 0, body.K("error"));
    body.ABx(OP_LOADK, 1, body.K("x"));
    body.ABC(OP_CALL, 0, 2, 1);
    body.ABC(OP_RETURN, 0, 1, 0);
    body.Push(L);
    ASSERT_EQ(scr_pcall(L, 0, 0, 1), SCR_ERRRUN);
    EXPECT_EQ(String(-1), "handled: x");
}

TEST_F(ScriptTest, ErrorHandlerThatIsNoFunctionGivesErrorInErrorHandling)
{
    Register("error", TestError);
    scr_pushnumber(L, 1);  // not a function
    ScriptAsm body;
    body.ABx(OP_GETGLOBAL, 0, body.K("error"));
    body.ABC(OP_CALL, 0, 1, 1);
    body.ABC(OP_RETURN, 0, 1, 0);
    body.Push(L);
    ASSERT_EQ(scr_pcall(L, 0, 0, 1), SCR_ERRERR);
    EXPECT_EQ(String(-1), "error in error handling");
}

TEST_F(ScriptTest, AfterEveryCallTheSlotsAboveTheResultsAreNil)
{
    ScriptAsm body;  // fills registers, returns one of them
    body.MaxStack(8);
    for (int r = 0; r < 8; r++)
        body.ABx(OP_LOADK, r, body.K("v" + std::to_string(r)));
    body.ABC(OP_RETURN, 3, 2, 0);
    ASSERT_EQ(Run(body, 1), 0);
    EXPECT_EQ(String(1), "v3");
    for (StkId o = L->top; o < L->stack + L->stacksize; o++)
        EXPECT_TRUE(ttisnil(o));
}

TEST_F(ScriptTest, DeepRecursionRaisesACatchableStackOverflow)
{
    OverflowMessages.clear();
    ScriptStackOverflowHandler = [](const char *m) { OverflowMessages.push_back(m); };
    ScriptAsm f = EndlessRecursion();
    for (int attempt = 0; attempt < 3; attempt++) {  // the state stays usable
        f.Push(L);
        SetGlobal("f");
        GetGlobal("f");
        ASSERT_EQ(scr_pcall(L, 0, 1, 0), SCR_ERRRUN);
        EXPECT_EQ(String(-1), "asm:2: stack overflow");
        scr_settop(L, 0);
        EXPECT_EQ(L->ci, L->base_ci);
    }
    ScriptStackOverflowHandler = nullptr;
    ASSERT_FALSE(OverflowMessages.empty());
    EXPECT_EQ(OverflowMessages.front(), "SCRIPT stack overflow");
}

TEST_F(ScriptTest, StackOverflowInsideAnErrorHandlerEndsAsErrorInErrorHandling)
{
    ScriptAsm f = EndlessRecursion();
    f.Push(L);
    SetGlobal("f");
    GetGlobal("f");  // the handler recurses too
    GetGlobal("f");
    EXPECT_EQ(scr_pcall(L, 0, 0, 1), SCR_ERRERR);
}

TEST_F(ScriptTest, CPushesPastTheStackRaiseInsteadOfWriting)
{
    scr_pushcfunction(L, [](scr_State *L1) {
        for (int i = 0; i < 1000; i++)
            scr_pushnumber(L1, scr_Number(i));
        return 0;
    });
    ASSERT_EQ(scr_pcall(L, 0, 0, 0), SCR_ERRRUN);
    EXPECT_EQ(String(-1), "stack overflow");
}

TEST_F(ScriptTest, CheckStackRefusesMoreThanTheFixedStackHolds)
{
    EXPECT_EQ(scr_checkstack(L, 2049), 0);
    EXPECT_EQ(scr_checkstack(L, 100), 1);
    EXPECT_EQ(scr_checkstack(L, 500), 0);
}

TEST_F(ScriptTest, UnprotectedErrorCallsThePanicFunctionAndEndsTheOperation)
{
    static int panics = 0;
    panics = 0;
    scr_atpanic(L, [](scr_State *) { return ++panics, 0; });
    scr_pushnumber(L, 1);
    scr_pushcfunction(L, TestError);
    scr_pushstring(L, "unprotected");
    scr_call(L, 1, 0);
    EXPECT_EQ(panics, 1);
    EXPECT_EQ(scr_gettop(L), 2);
    EXPECT_EQ(String(-1), "unprotected");
    EXPECT_EQ(L->ci, L->base_ci);
}

// ---- Coroutines ----

// function(a) local x = yield(a + 1); return x * 2 end
ScriptAsm YieldingBody()
{
    ScriptAsm co(1);
    co.LineDefined(1);
    co.ABx(OP_GETGLOBAL, 1, co.K("yield"));
    co.ABC(OP_ADD, 2, 0, RK(co.K(1.0f)));
    co.ABC(OP_CALL, 1, 2, 2);
    co.ABC(OP_MUL, 1, 1, RK(co.K(2.0f)));
    co.ABC(OP_RETURN, 1, 2, 0);
    return co;
}

class Coroutines : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        Register("yield", TestCoYield);
        Register("resume", TestCoResume);
        Register("status", TestCoStatus);
        Register("create", TestCoCreate);
        Register("callback", TestCallBack);
    }
    std::string Status(int idx)
    {
        scr_pushcfunction(L, TestCoStatus);
        scr_pushvalue(L, idx < 0 ? idx - 1 : idx);
        scr_call(L, 1, 1);
        std::string s = String(-1);
        scr_pop(L, 1);
        return s;
    }
    // Resumes the coroutine at stack index 1 with one number; returns the results.
    Results Resume(scr_Number arg)
    {
        scr_pushcfunction(L, TestCoResume);
        scr_pushvalue(L, 1);
        scr_pushnumber(L, arg);
        scr_call(L, 2, SCR_MULTRET);
        Results r;
        const int top = scr_gettop(L);
        for (int i = 2; i <= top; i++) {
            r.push_back(scr_isboolean(L, i) ? (scr_toboolean(L, i) ? "true" : "false") : String(i));
        }
        scr_settop(L, 1);
        return r;
    }
};

TEST_F(Coroutines, ResumeYieldAndFinish)
{
    scr_State *co = scr_newthread(L);
    YieldingBody().Push(co);
    EXPECT_EQ(Status(1), "suspended");
    EXPECT_EQ(Resume(5), Results({"true", "6"}));
    EXPECT_EQ(Status(1), "suspended");
    EXPECT_EQ(Resume(10), Results({"true", "20"}));
    EXPECT_EQ(Status(1), "dead");
    EXPECT_EQ(Resume(1), Results({"false", "cannot resume dead coroutine"}));
}

TEST_F(Coroutines, ResumingARunningCoroutineFails)
{
    ScriptAsm body;  // resumes itself through the global "self"
    body.LineDefined(1);
    body.ABx(OP_GETGLOBAL, 0, body.K("resume"));
    body.ABx(OP_GETGLOBAL, 1, body.K("self"));
    body.ABC(OP_CALL, 0, 2, 0);
    body.ABC(OP_RETURN, 0, 0, 0);
    scr_State *co = scr_newthread(L);
    scr_pushvalue(L, 1);
    SetGlobal("self");
    body.Push(co);
    EXPECT_EQ(Resume(0), Results({"true", "false", "cannot resume non-suspended coroutine"}));
}

TEST_F(Coroutines, YieldAcrossACCallFails)
{
    ScriptAsm body;  // callback(yield, 1): the yield runs below a C call
    body.LineDefined(1);
    body.ABx(OP_GETGLOBAL, 0, body.K("callback"));
    body.ABx(OP_GETGLOBAL, 1, body.K("yield"));
    body.ABx(OP_LOADK, 2, body.K(1.0f));
    body.ABC(OP_CALL, 0, 3, 1);
    body.ABC(OP_RETURN, 0, 1, 0);
    scr_State *co = scr_newthread(L);
    body.Push(co);
    EXPECT_EQ(Resume(0), Results({"false", "attempt to yield across metamethod/C-call boundary"}));
    EXPECT_EQ(Status(1), "dead");
}

// Gives the value on the top of the stack a new metatable whose only entry is event = f.
void SetMetamethod(scr_State *L, const char *event, scr_CFunction f)
{
    scr_newtable(L);
    scr_pushstring(L, event);
    scr_pushcfunction(L, f);
    scr_rawset(L, -3);
    scr_setmetatable(L, -2);
}

TEST_F(Coroutines, YieldFromAMetamethodFails)
{
    scr_newtable(L);
    SetMetamethod(L, "__index", TestCoYield);
    SetGlobal("obj");
    ScriptAsm body;
    body.LineDefined(1);
    body.ABx(OP_GETGLOBAL, 0, body.K("obj"));
    body.ABC(OP_GETTABLE, 0, 0, RK(body.K("k")));
    body.ABC(OP_RETURN, 0, 1, 0);
    scr_State *co = scr_newthread(L);
    body.Push(co);
    EXPECT_EQ(Resume(0), Results({"false", "attempt to yield across metamethod/C-call boundary"}));
}

TEST_F(Coroutines, ErrorInsideACoroutineKillsIt)
{
    ScriptAsm body;
    body.LineDefined(1);
    body.ABx(OP_GETGLOBAL, 0, body.K("nothing"), 3);
    body.ABC(OP_ADD, 0, RK(body.K(1.0f)), 0);  // arithmetic on nil
    body.ABC(OP_RETURN, 0, 1, 0);
    scr_State *co = scr_newthread(L);
    body.Push(co);
    EXPECT_EQ(Resume(0), Results({"false", "asm:3: attempt to perform arithmetic on global `nothing' (a nil value)"}));
    EXPECT_EQ(Status(1), "dead");
    EXPECT_EQ(co->ci, co->base_ci);
}

int ReturnDone(scr_State *L)
{
    scr_pushstring(L, "done");
    return 1;
}

// A thread at its first call record starts only when a function lies below the arguments of
// the resume; whatever else lies there (results of its finished body, its error message, a
// value the host left) makes it a dead coroutine, and nothing is called.
struct DeadThreadCase {
    const char *name;
    void (*prepare)(scr_State *co);  // leaves the thread at its first record with values
};

class ResumeOfADeadThread : public ScriptTest, public ::testing::WithParamInterface<DeadThreadCase> {};

TEST_P(ResumeOfADeadThread, PushesCannotResumeDeadCoroutine)
{
    scr_State *co = scr_newthread(L);
    GetParam().prepare(co);
    ASSERT_EQ(co->ci, co->base_ci);
    ASSERT_GT(scr_gettop(co), 0);
    scr_pushnumber(co, 1);  // an argument
    EXPECT_EQ(scr_resume(co, 1), SCR_ERRRUN);
    EXPECT_EQ(scr_gettop(co), 1);
    EXPECT_STREQ(scr_tostring(co, -1), "cannot resume dead coroutine");
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, ResumeOfADeadThread,
    ::testing::Values(DeadThreadCase{"ResultsOfItsBody",
                                     [](scr_State *co) {
                                         scr_pushcfunction(co, ReturnDone);
                                         ASSERT_EQ(scr_resume(co, 0), 0);
                                         ASSERT_STREQ(scr_tostring(co, -1), "done");
                                     }},
                      DeadThreadCase{"ItsErrorMessage",
                                     [](scr_State *co) {
                                         scr_pushcfunction(co, TestError);
                                         scr_pushstring(co, "failed");
                                         ASSERT_EQ(scr_resume(co, 1), SCR_ERRRUN);
                                     }},
                      DeadThreadCase{"ANumber", [](scr_State *co) { scr_pushnumber(co, 5); }},
                      DeadThreadCase{"ATableWithCall",
                                     [](scr_State *co) {
                                         scr_newtable(co);
                                         SetMetamethod(co, "__call", ReturnDone);
                                     }}),
    [](const ::testing::TestParamInfo<DeadThreadCase> &info) { return std::string(info.param.name); });

TEST_F(Coroutines, ReleasedSuspendedCoroutineKeepsItsUpvalueValuesInTheUpvalues)
{
    // The coroutine body makes a closure over its local and hands it out, then yields.
    ScriptAsm get;
    get.Upvalues(1, {"v"}).LineDefined(2);
    get.ABC(OP_GETUPVAL, 0, 0, 0);
    get.ABC(OP_RETURN, 0, 2, 0);
    ScriptAsm body;
    body.LineDefined(1);
    body.ABx(OP_LOADK, 0, body.K("kept"));
    body.ABx(OP_CLOSURE, 1, body.Nested(get));
    body.ABC(OP_MOVE, 0, 0, 0);
    body.ABx(OP_GETGLOBAL, 2, body.K("yield"));
    body.ABC(OP_MOVE, 3, 1, 0);
    body.ABC(OP_CALL, 2, 2, 1);
    body.ABC(OP_RETURN, 0, 1, 0);
    scr_State *co = scr_newthread(L);
    body.Push(co);
    Results r = Resume(0);
    ASSERT_EQ(r.size(), 2u);
    scr_pushcfunction(L, TestCoResume);  // once more to get the closure as a value
    scr_settop(L, 0);
    scr_newthread(L);  // replace the coroutine by a fresh one
    co = scr_newthread(L);
    body.Push(co);
    scr_remove(L, 1);
    scr_pushcfunction(L, TestCoResume);
    scr_pushvalue(L, 1);
    scr_call(L, 1, 2);  // true, closure
    scr_remove(L, 1);   // drop the coroutine: released while suspended
    scr_remove(L, 1);
    ASSERT_TRUE(scr_isfunction(L, 1));
    scr_call(L, 0, 1);
    EXPECT_EQ(String(1), "kept");
}

TEST_F(Coroutines, NestedResumesAreBounded)
{
    // Each coroutine resumes a new one running the same body: the chain ends with an error.
    ScriptAsm body;
    body.LineDefined(1);
    body.ABx(OP_GETGLOBAL, 0, body.K("resume"));
    body.ABx(OP_GETGLOBAL, 1, body.K("create"));
    body.ABx(OP_GETGLOBAL, 2, body.K("body"));
    body.ABC(OP_CALL, 1, 2, 2);
    body.ABC(OP_CALL, 0, 2, 0);
    body.ABC(OP_RETURN, 0, 0, 0);
    body.Push(L);
    SetGlobal("body");
    scr_State *co = scr_newthread(L);
    body.Push(co);
    Results r = Resume(0);
    ASSERT_FALSE(r.empty());
    // Somewhere down the chain a resume reports the bound.
    bool found = false;
    for (const std::string &s : r)
        found |= (s == "C stack overflow");
    EXPECT_TRUE(found);
}

}  // namespace

namespace {
TEST_F(ScriptTest, FunctionWithFewerUpvaluesThanItsCodeUsesIsRefused)
{
    ScriptAsm a;  // claims one upvalue, but is pushed as a closure without any
    a.Upvalues(1);
    a.ABC(OP_GETUPVAL, 0, 0, 0);
    a.ABC(OP_RETURN, 0, 2, 0);
    EXPECT_EQ(RunError(a), "bad code: function has fewer upvalues than its code uses");
}
}  // namespace
