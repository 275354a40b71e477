// Fixture and small C functions shared by the interpreter's tests (the real libraries come
// with the language layer).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script/script.h"
#include "script/state.h"
#include "tests/script/assembler.h"

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Pushes the function built by a, calls it protected with the given arguments already
    // pushed after it, and returns the status. Results stay on the stack.
    int Run(const ScriptAsm &a, int nresults = SCR_MULTRET);
    // Runs a and returns its error message (fails the test when it succeeds).
    std::string RunError(const ScriptAsm &a);
    void SetGlobal(const char *name);  // pops the top into the global
    void GetGlobal(const char *name);  // pushes the global
    void Register(const char *name, scr_CFunction f);
    scr_Number Number(int idx) { return scr_tonumber(L, idx); }
    std::string String(int idx);

    scr_State *L = nullptr;
};

// Test C functions: pcall, error, setmetatable, coroutine create/resume/yield/status,
// a recorder of finaliser calls and a counter.
int TestPcall(scr_State *L);
int TestError(scr_State *L);
int TestSetMetatable(scr_State *L);
int TestCoCreate(scr_State *L);
int TestCoResume(scr_State *L);
int TestCoYield(scr_State *L);
int TestCoStatus(scr_State *L);
int TestCallBack(scr_State *L);  // calls its first argument from C with the rest
int TestCollect(scr_State *L);
// Records its first argument's "id" field (or -1) in FinalizerLog.
int TestFinalizer(scr_State *L);
extern std::vector<int> FinalizerLog;

// The object a stack index refers to (tests look at counts and marks directly).
GCObject *ObjectAt(scr_State *L, int idx);
// Pushes a userdata whose own metatable has __gc = TestFinalizer and the field "id".
void PushTrackedUserdata(scr_State *L, int id);
// Every value on the stack as text ("nil", "true", numbers with "%.14g", strings as they
// are, other types by name), bottom first; the stack is left empty.
std::vector<std::string> TakeResults(scr_State *L);

// A memory limit for a state (the game's by default) that also counts what the state asks of
// it: the requests that would grow its memory, and the bytes of the blocks it is given (a block
// that grows counts its whole new size). Give scr_open CountedScriptAlloc and one of these.
struct CountedScriptMemory {
    ScriptMemoryLimit limit;
    long requests = 0;
    uint64_t given = 0;
};
void *CountedScriptAlloc(void *ud, void *block, size_t oldsize, size_t newsize);
