// Host-driven collection: cycles, weak tables, finalisers and the sweep report.
#include <algorithm>
#include <cstring>

#include "script/auxlib.h"
#include "script/table.h"
#include "tests/script/support.h"

namespace {

std::vector<int> Reports;
scr_State *CollectingState = nullptr;
class Collection : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        Reports.clear();
        ScriptSweepReportHandler = [](int n) { Reports.push_back(n); };
    }
    void TearDown() override
    {
        ScriptSweepReportHandler = nullptr;
        ScriptTest::TearDown();
    }
    void Collect()
    {
        Reports.clear();
        ScriptCollectGarbage(L);
    }
    // Pushes a table that holds itself at [1]: counting never frees it.
    void PushSelfCycle()
    {
        scr_newtable(L);
        scr_pushvalue(L, -1);
        scr_rawseti(L, -2, 1);
    }
    // On an empty stack: pushes a table (index 1) whose metatable has the "__mode" given.
    void PushWeakTable(const char *mode)
    {
        scr_newtable(L);
        scr_newtable(L);
        scr_pushstring(L, "__mode");
        scr_pushstring(L, mode);
        scr_rawset(L, -3);
        scr_setmetatable(L, 1);
    }
};

TEST_F(Collection, CollectionWithNothingToFreeReportsNothing)
{
    Collect();  // whatever start-up left unreferenced
    Collect();
    EXPECT_TRUE(Reports.empty());
}

TEST_F(Collection, TwoTableCycleSurvivesCountingAndIsFreedByACollection)
{
    Collect();
    scr_newtable(L);
    scr_newtable(L);
    scr_pushvalue(L, 2);
    scr_rawseti(L, 1, 1);  // a[1] = b
    scr_pushvalue(L, 1);
    scr_rawseti(L, 2, 1);  // b[1] = a
    PushTrackedUserdata(L, 4);
    scr_rawseti(L, 1, 2);
    scr_settop(L, 0);
    EXPECT_TRUE(FinalizerLog.empty());
    Collect();  // the userdata is only finalised: a and b go
    EXPECT_EQ(FinalizerLog, std::vector<int>({4}));
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.back(), 2);
}

TEST_F(Collection, UserdataInACycleIsFinalisedByOneCollectionAndFreedByTheNext)
{
    Collect();
    PushSelfCycle();
    PushTrackedUserdata(L, 8);
    scr_rawseti(L, 1, 2);
    scr_settop(L, 0);
    Collect();
    EXPECT_EQ(FinalizerLog, std::vector<int>({8}));
    const size_t firstReports = Reports.size();
    EXPECT_GE(firstReports, 1u);
    Collect();  // freed now, its finaliser is not called again
    EXPECT_EQ(FinalizerLog, std::vector<int>({8}));
    EXPECT_FALSE(Reports.empty());
    Collect();
    EXPECT_TRUE(Reports.empty());
}

TEST_F(Collection, FinaliserRunsExactlyOnceWhenTheCountReachesZero)
{
    PushTrackedUserdata(L, 1);
    scr_settop(L, 0);
    EXPECT_EQ(FinalizerLog, std::vector<int>({1}));
    Collect();
    Collect();
    EXPECT_EQ(FinalizerLog, std::vector<int>({1}));
}

TEST_F(Collection, FinaliserThatStoresItsObjectKeepsItAlive)
{
    PushTrackedUserdata(L, 2);
    // Replace the finaliser by one that stores its argument in the global "saved".
    scr_getmetatable(L, 1);
    scr_pushstring(L, "__gc");
    scr_pushcfunction(L, [](scr_State *L1) {
        scr_pushstring(L1, "saved");
        scr_pushvalue(L1, 1);
        scr_settable(L1, SCR_GLOBALSINDEX);
        FinalizerLog.push_back(2);
        return 0;
    });
    scr_rawset(L, -3);
    scr_settop(L, 1);
    void *block = scr_touserdata(L, 1);
    scr_settop(L, 0);
    EXPECT_EQ(FinalizerLog, std::vector<int>({2}));
    GetGlobal("saved");
    EXPECT_EQ(scr_touserdata(L, -1), block);  // still valid memory
    EXPECT_EQ(ObjectAt(L, -1)->count, 2);
    scr_settop(L, 0);
    scr_pushnil(L);
    SetGlobal("saved");  // last reference: freed without a second finaliser call
    Collect();
    EXPECT_EQ(FinalizerLog, std::vector<int>({2}));
}

