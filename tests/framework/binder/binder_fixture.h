// A script state with the base libraries and the class binder pointed at it, plus a small
// class hierarchy bound for the tests: CTestBase* <- CTestMiddle* <- CTestLeaf*.
#pragma once

#include "framework/binder/script_binder.h"
#include "script/auxlib.h"
#include "script/libraries.h"
#include "tests/support/script_chunks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace binder_test {

class CTestBase : public IObject {
public:
    static const char *GetScriptTypeName() { return "CTestBase*"; }
    static void BindScript();

    const char *Name() const { return "base"; }
    int BaseOnly() const { return 1; }
    int Add(int a, int b) const { return a + b; }
    void SetLabel(const char *text) { label = text; }
    void Fail() { throw std::runtime_error("no model loaded"); }
    ScriptVector3 Position() const { return {1.0f, 2.0f, 3.0f}; }
    CTestBase *Partner() const { return partner; }
    void Adopt(CTestBase *other) { partner = other; }

    std::string label;
    CTestBase *partner = nullptr;
};

class CTestMiddle : public CTestBase {
public:
    static const char *GetScriptTypeName() { return "CTestMiddle*"; }
    static void BindScript();

    const char *Name() const { return "middle"; }
    int MiddleOnly() const { return 2; }
};

class CTestLeaf : public CTestMiddle {
public:
    static const char *GetScriptTypeName() { return "CTestLeaf*"; }
    static void BindScript();

    int LeafOnly() const { return 3; }
};

class BinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = ScriptOpenWithLimit(&memory);
        ASSERT_NE(L, nullptr);
        ScriptOpenLibraries(L);
        binder = CScriptBinder::GetInstance();
        binder->SetState(L);
    }
    void TearDown() override
    {
        binder->SetState(nullptr);
        scr_close(L);
    }

    template <class T>
    void SetGlobalObject(const char *name, T *object)
    {
        binder->SetGlobal(object, T::GetScriptTypeName(), name);
    }
    // Runs the chunk; "" when it succeeds, else the error message.
    std::string Run(const char *code) { return test_support::RunScriptChunk(L, code); }
    // Runs "return <expression>" and gives the result as text ("nil" for nil).
    std::string Eval(const std::string &expression) { return test_support::EvalScriptExpression(L, expression); }
    bool GlobalIsNil(const char *name)
    {
        ScriptPushGlobal(L, name);
        const bool nil = scr_isnil(L, -1);
        scr_pop(L, 1);
        return nil;
    }

    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
    CScriptBinder *binder = nullptr;
};

}  // namespace binder_test
