/*
 * Checks the small shared building blocks through their public calls: the tokenizer that walks a
 * CString, CString copying, the memory category switch, a singleton created on demand and a list
 * with a fixed capacity. The singleton test works on static state, so it compares its counts with
 * those it found and destroys its instance before it ends.
 */
#include "framework/shared/fixed_list.h"
#include "framework/shared/memory_category.h"
#include "framework/shared/singleton.h"
#include "framework/shared/string_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Tokens(const char *text, const char *delimiters)
{
    // The tokenizer is made from this local string, so the string has to live until the loop is
    // done; the tokens leave as std::string copies.
    const CString source(text);
    std::vector<std::string> tokens;
    for (CStringTokenizer t = source.Tokenize(delimiters); t.HasToken(); t.Next())
        tokens.emplace_back(t.GetToken().c_str());
    return tokens;
}

TEST(Tokenizer, SplitsAtAnyDelimiterAndSkipsRuns)
{
    EXPECT_EQ(Tokens("  a b\tc\n", " \t\n"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Tokens("Head,Arm,,Leg", ","), (std::vector<std::string>{"Head", "Arm", "Leg"}));
    EXPECT_EQ(Tokens("single", " "), (std::vector<std::string>{"single"}));
}

TEST(Tokenizer, EmptyOrAllDelimitersGivesNoToken)
{
    const CString empty("");
    EXPECT_EQ(empty.Tokenize(" ").GetPosition(), -1);
    const CString blanks("   ");
    EXPECT_EQ(blanks.Tokenize(" ").GetPosition(), -1);
}

TEST(Tokenizer, PositionStopsAtTheDelimiterAfterEachToken)
{
    const CString source("ab cd");
    CStringTokenizer t = source.Tokenize(" ");
    // The position is the index just past the token: 2 for "ab", then 5, the length of the text,
    // for "cd", and -1 once no token remains.
    EXPECT_EQ(t.GetPosition(), 2);
    t.Next();
    EXPECT_EQ(std::string(t.GetToken().c_str()), "cd");
    EXPECT_EQ(t.GetPosition(), 5);
    t.Next();
    EXPECT_EQ(t.GetPosition(), -1);
    EXPECT_EQ(std::string(t.GetToken().c_str()), "cd");  // kept when no token remains
}

TEST(CStringObject, CopiesFromPointerAndIsAnObject)
{
    const CString original("Robot");
    CString copy(&original);
    EXPECT_EQ(copy, original);
    CString assigned;
    assigned = &original;
    EXPECT_EQ(assigned, original);
    IObject *object = new CString("x");
    EXPECT_NE(dynamic_cast<CString *>(object), nullptr);
    delete object;
}

TEST(MemoryCategory, SwitchAlwaysAnswersTwenty)
{
    // The answer is 20 whatever is passed in, even while a scope for another category is open, so
    // it does not tell which category was set before.
    EXPECT_EQ(SetMemoryCategory(5), 20);
    const MemoryCategoryScope scope(12);
    EXPECT_EQ(SetMemoryCategory(0), 20);
}

struct Counted : CSingleton<Counted, 20> {
    static inline int constructed = 0;
    static inline int destroyed = 0;
    Counted() { ++constructed; }
    ~Counted() override { ++destroyed; }
};

TEST(Singleton, AccessorCreatesOnceAndDestroyClears)
{
    // The counters are static and outlive the instances, so differences are compared; the test
    // then also holds when it is repeated in one process.
    const int constructedBefore = Counted::constructed;
    const int destroyedBefore = Counted::destroyed;
    EXPECT_EQ(Counted::GetExisting(), nullptr);
    Counted *const first = Counted::GetInstance();
    EXPECT_EQ(Counted::GetInstance(), first);
    EXPECT_EQ(Counted::constructed - constructedBefore, 1);
    Counted::DestroyInstance();
    EXPECT_EQ(Counted::destroyed - destroyedBefore, 1);
    EXPECT_EQ(Counted::GetExisting(), nullptr);
    Counted::GetInstance();
    EXPECT_EQ(Counted::constructed - constructedBefore, 2);
    Counted::DestroyInstance();
}

TEST(FixedList, KeepsOrderAndRefusesBeyondCapacity)
{
    CFixedList<int, 5> list(3);
    EXPECT_TRUE(list.PushBack(1));
    EXPECT_TRUE(list.PushBack(2));
    EXPECT_TRUE(list.PushFront(0));
    EXPECT_FALSE(list.PushBack(3));
    EXPECT_EQ(list.GetCount(), 3);
    std::vector<int> seen;
    list.ForEach([&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    // From {0, 1, 2} the pop leaves {1, 2} and the removal {1}; the two pushes then make {1, 4,
    // 5}, which fills the capacity of 3 again. Freed places must be usable.
    list.PopFront();
    EXPECT_TRUE(list.Remove(2));
    EXPECT_FALSE(list.Remove(7));
    EXPECT_EQ(list.Front(), 1);
    EXPECT_TRUE(list.PushBack(4));
    EXPECT_TRUE(list.PushBack(5));
    EXPECT_TRUE(list.IsFull());
}

TEST(FixedList, DestroysWhatItHolds)
{
    CFixedList<std::string, 20> list(2);
    list.PushBack(std::string(100, 'x'));  // a heap string: leaks would show under the sanitizer
    list.PushBack("y");
    EXPECT_EQ(list.Back(), "y");
}

}  // namespace