TEST_F(Collection, WeakValuedTableDropsTablesButKeepsStrings)
{
    PushWeakTable("v");
    scr_newtable(L);  // only referred to by the weak table and itself
    scr_pushvalue(L, -1);
    scr_rawseti(L, -2, 1);
    scr_rawseti(L, 1, 1);
    scr_pushstring(L, "a string value");
    scr_rawseti(L, 1, 2);
    scr_pushstring(L, "key");
    scr_newtable(L);
    scr_pushvalue(L, -1);
    scr_rawseti(L, -2, 1);
    scr_rawset(L, 1);
    Collect();
    scr_rawgeti(L, 1, 1);
    EXPECT_TRUE(scr_isnil(L, -1));
    scr_rawgeti(L, 1, 2);
    EXPECT_EQ(String(-1), "a string value");
    scr_pushstring(L, "key");
    scr_rawget(L, 1);
    EXPECT_TRUE(scr_isnil(L, -1));
}

TEST_F(Collection, WeakKeyedTableDropsEntriesWhoseKeysDied)
{
    PushWeakTable("k");
    scr_newtable(L);  // key kept alive by the stack
    scr_pushvalue(L, -1);
    scr_pushnumber(L, 1);
    scr_rawset(L, 1);
    scr_newtable(L);  // key in a cycle, dead
    scr_pushvalue(L, -1);
    scr_rawseti(L, -2, 1);
    scr_pushnumber(L, 2);
    scr_rawset(L, 1);
    Collect();
    int entries = 0;
    scr_pushnil(L);
    while (scr_next(L, 1)) {
        EXPECT_EQ(scr_tonumber(L, -1), 1.0f);
        scr_pop(L, 1);
        entries++;
    }
    EXPECT_EQ(entries, 1);
}

// A table traversed as weak while reachable, then left in a cycle of its own, is freed by the
// next collection with its metatable: round after round, the memory in use stays where it was.
TEST_F(Collection, AWeakTableInACycleIsFreedByTheCollectionAfterItBecomesGarbage)
{
    const auto round = [this] {
        PushWeakTable("k");
        scr_pushvalue(L, 1);
        scr_rawseti(L, 1, 1);  // t[1] = t keeps its count up
        Collect();             // traversed as weak while still reachable
        scr_settop(L, 0);
        Collect();
        ASSERT_FALSE(Reports.empty());
        EXPECT_EQ(Reports.back(), 2);  // from the object list: the weak table and its metatable
    };
    Collect();
    round();
    const size_t inUse = G(L)->nblocks;
    for (int i = 0; i < 50; i++)
        round();
    EXPECT_EQ(G(L)->nblocks, inUse);
}

TEST_F(Collection, ObjectsOnASuspendedCoroutineStackSurvive)
{
    Register("yield", TestCoYield);
    scr_State *co = scr_newthread(L);
    ScriptAsm body;
    body.LineDefined(1);
    body.ABx(OP_GETGLOBAL, 0, body.K("u"));
    body.ABx(OP_GETGLOBAL, 1, body.K("yield"));
    body.ABC(OP_CALL, 1, 1, 1);
    body.ABC(OP_RETURN, 0, 2, 0);
    body.Push(co);
    scr_newtable(L);  // u: a table in a cycle, held only by the coroutine's register
    scr_pushvalue(L, -1);
    scr_rawseti(L, -2, 1);
    PushTrackedUserdata(L, 6);
    scr_rawseti(L, -2, 2);
    SetGlobal("u");
    ASSERT_EQ(scr_resume(co, 0), 0);
    scr_pushnil(L);
    SetGlobal("u");
    Collect();
    EXPECT_TRUE(FinalizerLog.empty());
    ASSERT_EQ(scr_resume(co, 0), 0);  // finishes, returning u
    EXPECT_TRUE(scr_istable(co, -1));
    scr_settop(co, 0);
    Collect();
    EXPECT_EQ(FinalizerLog, std::vector<int>({6}));
}

