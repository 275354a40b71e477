#include "binder_fixture.h"

#include "script/opcodes.h"

#include <memory>

namespace binder_test {

void CTestBase::BindScript()
{
    CScriptBinder *const b = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    b->CreateClassTable(type);
    b->AddMethod<CTestBase>(type, &CTestBase::Name, "Name");
    b->AddMethod<CTestBase>(type, &CTestBase::BaseOnly, "BaseOnly");
    b->AddMethod<CTestBase>(type, &CTestBase::Add, "Add");
    b->AddMethod<CTestBase>(type, &CTestBase::SetLabel, "SetLabel");
    b->AddMethod<CTestBase>(type, &CTestBase::Fail, "Fail");
    b->AddMethod<CTestBase>(type, &CTestBase::Position, "Position");
    b->AddMethod<CTestBase>(type, &CTestBase::Partner, "Partner");
    b->AddMethod<CTestBase>(type, &CTestBase::Adopt, "Adopt");
    b->AddFunction(
        type,
        [](scr_State *S) {
            scr_pushnumber(S, scr_Number(scr_gettop(S)));
            return 1;
        },
        "CountArguments");
    b->AddConstant(type, 7.5f, "LIMIT");
}

void CTestMiddle::BindScript()
{
    CScriptBinder *const b = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    b->CreateClassTable(type);
    b->LinkBase(type, CTestBase::GetScriptTypeName());
    b->AddMethod<CTestMiddle>(type, &CTestMiddle::Name, "Name");
    b->AddMethod<CTestMiddle>(type, &CTestMiddle::MiddleOnly, "MiddleOnly");
}

void CTestLeaf::BindScript()
{
    CScriptBinder *const b = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    b->CreateClassTable(type);
    b->LinkBase(type, CTestMiddle::GetScriptTypeName());
    b->LinkBase(type, "CNeverRegistered*");  // left out: nobody registered it
    b->AddMethod<CTestLeaf>(type, &CTestLeaf::LeafOnly, "LeafOnly");
}

namespace {

const CScriptTypeRegistration g_base(CTestBase::GetScriptTypeName(), CTestBase::BindScript);
const CScriptTypeRegistration g_middle(CTestMiddle::GetScriptTypeName(), CTestMiddle::BindScript);
const CScriptTypeRegistration g_leaf(CTestLeaf::GetScriptTypeName(), CTestLeaf::BindScript);

TEST_F(BinderTest, RegistrationsArePresentBeforeMain)
{
    EXPECT_TRUE(binder->IsRegistered("CTestBase*"));
    EXPECT_TRUE(binder->IsRegistered("CTestLeaf*"));
    EXPECT_FALSE(binder->IsRegistered("CNeverRegistered*"));
    // A second registration of a name keeps the first bind function.
    binder->RegisterType("CTestBase*", [] { FAIL() << "the second bind function ran"; });
    EXPECT_TRUE(binder->BindType("CTestBase*"));
    EXPECT_FALSE(binder->BindType("CNeverRegistered*"));
}

TEST_F(BinderTest, PushingAnObjectBuildsItsClassAndBasesOnDemand)
{
    for (const char *name : {"CTestBase*", "CTestMiddle*", "CTestLeaf*"})
        EXPECT_TRUE(GlobalIsNil(name)) << name;
    CTestLeaf leaf;
    SetGlobalObject("leaf", &leaf);
    for (const char *name : {"CTestBase*", "CTestMiddle*", "CTestLeaf*"})
        EXPECT_FALSE(GlobalIsNil(name)) << name;
    EXPECT_EQ(Eval("getmetatable(leaf)._name"), "CTestLeaf*");
    EXPECT_EQ(Eval("getmetatable(leaf) == _G['CTestLeaf*']"), "true");
    EXPECT_EQ(Eval("_G['CTestLeaf*']._bases['CTestMiddle*'] == _G['CTestMiddle*']"), "true");
    EXPECT_EQ(Eval("_G['CTestLeaf*']._bases['CNeverRegistered*']"), "nil");
    EXPECT_EQ(Eval("type(leaf._thisptr)"), "userdata");
}

// The class hierarchy as scripts see it: lookups through the bases, hiding by the class and
// by the object table, and constants.
TEST_F(BinderTest, LookupFindsInheritedMethodsHidesAndReadsConstants)
{
    CTestBase base;
    CTestLeaf leaf;
    SetGlobalObject("base", &base);
    SetGlobalObject("leaf", &leaf);
    const struct {
        const char *expression;
        const char *expected;
    } cases[] = {
        {"leaf:LeafOnly()", "3"},
        {"leaf:MiddleOnly()", "2"},
        {"leaf:BaseOnly()", "1"},   // two levels up
        {"leaf:Name()", "middle"},  // the nearer class hides the base
        {"base:Name()", "base"},
        {"leaf.LIMIT", "7.5"},  // a constant through the object table
        {"_G['CTestBase*']._funcs.LIMIT", "7.5"},
        {"leaf.Missing", "nil"},
        {"base.MiddleOnly", "nil"},
        {"leaf:Add(2, 3)", "5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    ASSERT_EQ(Run("leaf.Name = 'own field'"), "");
    EXPECT_EQ(Eval("leaf.Name"), "own field");  // the object table is looked at first
}

// A class keeps what its lookups found (methods of its bases too) where the interpreter finds
// it without a call, but every lookup answers as the classes' `_funcs` and `_bases` stand then:
// a method a script replaces or adds, in the class or in a base (one it linked itself too), by
// any kind of store, and a base it unlinks, count from the next lookup on, as do members the
// binder adds later.
TEST_F(BinderTest, LookupsFollowEveryEditOfTheClassTables)
{
    CTestLeaf leaf;
    SetGlobalObject("leaf", &leaf);
    EXPECT_EQ(Eval("leaf:BaseOnly()"), "1");
    EXPECT_EQ(Eval("getmetatable(leaf).__index(leaf, 'BaseOnly') == _G['CTestBase*']._funcs.BaseOnly"), "true");
    const struct {
        const char *edit;  // a script's edit, or empty for the binder's below
        const char *expression;
        const char *expected;
    } steps[] = {
        {"", "leaf:BaseOnly()", "1"},
        {"_G['CTestBase*']._funcs.BaseOnly = function() return 'replaced in the base' end", "leaf:BaseOnly()",
         "replaced in the base"},
        {"_G['CTestLeaf*']._funcs.BaseOnly = function() return 'hidden by the leaf' end", "leaf:BaseOnly()",
         "hidden by the leaf"},
        {"_G['CTestLeaf*']._funcs.BaseOnly = nil", "leaf:BaseOnly()", "replaced in the base"},
        {"rawset(_G['CTestBase*']._funcs, 'BaseOnly', function() return 'set raw' end)", "leaf:BaseOnly()", "set raw"},
        {"_G['CTestLeaf*']._funcs.Missing = 4", "leaf.Missing", "4"},
        {"_G['CTestLeaf*']._funcs = {}", "leaf.Missing", "nil"},
        {"extra = {_funcs = {Extra = 'linked'}}\n_G['CTestLeaf*']._bases[1] = extra", "leaf.Extra", "linked"},
        {"extra._funcs.Extra = 'changed'", "leaf.Extra", "changed"},
        {"rawset(_G['CTestLeaf*']._bases, 2, {_funcs = {Other = 'inserted'}})", "leaf.Other", "inserted"},
        {"rawset(_G['CTestLeaf*']._bases, 2, nil)", "leaf.Other", "nil"},
        {"rawset(_G['CTestLeaf*']._bases, 1, nil)", "leaf.Extra", "nil"},
        {"_G['CTestMiddle*']._funcs.Name = nil", "leaf:Name()", "base"},
        {"_G['CTestLeaf*']._bases['CTestMiddle*'] = nil", "leaf.MiddleOnly", "nil"},
        {"_G['CTestLeaf*']._bases['CTestMiddle*'] = _G['CTestMiddle*']", "leaf:MiddleOnly()", "2"},
    };
    for (const auto &step : steps) {
        if (*step.edit) {
            ASSERT_EQ(Run(step.edit), "") << step.edit;
        }
        EXPECT_EQ(Eval(step.expression), step.expected) << step.edit;
    }
    binder->AddFunction(
        "CTestLeaf*",
        [](scr_State *S) {
            scr_pushnumber(S, 42);
            return 1;
        },
        "BaseOnly");
    EXPECT_EQ(Eval("leaf:BaseOnly()"), "42");
    binder->AddConstant("CTestMiddle*", 9.0f, "MiddleOnly");
    EXPECT_EQ(Eval("leaf.MiddleOnly"), "9");
}

// Every class table's `__index` is the class lookup, a function scripts may call with an
// object and a key: it answers as indexing the object would, for every kind of key.
TEST_F(BinderTest, TheIndexOfAClassIsTheLookupFunction)
{
    CTestLeaf leaf;
    SetGlobalObject("leaf", &leaf);
    ASSERT_EQ(Run("index = getmetatable(leaf).__index\n"
                  "function count(...) return arg.n end\n"
                  "key = {}\n"
                  "_G['CTestLeaf*']._funcs[1] = 'one'\n"
                  "_G['CTestBase*']._funcs[key] = 'table key'\n"
                  "_G['CTestMiddle*']._funcs[true] = 'true key'\n"
                  "_G['CTestBase*']._funcs.Off = false"),
              "");
    EXPECT_EQ(Eval("type(index)"), "function");
    const struct {
        const char *key;
        const char *value;  // what the object and the function answer
    } cases[] = {
        {"'LeafOnly'", "_G['CTestLeaf*']._funcs.LeafOnly"},  // own
        {"'MiddleOnly'", "_G['CTestMiddle*']._funcs.MiddleOnly"},
        {"'BaseOnly'", "_G['CTestBase*']._funcs.BaseOnly"},  // two levels up
        {"'Name'", "_G['CTestMiddle*']._funcs.Name"},        // the nearer class hides the base
        {"'LIMIT'", "7.5"},
        {"'Off'", "false"},
        {"1", "'one'"},
        {"key", "'table key'"},
        {"true", "'true key'"},
        {"'Missing'", "nil"},
        {"2", "nil"},
        {"false", "nil"},
        {"'_funcs'", "nil"},  // a field of the class table, not a member
    };
    for (const auto &c : cases) {
        const std::string key = c.key, value = c.value;
        // Twice each: the second answer may come from what the first lookup found.
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(Eval("index(leaf, " + key + ") == " + value), "true") << key;
            EXPECT_EQ(Eval("leaf[" + key + "] == " + value), "true") << key;
        }
        EXPECT_EQ(Eval("count(index(leaf, " + key + "))"), value == "nil" ? "0" : "1") << key;
    }
    // A method it answers runs; other first arguments are looked up through their metatable.
    EXPECT_EQ(Eval("index(leaf, 'Add')(leaf, 2, 3)"), "5");
    EXPECT_EQ(Eval("index(setmetatable({}, getmetatable(leaf)), 'BaseOnly') == _G['CTestBase*']._funcs.BaseOnly"),
              "true");
    EXPECT_EQ(Eval("count(index({}, 'BaseOnly'))"), "0");
    EXPECT_EQ(Eval("count(index(5, 'BaseOnly'))"), "0");
    EXPECT_EQ(Eval("count(index())"), "0");
}

// What the lookups found is kept where no script reaches it: the class tables hold their four
// fields and nothing else, the lookup has no upvalues, and a store through `__index` fails
// instead of giving objects members no `_funcs` holds.
TEST_F(BinderTest, NoScriptReachesWhatTheLookupsKeep)
{
    CTestLeaf leaf;
    SetGlobalObject("leaf", &leaf);
    ASSERT_EQ(Run("for round = 1, 2 do local a, b, c = leaf:LeafOnly(), leaf:BaseOnly(), leaf.LIMIT end"), "");
    EXPECT_EQ(Run("getmetatable(leaf).__index.X = 1"), "test:1: attempt to index field `__index' (a function value)");
    EXPECT_EQ(Eval("leaf.X"), "nil");
    for (const char *type : {"CTestLeaf*", "CTestMiddle*", "CTestBase*"}) {
        const std::string cls = std::string("_G['") + type + "']";
        EXPECT_EQ(Eval("(function() local names = {}\n"
                       "  for k in pairs(" + cls + ") do table.insert(names, k) end\n"
                       "  table.sort(names) return table.concat(names, ' ') end)()"),
                  "__index _bases _funcs _name")
            << type;
        EXPECT_EQ(Eval("getmetatable(" + cls + ")"), "nil") << type;
        EXPECT_EQ(Eval("(function(...) return arg.n end)(debug.getupvalue(" + cls + ".__index, 1))"), "0") << type;
    }
    // The leaf's `_funcs` holds its own members only, however many inherited ones were found.
    EXPECT_EQ(Eval("(function() local n = 0 for k in pairs(_G['CTestLeaf*']._funcs) do n = n + 1 end return n end)()"),
              "1");
}

// Precompiled code may store list items into any table, a class's `_bases` too: the next lookup
// sees the base it stored.
TEST_F(BinderTest, AListStoreOfPrecompiledCodeCounts)
{
    CTestLeaf leaf;
    SetGlobalObject("leaf", &leaf);
    // setlist(t, v): compiled from source, then its NEWTABLE turned into a copy of t, so that
    // the list-building instruction stores v as t[1].
    const std::string source = "return function(t, v) local l = {v} end";
    ASSERT_EQ(scrL_loadbuffer(L, source.data(), source.size(), "=setlist"), 0);
    ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0);
    std::string chunk;
    ASSERT_EQ(scr_dump(
                  L,
                  [](scr_State *, const void *p, size_t size, void *data) {
                      static_cast<std::string *>(data)->append(static_cast<const char *>(p), size);
                      return 0;
                  },
                  &chunk),
              1);
    scr_pop(L, 1);
    const auto word = [](Instruction i) { return std::string(reinterpret_cast<const char *>(&i), sizeof i); };
    const std::string newTable = word(CREATE_ABC(OP_NEWTABLE, 2, 1, 0));
    const size_t at = chunk.find(newTable);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(chunk.find(newTable, at + 1), std::string::npos);
    chunk.replace(at, newTable.size(), word(CREATE_ABC(OP_MOVE, 2, 0, 0)));
    scr_pushstring(L, "setlistchunk");
    scr_pushlstring(L, chunk.data(), chunk.size());
    scr_rawset(L, SCR_GLOBALSINDEX);
    ASSERT_EQ(Run("setlist = assert(loadstring(setlistchunk))\n"
                  "local list = {}\n"
                  "setlist(list, 'stored')\n"
                  "assert(list[1] == 'stored')\n"
                  "_G['CTestLeaf*']._bases[1] = {_funcs = {Extra = 'linked'}}"),
              "");
    EXPECT_EQ(Eval("leaf.Extra"), "linked");
    EXPECT_EQ(Eval("leaf.Extra"), "linked");
    ASSERT_EQ(Run("setlist(_G['CTestLeaf*']._bases, {_funcs = {Extra = 'listed'}})"), "");
    EXPECT_EQ(Eval("leaf.Extra"), "listed");
}

TEST_F(BinderTest, EveryPushMakesANewTableWithTheSameClass)
{
    CTestBase base;
    SetGlobalObject("a", &base);
    SetGlobalObject("b", &base);
    EXPECT_EQ(Eval("a == b"), "false");
    EXPECT_EQ(Eval("getmetatable(a) == getmetatable(b)"), "true");
    EXPECT_EQ(Eval("a._thisptr == b._thisptr"), "true");
}

TEST_F(BinderTest, ArgumentsAreReadFromTheBaseOfTheCall)
{
    CTestBase base;
    SetGlobalObject("base", &base);
    const struct {
        const char *expression;
        const char *expected;
    } cases[] = {
        {"base:Add(2, 3)", "5"},
        {"base:Add(2, 3, 100)", "5"},        // extra arguments are ignored
        {"base:Add(2)", "2"},                // a missing one reads as 0
        {"base:Add(-2.7, '4')", "2"},        // truncated toward zero; numeric text converts
        {"base:CountArguments(1, 2)", "3"},  // a C function sees the object table too
    };
    for (const auto &c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(BinderTest, ResultsAndObjectArguments)
{
    CTestBase base;
    CTestLeaf leaf;
    SetGlobalObject("base", &base);
    SetGlobalObject("leaf", &leaf);
    EXPECT_EQ(Eval("base:Position().x + base:Position().y * 10 + base:Position().z * 100"), "321");
    // A null object comes back as an object table of null: it has no object to call.
    EXPECT_NE(Run("base:Partner():Name()").find("called without an object"), std::string::npos);
    ASSERT_EQ(Run("base:Adopt(leaf)"), "");
    EXPECT_EQ(base.partner, &leaf);
    EXPECT_EQ(Eval("getmetatable(base:Partner())._name"), "CTestBase*");
    EXPECT_EQ(Eval("base:Partner():Name()"), "base");  // the result's class is the declared one
    ASSERT_EQ(Run("base:Adopt(nil)"), "");
    EXPECT_EQ(base.partner, nullptr);
    EXPECT_NE(Run("base:Adopt({})").find("bad argument #1 to method 'Adopt' of CTestBase* (object expected)"),
              std::string::npos);
    ASSERT_EQ(Run("base:SetLabel(12)"), "");
    EXPECT_EQ(base.label, "12");
}

TEST_F(BinderTest, BadCallsRaiseScriptErrorsNamingTheMethod)
{
    CTestBase base;
    CTestLeaf leaf;
    SetGlobalObject("base", &base);
    SetGlobalObject("leaf", &leaf);
    const struct {
        const char *code;
        const char *message;
    } cases[] = {
        {"base.Name()", "method 'Name' of CTestBase* called without an object"},
        {"base.Name({})", "method 'Name' of CTestBase* called without an object"},
        {"_G['CTestLeaf*']._funcs.LeafOnly(base)",
         "method 'LeafOnly' of CTestLeaf* called on an object of another class"},
        {"base:SetLabel()", "bad argument #1 to method 'SetLabel' of CTestBase* (string expected)"},
        {"base:SetLabel({})", "bad argument #1 to method 'SetLabel' of CTestBase* (string expected)"},
        {"base:Fail()", "method 'Fail' of CTestBase* failed: no model loaded"},
        {"getmetatable(_G['CTestBase*']._funcs.Name).__call({CFunc = 1}, base)",
         "call of a method table that names no bound method"},
        {"local m = _G['CTestBase*']._funcs.Name\n"
         "getmetatable(m).__call({CFunc = getmetatable(m)}, base)",
         "call of a method table that names no bound method"},
    };
    for (const auto &c : cases)
        EXPECT_NE(Run(c.code).find(c.message), std::string::npos) << c.code << " -> " << Run(c.code);
}

// A method table's `__call` is the call thunk of its class and member signature (another class
// or signature has its own), and a call through it runs the member.
TEST_F(BinderTest, MethodTablesCallThroughTheThunkOfTheirClassAndSignature)
{
    CTestLeaf leaf;
    SetGlobalObject("leaf", &leaf);
    using BaseCount = int (CTestBase::*)() const;
    using MiddleCount = int (CTestMiddle::*)() const;
    using BaseName = const char *(CTestBase::*)() const;
    using MiddleName = const char *(CTestMiddle::*)() const;
    using BaseAdd = int (CTestBase::*)(int, int) const;
    const struct {
        const char *method;
        scr_CFunction thunk;
        const char *call;
        const char *result;
    } cases[] = {
        {"_G['CTestBase*']._funcs.BaseOnly", &ScriptMethodCallThunk<CTestBase, BaseCount, int>, "leaf:BaseOnly()", "1"},
        {"_G['CTestMiddle*']._funcs.MiddleOnly", &ScriptMethodCallThunk<CTestMiddle, MiddleCount, int>,
         "leaf:MiddleOnly()", "2"},
        {"_G['CTestBase*']._funcs.Name", &ScriptMethodCallThunk<CTestBase, BaseName, const char *>,
         "_G['CTestBase*']._funcs.Name(leaf)", "base"},
        {"_G['CTestMiddle*']._funcs.Name", &ScriptMethodCallThunk<CTestMiddle, MiddleName, const char *>, "leaf:Name()",
         "middle"},
        {"_G['CTestBase*']._funcs.Add", &ScriptMethodCallThunk<CTestBase, BaseAdd, int, int, int>, "leaf:Add(2, 3)",
         "5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        ASSERT_EQ(Run((std::string("thunk = getmetatable(") + c.method + ").__call").c_str()), "");
        ScriptPushGlobal(L, "thunk");
        EXPECT_TRUE(scr_tocfunction(L, -1) == c.thunk);
        scr_pop(L, 1);
        EXPECT_EQ(Eval(c.call), c.result);
    }
}

TEST_F(BinderTest, MethodOfADeletedObjectRaisesAScriptError)
{
    auto base = std::make_unique<CTestBase>();
    SetGlobalObject("held", base.get());
    ASSERT_EQ(Eval("held:Name()"), "base");
    base.reset();
    const std::string error = Run("held:Name()");
    EXPECT_NE(error.find("method 'Name' of CTestBase* called on an object that no longer exists"), std::string::npos)
        << error;
    // A stale object passed as an argument is refused the same way.
    CTestBase other;
    SetGlobalObject("other", &other);
    EXPECT_NE(Run("other:Adopt(held)").find("object that still exists expected"), std::string::npos);
    EXPECT_EQ(other.partner, nullptr);
}

// Every call reads the method from the method table it goes through and the object from the
// object table, as they stand then: what a script changes in them counts from the next call,
// after any number of calls before.
TEST_F(BinderTest, EachCallReadsItsMethodAndObjectAsTheyStandThen)
{
    CTestBase base;
    CTestLeaf leaf;
    SetGlobalObject("base", &base);
    SetGlobalObject("leaf", &leaf);
    ASSERT_EQ(Run("for i = 1, 3 do assert(leaf:BaseOnly() == 1 and base:BaseOnly() == 1) end"), "");
    // The base's method table now names the leaf's member: a leaf runs it, a base is refused.
    ASSERT_EQ(Run("_G['CTestBase*']._funcs.BaseOnly.CFunc = _G['CTestLeaf*']._funcs.LeafOnly.CFunc"), "");
    EXPECT_EQ(Eval("leaf:BaseOnly()"), "3");
    EXPECT_NE(Run("base:BaseOnly()").find("method 'LeafOnly' of CTestLeaf* called on an object of another class"),
              std::string::npos);
    // An object table pointed at another object calls on that one.
    ASSERT_EQ(Run("leaf._thisptr = base._thisptr"), "");
    EXPECT_EQ(Eval("leaf:Add(4, 5)"), "9");  // the leaf's class finds the method, the base runs it
    EXPECT_NE(Run("leaf:MiddleOnly()").find("method 'MiddleOnly' of CTestMiddle* called on an object of another class"),
              std::string::npos);
    // A method table without its field, or with another kind of value there, names no method.
    ASSERT_EQ(Run("_G['CTestBase*']._funcs.Add.CFunc = 'Add'"), "");
    EXPECT_NE(Run("base:Add(1, 2)").find("call of a method table that names no bound method"), std::string::npos);
    ASSERT_EQ(Run("_G['CTestBase*']._funcs.Add.CFunc = nil"), "");
    EXPECT_NE(Run("base:Add(1, 2)").find("call of a method table that names no bound method"), std::string::npos);
}

// A call function whose field names the host replaced reads the fields those names give.
TEST_F(BinderTest, ACallFunctionWithOtherFieldNamesReadsThoseFields)
{
    CTestBase base;
    SetGlobalObject("base", &base);
    ASSERT_EQ(Eval("base:BaseOnly()"), "1");
    ASSERT_EQ(Run("callOfBaseOnly = getmetatable(_G['CTestBase*']._funcs.BaseOnly).__call"), "");
    const auto setName = [this](int upvalue, auto push) {
        ScriptPushGlobal(L, "callOfBaseOnly");
        push();
        ASSERT_NE(scr_setupvalue(L, -2, upvalue), nullptr);
        scr_pop(L, 1);
    };
    setName(2, [this] { scr_pushstring(L, "other"); });
    EXPECT_NE(Run("base:BaseOnly()").find("method 'BaseOnly' of CTestBase* called without an object"),
              std::string::npos);
    ASSERT_EQ(Run("base.other = base._thisptr"), "");
    EXPECT_EQ(Eval("base:BaseOnly()"), "1");
    // A name that is no string finds nothing.
    setName(1, [this] { scr_pushnumber(L, 12); });
    EXPECT_NE(Run("base:BaseOnly()").find("call of a method table that names no bound method"), std::string::npos);
}

// A call finds the method table's `CFunc` and the object table's `_thisptr` wherever their
// tables keep them: beside other fields, after the tables grew, after a field was cleared and
// set again.
TEST_F(BinderTest, MethodAndObjectFieldsAreFoundWhereverTheirTablesKeepThem)
{
    CTestBase base;
    SetGlobalObject("base", &base);
    ASSERT_EQ(Run("add = _G['CTestBase*']._funcs.Add"), "");
    const struct {
        const char *change;
        const char *call;
        const char *expected;
    } cases[] = {
        {"", "base:Add(2, 3)", "5"},
        {"base.a = 1", "base:Add(2, 4)", "6"},
        {"add.a = 1", "base:Add(2, 5)", "7"},
        {"for i = 1, 40 do base['f' .. i] = i; add['f' .. i] = i end", "base:Add(2, 6)", "8"},
        {"for i = 1, 40 do base['f' .. i] = nil; add['f' .. i] = nil end", "base:Add(2, 7)", "9"},
        {"local p = base._thisptr; base._thisptr = nil; base.b = 2; base._thisptr = p", "base:Add(3, 7)", "10"},
        {"local c = add.CFunc; add.CFunc = nil; add.b = 2; add.CFunc = c", "base:Add(4, 7)", "11"},
        {"base._thisptr = nil", "(function() local ok, e = pcall(base.Add, base, 1, 1) return e end)()",
         "method 'Add' of CTestBase* called without an object"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Run(c.change), "") << c.change;
        const std::string result = Eval(c.call);
        EXPECT_NE(result.find(c.expected), std::string::npos) << c.change << " -> " << result;
    }
}

// The field names of a call function need not be the interned strings the binder gives it: a
// name built by a concatenation reads the same field.
TEST_F(BinderTest, ACallFunctionFindsItsFieldsByTheTextOfItsNames)
{
    CTestBase base;
    SetGlobalObject("base", &base);
    ASSERT_EQ(Run("callOfAdd = getmetatable(_G['CTestBase*']._funcs.Add).__call"), "");
    const char *const names[2][2] = {{"CF", "unc"}, {"_this", "ptr"}};
    for (int upvalue = 1; upvalue <= 2; upvalue++) {
        ScriptPushGlobal(L, "callOfAdd");
        scr_pushstring(L, names[upvalue - 1][0]);
        scr_pushstring(L, names[upvalue - 1][1]);
        scr_concat(L, 2);
        ASSERT_NE(scr_setupvalue(L, -2, upvalue), nullptr);
        scr_pop(L, 1);
        EXPECT_EQ(Eval("base:Add(20, " + std::to_string(upvalue) + ")"), std::to_string(20 + upvalue));
    }
}

TEST_F(BinderTest, ACyclicHierarchyMadeByAScriptIsAnErrorNotACrash)
{
    CTestLeaf leaf;
    SetGlobalObject("leaf", &leaf);
    ASSERT_EQ(Run("local c = getmetatable(leaf) c._bases.loop = c"), "");
    EXPECT_EQ(Eval("leaf:LeafOnly()"), "3");
    EXPECT_NE(Run("return leaf.Missing").find("class hierarchy deeper than"), std::string::npos);
}

// Every class a lookup meets must be a table holding a table `_funcs`, and every base of a
// `_bases` is any value but nil: anything else a script puts there fails the lookup as indexing
// it would, once the lookup gets to it. A `_bases` that is not a table links no bases.
TEST_F(BinderTest, ALookupMeetingAClassOrFuncsThatIsNoTableRaisesTheIndexError)
{
    CTestLeaf leaf;
    const struct {
        const char *edit;
        const char *expression;
        const char *expected;
    } cases[] = {
        {"_G['CTestLeaf*']._bases.bad = 5", "leaf.Missing", "error: attempt to index a number value"},
        {"_G['CTestLeaf*']._bases.bad = false", "leaf.Missing", "error: attempt to index a boolean value"},
        {"_G['CTestLeaf*']._bases.bad = 'CTestBase*'", "leaf:LeafOnly()", "3"},  // found before the base
        {"_G['CTestLeaf*']._funcs = nil", "leaf.LeafOnly", "error: attempt to index a nil value"},
        {"_G['CTestLeaf*']._funcs = 'LeafOnly'", "leaf.LeafOnly", "error: attempt to index a string value"},
        {"_G['CTestBase*']._funcs = false", "leaf:MiddleOnly()", "2"},
        {"_G['CTestBase*']._funcs = false", "leaf.Missing", "error: attempt to index a boolean value"},
        // The count "n" the table functions keep is a base too.
        {"table.insert(_G['CTestLeaf*']._bases, {_funcs = {}})", "leaf.Missing",
         "error: attempt to index a number value"},
        {"_G['CTestLeaf*']._bases = 7", "leaf:LeafOnly()", "3"},
        {"_G['CTestLeaf*']._bases = 7", "leaf.BaseOnly", "nil"},
        // A table given the lookup as its `__index` by a script: its "class" has no `_funcs`.
        {"forged = setmetatable({}, {__index = getmetatable(leaf).__index})", "forged.x",
         "error: attempt to index a nil value"},
    };
    for (const auto &c : cases) {
        // Fresh classes, and the object pushed with them, for every case.
        CTestBase::BindScript();
        CTestMiddle::BindScript();
        CTestLeaf::BindScript();
        SetGlobalObject("leaf", &leaf);
        ASSERT_EQ(Eval("leaf.Missing"), "nil") << c.edit;
        ASSERT_EQ(Run(c.edit), "") << c.edit;
        EXPECT_EQ(Eval(c.expression), c.expected) << c.edit;
    }
}

TEST_F(BinderTest, GlobalsAreSetAndRemoved)
{
    CTestBase base;
    binder->SetGlobal(&base, CTestBase::GetScriptTypeName(), "Thing");
    EXPECT_EQ(Eval("Thing:Name()"), "base");
    EXPECT_EQ(binder->FindRememberedGlobal("Thing"), &base);
    binder->RemoveGlobal("Thing");
    EXPECT_TRUE(GlobalIsNil("Thing"));
    EXPECT_EQ(binder->FindRememberedGlobal("Thing"), nullptr);
}

// Removing a global assigns nil as a script's assignment does: a `__newindex` the script gave
// the globals sees the removal of a name that is already absent (a present one is just cleared).
TEST_F(BinderTest, RemovingAGlobalIsAnAssignmentAGlobalsNewindexSees)
{
    CTestBase base;
    binder->SetGlobal(&base, CTestBase::GetScriptTypeName(), "Present");
    ASSERT_EQ(Run("seen = {}\n"
                  "setmetatable(_G, {__newindex = function(t, k, v) table.insert(seen, k) rawset(t, k, v) end})"),
              "");
    binder->RemoveGlobal("Present");
    binder->RemoveGlobal("Absent");
    EXPECT_TRUE(GlobalIsNil("Present"));
    EXPECT_TRUE(GlobalIsNil("Absent"));
    EXPECT_EQ(Eval("table.concat(seen, ' ')"), "Absent");
}

// Two objects publishing under one name: the one that published first withdrawing its global
// leaves the name to the later one; the later one's withdrawal removes it.
TEST_F(BinderTest, AnObjectRemovesTheGlobalOfItsNameOnlyWhileItHoldsIt)
{
    CTestBase first;
    CTestLeaf later;
    binder->SetGlobal(&first, CTestBase::GetScriptTypeName(), "Shared");
    binder->SetGlobal(&later, CTestLeaf::GetScriptTypeName(), "Shared");
    binder->RemoveGlobal("Shared", &first);
    EXPECT_EQ(binder->FindRememberedGlobal("Shared"), &later);
    EXPECT_EQ(Eval("Shared:LeafOnly()"), "3");
    binder->RemoveGlobal("Shared", &later);
    EXPECT_TRUE(GlobalIsNil("Shared"));
    EXPECT_EQ(binder->FindRememberedGlobal("Shared"), nullptr);
}

// A state attached later gets every global published before it, in the order they were first
// set, whichever came first, the object or the state; what was removed or destroyed meanwhile
// stays out.
TEST_F(BinderTest, AStateAttachedLaterGetsEveryRememberedGlobal)
{
    binder->SetState(nullptr);
    CTestBase base;
    CTestLeaf leaf;
    const size_t before = binder->GetRememberedGlobalCount();
    binder->SetGlobal(&base, CTestBase::GetScriptTypeName(), "EarlyBase");
    binder->SetGlobal(&leaf, CTestLeaf::GetScriptTypeName(), "EarlyLeaf");
    binder->SetGlobal(&base, CTestBase::GetScriptTypeName(), "Withdrawn");
    binder->RemoveGlobal("Withdrawn");
    {
        CTestMiddle gone;
        binder->SetGlobal(&gone, CTestMiddle::GetScriptTypeName(), "Gone");
    }
    EXPECT_EQ(binder->GetRememberedGlobalCount(), before + 2);
    binder->SetState(L);
    EXPECT_EQ(Eval("EarlyBase:Name()"), "base");
    EXPECT_EQ(Eval("EarlyLeaf:LeafOnly() + EarlyLeaf:BaseOnly()"), "4");
    EXPECT_EQ(Eval("getmetatable(EarlyLeaf) == _G['CTestLeaf*']"), "true");
    EXPECT_TRUE(GlobalIsNil("Withdrawn"));
    EXPECT_TRUE(GlobalIsNil("Gone"));

    // A second state gets them again; the first keeps its own tables.
    scr_State *const first = L;
    ScriptMemoryLimit secondMemory;
    L = ScriptOpenWithLimit(&secondMemory);
    ASSERT_NE(L, nullptr);
    ScriptOpenLibraries(L);
    binder->SetState(L);
    EXPECT_EQ(Eval("EarlyBase:Name()"), "base");
    binder->RemoveGlobal("EarlyBase");
    binder->RemoveGlobal("EarlyLeaf");
    EXPECT_TRUE(GlobalIsNil("EarlyBase"));
    binder->SetState(nullptr);
    scr_close(L);
    // A state attached after the removal does not get them.
    L = ScriptOpenWithLimit(&secondMemory);
    ASSERT_NE(L, nullptr);
    binder->SetState(L);
    EXPECT_TRUE(GlobalIsNil("EarlyBase"));
    EXPECT_TRUE(GlobalIsNil("EarlyLeaf"));
    EXPECT_EQ(binder->GetRememberedGlobalCount(), before);
    binder->SetState(nullptr);
    scr_close(L);
    L = first;
    binder->SetState(L);
}

TEST_F(BinderTest, ANameTakenOverIsPublishedForItsNewObject)
{
    CTestBase base;
    CTestMiddle middle;
    binder->SetGlobal(&base, CTestBase::GetScriptTypeName(), "Holder");
    binder->SetGlobal(&middle, CTestMiddle::GetScriptTypeName(), "Holder");
    EXPECT_EQ(Eval("Holder:Name()"), "middle");
    binder->SetState(nullptr);
    binder->SetState(L);
    EXPECT_EQ(Eval("Holder:Name()"), "middle");
    EXPECT_EQ(binder->FindRememberedGlobal("Holder"), &middle);
    binder->RemoveGlobal("Holder");
}

TEST_F(BinderTest, TheFillFunctionRunsOnEveryTablePublished)
{
    static int fills = 0;
    fills = 0;
    CTestBase base;
    const CScriptBinder::GlobalFill fill = [](scr_State *S, IObject *object) {
        ++fills;
        scr_pushstring(S, "Extra");
        scr_pushboolean(S, object != nullptr);
        scr_settable(S, -3);
        scr_pushnumber(S, 1);  // left on the stack: the binder restores it
    };
    binder->SetGlobal(&base, CTestBase::GetScriptTypeName(), "Filled", fill);
    EXPECT_EQ(Eval("Filled.Extra"), "true");
    binder->SetState(nullptr);
    binder->SetState(L);
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(Eval("Filled.Extra and Filled:Name()"), "base");
    binder->RemoveGlobal("Filled");
}

TEST_F(BinderTest, EnsureClassTableKeepsATableThatIsThere)
{
    EXPECT_FALSE(binder->EnsureClassTable("CNeverRegistered*"));
    ASSERT_TRUE(binder->EnsureClassTable(CTestMiddle::GetScriptTypeName()));
    ASSERT_EQ(Run("kept = _G['CTestMiddle*']"), "");
    ASSERT_TRUE(binder->EnsureClassTable(CTestMiddle::GetScriptTypeName()));
    EXPECT_EQ(Eval("kept == _G['CTestMiddle*']"), "true");
    binder->SetState(nullptr);
    EXPECT_FALSE(binder->EnsureClassTable(CTestMiddle::GetScriptTypeName()));
    binder->SetState(L);
}

TEST_F(BinderTest, AnUnregisteredTypeGivesATableWithoutMethods)
{
    CTestBase base;
    binder->SetGlobal(&base, "CNeverRegistered*", "orphan");
    EXPECT_EQ(Eval("getmetatable(orphan)"), "nil");
    EXPECT_NE(Run("orphan:Name()"), "");
}

TEST_F(BinderTest, BindingAgainReplacesTheClassTable)
{
    CTestBase base;
    SetGlobalObject("early", &base);
    ASSERT_EQ(Run("early_class = getmetatable(early)"), "");
    CTestBase::BindScript();
    SetGlobalObject("late", &base);
    EXPECT_EQ(Eval("getmetatable(early) == early_class"), "true");
    EXPECT_EQ(Eval("getmetatable(late) == early_class"), "false");
    EXPECT_EQ(Eval("early:Name() .. late:Name()"), "basebase");
}

TEST_F(BinderTest, FindMethodSearchesTheClassThenItsBases)
{
    CTestLeaf leaf;
    SetGlobalObject("leaf", &leaf);
    const int top = scr_gettop(L);
    scr_pushstring(L, "BaseOnly");
    ScriptPushGlobal(L, "CTestLeaf*");
    ASSERT_TRUE(ScriptBinderFindMethod(L));
    EXPECT_EQ(scr_gettop(L), top + 1);
    EXPECT_TRUE(scr_istable(L, -1));  // a method table
    scr_pop(L, 1);
    scr_pushstring(L, "Nowhere");
    ScriptPushGlobal(L, "CTestLeaf*");
    EXPECT_FALSE(ScriptBinderFindMethod(L));
    EXPECT_EQ(scr_gettop(L), top);
}

}  // namespace

}  // namespace binder_test

namespace binder_test {
namespace {

// A bound class whose IObject part is not at its start, and two classes derived from it that
// place it differently again: an inherited method must run on the right part of each.
struct CTestPadding {
    virtual ~CTestPadding() = default;
    double padding[3] = {0, 0, 0};
};

class CTestPlaced : public CTestPadding, public IObject {
public:
    static const char *GetScriptTypeName() { return "CTestPlaced*"; }
    static void BindScript()
    {
        CScriptBinder *const b = CScriptBinder::GetInstance();
        b->CreateClassTable(GetScriptTypeName());
        b->AddMethod<CTestPlaced>(GetScriptTypeName(), &CTestPlaced::Value, "Value");
    }
    int Value() const { return value; }
    int value = 0;
};

class CTestPlacedChild : public CTestPlaced {
public:
    static const char *GetScriptTypeName() { return "CTestPlacedChild*"; }
    static void BindScript()
    {
        CScriptBinder *const b = CScriptBinder::GetInstance();
        b->CreateClassTable(GetScriptTypeName());
        b->LinkBase(GetScriptTypeName(), CTestPlaced::GetScriptTypeName());
    }
};

struct CTestMorePadding {
    virtual ~CTestMorePadding() = default;
    char bytes[40] = {};
};

class CTestPlacedLater : public CTestMorePadding, public CTestPlacedChild {
public:
    static const char *GetScriptTypeName() { return "CTestPlacedLater*"; }
    static void BindScript()
    {
        CScriptBinder *const b = CScriptBinder::GetInstance();
        b->CreateClassTable(GetScriptTypeName());
        b->LinkBase(GetScriptTypeName(), CTestPlacedChild::GetScriptTypeName());
    }
};

const CScriptTypeRegistration g_placed(CTestPlaced::GetScriptTypeName(), CTestPlaced::BindScript);
const CScriptTypeRegistration g_placedChild(CTestPlacedChild::GetScriptTypeName(), CTestPlacedChild::BindScript);
const CScriptTypeRegistration g_placedLater(CTestPlacedLater::GetScriptTypeName(), CTestPlacedLater::BindScript);

}  // namespace

// Calls on objects of classes derived from the method's own find the method's part of each
// object, call after call and class after class, and an object of another class is still refused.
TEST_F(BinderTest, InheritedMethodsRunOnTheirOwnPartOfEveryDerivedObject)
{
    CTestPlaced placed;
    CTestPlacedChild child;
    CTestPlacedLater later;
    CTestPlacedChild secondChild;
    placed.value = 1;
    child.value = 2;
    later.value = 3;
    secondChild.value = 4;
    SetGlobalObject("placed", &placed);
    SetGlobalObject("child", &child);
    SetGlobalObject("later", &later);
    SetGlobalObject("second", &secondChild);
    CTestBase base;
    SetGlobalObject("base", &base);
    EXPECT_EQ(Eval("(function() local s = '' for i = 1, 3 do\n"
                   "  s = s .. placed:Value() .. child:Value() .. later:Value() .. second:Value() end\n"
                   "  return s end)()"),
              "123412341234");
    const std::string refused = Run("_G['CTestPlaced*']._funcs.Value(base)");
    EXPECT_NE(refused.find("method 'Value' of CTestPlaced* called on an object of another class"), std::string::npos)
        << refused;
    const std::string refusedBase = Run("_G['CTestBase*']._funcs.Name(later)");
    EXPECT_NE(refusedBase.find("called on an object of another class"), std::string::npos) << refusedBase;
}

}  // namespace binder_test
