// Class lookups through bases a script links as it likes: the walk is paid from the budget of
// the script's call, and a base shared by several classes is searched once in a lookup.
#include "binder_fixture.h"

#include <string>

namespace binder_test {
namespace {

constexpr int64_t kBudget = 1000000;

class LookupBudgetTest : public BinderTest {
protected:
    // Links a graph built by the script `graph' (which leaves its top class in `top') as a base
    // of the leaf's class, then sets the budget: building it is not what is measured.
    void LinkGraph(const std::string &graph)
    {
        SetGlobalObject("leaf", &leaf);
        ASSERT_EQ(Run((graph + "\n_G['CTestLeaf*']._bases.graph = top").c_str()), "");
        ScriptSetCallBudget(L, kBudget);
    }
    // How many missed lookups a call does before its budget is spent (the call must fail with
    // the budget's error).
    int MissedLookupsWithinBudget()
    {
        const std::string error = Run("lookups = 0\n"
                                      "while true do local x = leaf.Missing lookups = lookups + 1 end");
        EXPECT_EQ(error, "test:2: script ran too long");
        ScriptSetCallBudget(L, 0);
        return std::stoi(Eval("lookups"));
    }

    CTestLeaf leaf;
};

// Four bases at each of fourteen levels, all four the next level's one class: 4^14 paths
// through fifteen classes.
const char kSharedLevels[] = "top = {_funcs = {}, _bases = {}}\n"
                             "local level = top\n"
                             "for i = 1, 14 do\n"
                             "  local below = {_funcs = {}, _bases = {}}\n"
                             "  for k = 1, 4 do level._bases[k] = below end\n"
                             "  level = below\n"
                             "end\n"
                             "level._funcs.Deep = 'deep'";

TEST_F(LookupBudgetTest, ABaseSharedByManyPathsIsSearchedOnceInALookup)
{
    LinkGraph(kSharedLevels);
    // Found through the shared bases, and a key nobody holds missed, each at little cost: a
    // missed lookup enters each of the graph's fifteen classes once, so hundreds of them fit
    // in a budget an endless loop spends at once.
    EXPECT_EQ(Eval("leaf.Deep"), "deep");
    EXPECT_EQ(Eval("leaf:LeafOnly() + leaf:BaseOnly()"), "4");
    EXPECT_GT(MissedLookupsWithinBudget(), 100);
}

TEST_F(LookupBudgetTest, ALookupThroughMoreClassesThanTheBudgetPaysForStops)
{
    // Fifty thousand classes, none shared, one level below the top.
    LinkGraph("top = {_funcs = {}, _bases = {}}\n"
              "for i = 1, 50000 do top._bases[i] = {_funcs = {}, _bases = {}} end");
    EXPECT_EQ(Run("local found = leaf:LeafOnly()\nlocal missed = leaf.Missing"), "test:2: script ran too long");
    // The next call has its budget again, and a lookup that ends early is cheap.
    EXPECT_EQ(Eval("leaf:LeafOnly()"), "3");
    EXPECT_EQ(MissedLookupsWithinBudget(), 0);
}

// A change of a class costs the same however many answers its lookups left: a script that
// changes the class and looks a method up, over and over, after a hundred thousand names were
// looked up in it, is stopped by the budget as soon as before they were (the class holds them
// all either way; the run of the test program that has this test alone bounds its time:
// before, each change took as long as a walk over every answer kept).
TEST_F(LookupBudgetTest, AChangeCostsTheSameHoweverManyAnswersTheLookupsKept)
{
    SetGlobalObject("leaf", &leaf);
    const char kChangeAndLookUp[] = "rounds = 0\n"
                                    "while true do funcs.k1 = rounds local x = leaf.k2 rounds = rounds + 1 end";
    ASSERT_EQ(Run("funcs = _G['CTestLeaf*']._funcs\n"
                  "for i = 1, 100000 do funcs['k' .. i] = i end"),
              "");
    ScriptSetCallBudget(L, 30 * kBudget);
    EXPECT_EQ(Run(kChangeAndLookUp), "test:2: script ran too long");
    ScriptSetCallBudget(L, 0);
    const int withFew = std::stoi(Eval("rounds"));
    ASSERT_EQ(Run("local sum = 0 for i = 1, 100000 do sum = sum + leaf['k' .. i] end\n"
                  "assert(leaf.k100000 == 100000)"),
              "");
    ScriptSetCallBudget(L, 30 * kBudget);
    EXPECT_EQ(Run(kChangeAndLookUp), "test:2: script ran too long");
    ScriptSetCallBudget(L, 0);
    const int withMany = std::stoi(Eval("rounds"));
    EXPECT_GT(withFew, 50000);  // each round reads the large class table, paid as memory reads
    EXPECT_GT(withMany, withFew / 2);
    EXPECT_EQ(Eval("leaf.k1 == funcs.k1 and leaf.k99999"), "99999");
}

}  // namespace
}  // namespace binder_test