// Closures that share an upvalue still open on a suspended coroutine keep its value alive, even
// when nothing else reaches the coroutine (here it holds only itself, so counting keeps it and a
// collection finds it unreachable): the value survives the collection that frees the coroutine
// and both closures still see it, with what it holds.
TEST_F(Collection, AValueReachedOnlyThroughAnOpenUpvalueSurvivesACollection)
{
    Register("yield", TestCoYield);
    ScriptAsm get;  // function() return t end
    get.Upvalues(1, {"t"}).LineDefined(3);
    get.ABC(OP_GETUPVAL, 0, 0, 0);
    get.ABC(OP_RETURN, 0, 2, 0);
    ScriptAsm body(1);  // function(self) local t = {u}; first, second = get, get; yield() end
    body.LineDefined(1);
    body.ABC(OP_NEWTABLE, 1, 0, 0);
    body.ABx(OP_GETGLOBAL, 2, body.K("u"));
    body.ABC(OP_SETTABLE, 1, ScriptAsm::RK(body.K(1.0f)), 2);
    const int nested = body.Nested(get);
    for (const int r : {2, 3}) {
        body.ABx(OP_CLOSURE, r, nested);
        body.ABC(OP_MOVE, 0, 1, 0);  // captures t
    }
    body.ABx(OP_SETGLOBAL, 2, body.K("first"));
    body.ABx(OP_SETGLOBAL, 3, body.K("second"));
    body.ABx(OP_GETGLOBAL, 4, body.K("yield"));
    body.ABC(OP_CALL, 4, 1, 1);
    body.ABC(OP_RETURN, 0, 1, 0);

    PushTrackedUserdata(L, 5);
    SetGlobal("u");
    scr_State *co = scr_newthread(L);
    body.Push(co);
    scr_pushvalue(L, 1);
    scr_xmove(L, co, 1);  // the coroutine is its own argument
    ASSERT_EQ(scr_resume(co, 1), 0);
    scr_settop(L, 0);
    scr_pushnil(L);
    SetGlobal("u");  // the userdata is held by t alone, t by the coroutine's stack
    co = nullptr;
    Collect();
    EXPECT_FALSE(Reports.empty());  // the coroutine went
    ASSERT_TRUE(FinalizerLog.empty()) << "the value of the open upvalue was collected";
    GetGlobal("first");
    scr_call(L, 0, 1);
    GetGlobal("second");
    scr_call(L, 0, 1);
    ASSERT_TRUE(scr_istable(L, 1));
    EXPECT_TRUE(scr_rawequal(L, 1, 2));  // one upvalue, shared
    scr_rawgeti(L, 1, 1);
    EXPECT_TRUE(scr_isuserdata(L, -1));
    scr_settop(L, 0);
    Collect();  // still held, now by the closed upvalue
    EXPECT_TRUE(FinalizerLog.empty());
    scr_pushnil(L);
    SetGlobal("first");
    scr_pushnil(L);
    SetGlobal("second");
    Collect();
    EXPECT_EQ(FinalizerLog, std::vector<int>({5}));
}

