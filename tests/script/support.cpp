/*
 * Drives an interpreter state for tests that build their chunks with the assembler, and gives
 * those chunks small C functions to call. SetUp opens a state without libraries and empties the
 * shared finaliser log; a test then registers the functions it needs as globals, runs a chunk and
 * reads the results left on the stack. RunError and TakeResults empty the stack, so another run
 * can start from the bottom. The allocator at the end counts requests and passes them on to the
 * limited one.
 */
#include "tests/script/support.h"

std::vector<int> FinalizerLog;

void ScriptTest::SetUp()
{
    L = scr_open();
    ASSERT_NE(L, nullptr);
    FinalizerLog.clear();
}

void ScriptTest::TearDown()
{
    if (L != nullptr)
        scr_close(L);
    L = nullptr;
}

int ScriptTest::Run(const ScriptAsm &a, int nresults)
{
    a.Push(L);
    return scr_pcall(L, 0, nresults, 0);
}

std::string ScriptTest::RunError(const ScriptAsm &a)
{
    const int status = Run(a, 0);
    EXPECT_NE(status, 0);
    std::string msg = status != 0 && scr_isstring(L, -1) ? scr_tostring(L, -1) : "";
    scr_settop(L, 0);
    return msg;
}

void ScriptTest::SetGlobal(const char *name)
{
    scr_pushstring(L, name);
    // The table store wants the key under the value, so the name goes below what the caller
    // pushed.
    scr_insert(L, -2);
    scr_settable(L, SCR_GLOBALSINDEX);
}

void ScriptTest::GetGlobal(const char *name)
{
    scr_pushstring(L, name);
    scr_gettable(L, SCR_GLOBALSINDEX);
}

void ScriptTest::Register(const char *name, scr_CFunction f)
{
    scr_pushcfunction(L, f);
    SetGlobal(name);
}

std::string ScriptTest::String(int idx)
{
    const char *s = scr_tostring(L, idx);
    return s ? std::string(s, scr_strlen(L, idx)) : std::string("<not a string>");
}

int TestPcall(scr_State *L)
{
    // Slot 1 holds the function, so the argument count is one less than the top. The status then
    // goes in below whatever the call left: true with the results, or false with the message.
    const int status = scr_pcall(L, scr_gettop(L) - 1, SCR_MULTRET, 0);
    scr_pushboolean(L, status == 0);
    scr_insert(L, 1);
    return scr_gettop(L);
}

int TestError(scr_State *L)
{
    scr_settop(L, 1);
    return scr_error(L);
}

int TestSetMetatable(scr_State *L)
{
    scr_settop(L, 2);
    scr_setmetatable(L, 1);
    return 1;
}

int TestCoCreate(scr_State *L)
{
    scr_State *co = scr_newthread(L);
    scr_pushvalue(L, 1);
    scr_xmove(L, co, 1);
    return 1;
}

int TestCoResume(scr_State *L)
{
    scr_State *co = scr_tothread(L, 1);
    if (co == L) {  // resuming itself: the core reports it is not suspended
        const int status = scr_resume(co, 0);
        scr_pushboolean(L, status == 0);
        scr_insert(L, -2);
        return 2;
    }
    const int narg = scr_gettop(L) - 1;
    scr_xmove(L, co, narg);
    const int status = scr_resume(co, narg);
    // Whatever the coroutine yielded, returned or failed with is moved off its stack whole, and
    // TestCoStatus relies on that empty stack to tell a finished coroutine.
    const int nres = scr_gettop(co);
    scr_pushboolean(L, status == 0);
    scr_xmove(co, L, nres);
    return nres + 1;
}

int TestCoYield(scr_State *L) { return scr_yield(L, scr_gettop(L)); }

int TestCoStatus(scr_State *L)
{
    scr_State *co = scr_tothread(L, 1);
    if (L == co) {
        scr_pushstring(L, "running");
    } else {
        scr_Debug ar;
        // A coroutine not yet started has no active call but still holds its function on the
        // stack, so either sign means it can be resumed.
        if (scr_getstack(co, 0, &ar) > 0 || scr_gettop(co) > 0)
            scr_pushstring(L, "suspended");
        else
            scr_pushstring(L, "dead");
    }
    return 1;
}

int TestCallBack(scr_State *L)
{
    scr_call(L, scr_gettop(L) - 1, SCR_MULTRET);
    return scr_gettop(L);
}

int TestCollect(scr_State *L)
{
    ScriptCollectGarbage(L);
    return 0;
}

int TestFinalizer(scr_State *L)
{
    int id = -1;
    if (scr_getmetatable(L, 1)) {
        scr_pushstring(L, "id");
        scr_rawget(L, -2);
        if (scr_isnumber(L, -1))
            id = int(scr_tonumber(L, -1));
    }
    FinalizerLog.push_back(id);
    return 0;
}

GCObject *ObjectAt(scr_State *L, int idx)
{
    const TValue *o = idx > 0 ? L->base + (idx - 1) : L->top + idx;
    return iscollectable(o) ? gcvalue(o) : nullptr;
}

void PushTrackedUserdata(scr_State *L, int id)
{
    scr_newuserdata(L, 8);
    scr_newtable(L);
    scr_pushstring(L, "__gc");
    scr_pushcfunction(L, TestFinalizer);
    scr_rawset(L, -3);
    scr_pushstring(L, "id");
    scr_pushnumber(L, scr_Number(id));
    scr_rawset(L, -3);
    scr_setmetatable(L, -2);
}

std::vector<std::string> TakeResults(scr_State *L)
{
    std::vector<std::string> out;
    for (int i = 1; i <= scr_gettop(L); i++) {
        switch (scr_type(L, i)) {
        case SCR_TNIL:
            out.push_back("nil");
            break;
        case SCR_TBOOLEAN:
            out.push_back(scr_toboolean(L, i) ? "true" : "false");
            break;
        case SCR_TNUMBER: {
            char buff[64];
            scrObject_num2str(scr_tonumber(L, i), buff, sizeof buff);
            out.push_back(buff);
            break;
        }
        case SCR_TSTRING:
            out.push_back(std::string(scr_tostring(L, i), scr_strlen(L, i)));
            break;
        default:
            out.push_back(scr_typename(L, scr_type(L, i)));
            break;
        }
    }
    scr_settop(L, 0);
    return out;
}

void *CountedScriptAlloc(void *ud, void *block, size_t oldsize, size_t newsize)
{
    CountedScriptMemory *const m = static_cast<CountedScriptMemory *>(ud);
    // A null block counts as size 0 whatever oldsize says. Growing 16 bytes to 40 adds one request
    // and, when it succeeds, 40 to given; shrinking and freeing add nothing.
    const bool grows = newsize > (block != nullptr ? oldsize : 0);
    if (grows)
        m->requests++;
    void *const p = ScriptLimitedAlloc(&m->limit, block, oldsize, newsize);
    if (grows && p != nullptr)
        m->given += newsize;
    return p;
}