TEST_F(Collection, FinaliserErrorsDoNotEscapeTheCollection)
{
    PushTrackedUserdata(L, 1);
    scr_getmetatable(L, 1);
    scr_pushstring(L, "__gc");
    scr_pushcfunction(L, TestError);
    scr_rawset(L, -3);
    scr_newtable(L);  // cycle holding the userdata
    scr_pushvalue(L, -1);
    scr_rawseti(L, -2, 1);
    scr_pushvalue(L, 1);
    scr_rawseti(L, -2, 2);
    scr_settop(L, 0);
    Collect();
    EXPECT_EQ(scr_gettop(L), 0);
}

// A store that releases a userdata whose finaliser fails goes on: the error ends only the
// finaliser, the store is done, and what the released table held besides is released with it.
TEST_F(Collection, AFinaliserErrorInAReleaseEndsOnlyTheFinaliser)
{
    scr_newtable(L);
    PushTrackedUserdata(L, 1);
    scr_rawseti(L, -2, 1);
    PushTrackedUserdata(L, 2);
    scr_getmetatable(L, -1);
    scr_pushstring(L, "__gc");
    scr_pushcfunction(L, TestError);
    scr_rawset(L, -3);
    scr_pop(L, 1);
    scr_rawseti(L, -2, 2);  // in the middle, whichever end the release starts from
    PushTrackedUserdata(L, 3);
    scr_rawseti(L, -2, 3);
    SetGlobal("x");
    const char *const drop = "x = nil return 'stored'";
    ASSERT_EQ(scrL_loadbuffer(L, drop, std::strlen(drop), "=drop"), 0);
    ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0) << scr_tostring(L, -1);
    EXPECT_STREQ(scr_tostring(L, -1), "stored");
    scr_settop(L, 0);
    std::sort(FinalizerLog.begin(), FinalizerLog.end());
    EXPECT_EQ(FinalizerLog, std::vector<int>({1, 3}));
    GetGlobal("x");
    EXPECT_TRUE(scr_isnil(L, -1));
    scr_settop(L, 0);
    Collect();  // nothing of the table is left for a collection
    EXPECT_TRUE(Reports.empty());
}

bool OnUserdataList(scr_State *L, const GCObject *o)
{
    for (const GCObject *u = G(L)->rootudata; u != nullptr; u = u->next)
        if (u == o)
            return true;
    return false;
}

// A key whose value was set to nil through the raw assignment stays in its node, counted
// there. A collection keeps it even when nothing else reaches it: freed, it would leave the
// node pointing at freed memory.
TEST_F(Collection, AKeyKeptWithANilValueSurvivesCollections)
{
    scr_newtable(L);
    scr_pushvalue(L, 1);
    SetGlobal("t");
    PushTrackedUserdata(L, 6);
    GCObject *key = ObjectAt(L, 2);
    scr_pushvalue(L, 2);
    scr_pushnumber(L, 1);
    scr_rawset(L, 1);
    scr_pushvalue(L, 2);
    scr_pushnil(L);
    scr_rawset(L, 1);  // t[key] = nil: the key stays
    scr_settop(L, 0);  // now only t's node refers to it
    Collect();
    Collect();
    EXPECT_TRUE(FinalizerLog.empty());
    EXPECT_TRUE(OnUserdataList(L, key));
    GetGlobal("t");
    Table *t = static_cast<Table *>(ObjectAt(L, 1));
    int found = 0;
    for (int i = 0; i < sizenode(t); i++)
        if (iscollectable(gkey(gnode(t, i))) && gcvalue(gkey(gnode(t, i))) == key)
            found++;
    EXPECT_EQ(found, 1);
}

// A collection whose finaliser call finds too little stack room does not drop the finaliser:
// it runs in a later collection. A release with too little room leaves it to a collection too.
TEST_F(Collection, AFinaliserPutOffForWantOfStackRoomRunsInALaterCollection)
{
    for (const bool inCycle : {true, false}) {
        SCOPED_TRACE(inCycle ? "unreachable cycle" : "count reaching zero");
        FinalizerLog.clear();
        scr_settop(L, 0);
        Collect();
        if (inCycle)
            PushSelfCycle();
        else
            scr_newtable(L);
        PushTrackedUserdata(L, 9);
        scr_rawseti(L, 1, 2);
        scr_settop(L, 190);  // fills the stack all but a few slots
        scr_remove(L, 1);    // the table, and for a release the userdata, go with fewer than 24 free slots
        if (inCycle)
            Collect();
        EXPECT_TRUE(FinalizerLog.empty());
        scr_settop(L, 0);
        Collect();
        EXPECT_EQ(FinalizerLog, std::vector<int>({9}));
        Collect();
        EXPECT_EQ(FinalizerLog, std::vector<int>({9}));
    }
}

// A host hook that asks for a collection while one is under way (the sweep report), or while
// counting releases objects (a C finaliser), gets nothing: the lists are mid-change.
std::vector<int> NestedReports;
int HookDepth = 0;
int MaxHookDepth = 0;
void CollectingReport(int n)
{
    NestedReports.push_back(n);
    HookDepth++;
    MaxHookDepth = std::max(MaxHookDepth, HookDepth);
    ScriptCollectGarbage(CollectingState);
    HookDepth--;
}

TEST_F(Collection, ACollectionAskedForDuringACollectionDoesNothing)
{
    Collect();
    // Garbage on both lists: a userdata without finaliser and a table, each only in a cycle.
    PushSelfCycle();
    scr_newuserdata(L, 8);
    scr_rawseti(L, 1, 2);
    scr_settop(L, 0);
    CollectingState = L;
    NestedReports.clear();
    HookDepth = MaxHookDepth = 0;
    ScriptSweepReportHandler = CollectingReport;
    ScriptCollectGarbage(L);
    ScriptSweepReportHandler = nullptr;
    EXPECT_EQ(MaxHookDepth, 1);
    EXPECT_EQ(NestedReports, std::vector<int>({1, 1}));  // the userdata, then the table
}

int CollectInFinaliser(scr_State *L1)
{
    ScriptCollectGarbage(L1);
    FinalizerLog.push_back(int(Reports.size()));
    return 0;
}

TEST_F(Collection, ACollectionAskedForByAFinaliserOfAReleaseDoesNothing)
{
    Collect();
    PushSelfCycle();  // garbage only a collection frees
    scr_settop(L, 0);
    scr_newuserdata(L, 8);
    scr_newtable(L);
    scr_pushstring(L, "__gc");
    scr_pushcfunction(L, CollectInFinaliser);
    scr_rawset(L, -3);
    scr_setmetatable(L, 1);
    Reports.clear();
    scr_settop(L, 0);  // released: its finaliser asks for a collection
    EXPECT_EQ(FinalizerLog, std::vector<int>({0}));
    Collect();
    EXPECT_EQ(Reports, std::vector<int>({1}));  // the cycle goes now
}

TEST_F(Collection, ThresholdFiguresAreOnlyStored)
{
    const int count = scr_getgccount(L);
    scr_setgcthreshold(L, 0);
    EXPECT_EQ(scr_getgcthreshold(L), 0);
    EXPECT_EQ(scr_getgccount(L), count);
    scr_setgcthreshold(L, -1);
    EXPECT_EQ(scr_getgcthreshold(L), 0x3FFFFF);
}

TEST_F(Collection, ClosingTheStateRunsPendingFinalisers)
{
    scr_newtable(L);
    scr_pushvalue(L, -1);
    scr_rawseti(L, -2, 1);
    PushTrackedUserdata(L, 11);
    scr_rawseti(L, -2, 2);
    PushTrackedUserdata(L, 12);
    SetGlobal("g");
    scr_close(L);
    L = nullptr;
    std::vector<int> log = FinalizerLog;
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, std::vector<int>({11, 12}));
}

// Closing finalises every userdata with __gc in the order of the userdata list, newest first,
// wherever it is held: the stack, a global, a cycle.
TEST_F(Collection, ClosingTheStateFinalisesNewestFirst)
{
    PushTrackedUserdata(L, 1);  // stays on the stack
    PushTrackedUserdata(L, 2);
    SetGlobal("g");
    PushSelfCycle();  // holding 3
    PushTrackedUserdata(L, 3);
    scr_rawseti(L, -2, 2);
    scr_pop(L, 1);
    PushTrackedUserdata(L, 4);  // on the stack above 1
    scr_close(L);
    L = nullptr;
    EXPECT_EQ(FinalizerLog, std::vector<int>({4, 3, 2, 1}));
}

}  // namespace

namespace {

// __gc that fills the global table "t" with 100 new keys (forcing rehashes).
int GrowT(scr_State *L)
{
    scr_pushstring(L, "t");
    scr_gettable(L, SCR_GLOBALSINDEX);
    for (int i = 0; i < 100; i++) {
        scr_pushstring(L, ("grown" + std::to_string(i)).c_str());
        scr_pushnumber(L, scr_Number(i));
        scr_settable(L, -3);
    }
    return 0;
}

TEST_F(ScriptTest, FinaliserRunByANilAssignmentMayRehashThatTable)
{
    scr_newtable(L);
    scr_pushvalue(L, -1);
    SetGlobal("t");
    scr_pushstring(L, "k");
    scr_newuserdata(L, 4);
    scr_newtable(L);
    scr_pushstring(L, "__gc");
    scr_pushcfunction(L, GrowT);
    scr_rawset(L, -3);
    scr_setmetatable(L, -2);
    scr_settable(L, 1);  // t.k = userdata (its only reference)
    ScriptAsm a;         // t.k = nil, then next(t, "k") must fail: the key is gone
    a.ABx(OP_GETGLOBAL, 0, a.K("t"));
    a.ABC(OP_SETTABLE, 0, ScriptAsm::RK(a.K("k")), ScriptAsm::RK(a.KNil()));
    a.ABC(OP_GETTABLE, 1, 0, ScriptAsm::RK(a.K("grown99")));
    a.ABC(OP_RETURN, 1, 2, 0);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(Number(-1), 99.0f);
    scr_pushstring(L, "k");
    scr_rawget(L, 1);
    EXPECT_TRUE(scr_isnil(L, -1));
    scr_pushstring(L, "k");
    EXPECT_EQ(scrTable_findnode(L, hvalue(L->base), L->top - 1), nullptr);
}

}  // namespace

namespace {

bool FailAllocations = false;
void *FlakyAlloc(void *, void *block, size_t, size_t newsize)
{
    if (newsize == 0) {
        std::free(block);
        return nullptr;
    }
    if (FailAllocations)
        return nullptr;
    return std::realloc(block, newsize);
}

TEST(ScriptCollectionMemory, CollectionSkipsShrinkingWhenMemoryRunsOut)
{
    FailAllocations = false;
    scr_State *L = scr_open(FlakyAlloc);
    ASSERT_NE(L, nullptr);
    scr_newtable(L);
    for (int i = 1; i <= 2000; i++) {  // grows the string table well past 64 buckets
        scr_pushstring(L, ("text" + std::to_string(i)).c_str());
        scr_rawseti(L, 1, i);
    }
    const int grown = G(L)->strt.size;
    scr_settop(L, 0);
    FailAllocations = true;
    ScriptCollectGarbage(L);  // wants to halve the string table, cannot
    EXPECT_EQ(G(L)->strt.size, grown);
    scr_newtable(L);  // a failed allocation from the host ends as a memory error
    EXPECT_EQ(scr_gettop(L), 1);
    EXPECT_EQ(std::string(scr_tostring(L, 1)), "not enough memory");
    FailAllocations = false;
    ScriptCollectGarbage(L);
    EXPECT_LT(G(L)->strt.size, grown);
    scr_close(L);
}

}  // namespace
