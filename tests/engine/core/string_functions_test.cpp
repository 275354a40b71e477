/*
 * Checks the engine's table of string functions, reached through its globals: case-blind
 * comparison, case mapping in place, and the slots that behave like their C library namesakes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/engine.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

using StringFunctions = EngineTest;

TEST_F(StringFunctions, CaseInsensitiveCompare)
{
    const RwStringFunctions &s = RWSRCGLOBAL(stringFuncs);
    EXPECT_LT(s.rwstricmp("abc", "ABD"), 0);
    EXPECT_EQ(s.rwstricmp("Abc", "aBC"), 0);
    EXPECT_GT(s.rwstricmp("abcd", "ABC"), 0);
    // A null on either side compares as equal, so a result of 0 does not prove that both strings
    // exist.
    EXPECT_EQ(s.rwstricmp(nullptr, "x"), 0);
    EXPECT_EQ(s.rwstricmp("x", nullptr), 0);
    // '[' lies between the upper and lower case letters: it sorts before any folded letter.
    EXPECT_LT(s.rwstricmp("[", "a"), 0);
}

TEST_F(StringFunctions, CaseMappingTouchesOnlyAsciiLetters)
{
    const RwStringFunctions &s = RWSRCGLOBAL(stringFuncs);
    // An array, because the mapping writes into the text itself. The byte 0xC4 lies outside ASCII
    // and has to survive both directions.
    char text[] = "Hello, World \xC4!";
    EXPECT_STREQ(s.rwstrupr(text), "HELLO, WORLD \xC4!");
    EXPECT_STREQ(s.rwstrlwr(text), "hello, world \xC4!");
    EXPECT_EQ(s.rwstrupr(nullptr), nullptr);
    EXPECT_EQ(s.rwstrlwr(nullptr), nullptr);
}

TEST_F(StringFunctions, CRuntimeSlots)
{
    const RwStringFunctions &s = RWSRCGLOBAL(stringFuncs);
    char buffer[64];
    // The result counts the characters without the terminator.
    EXPECT_EQ(s.vecSprintf(buffer, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(buffer, "7-x");
    s.rwstrcpy(buffer, "ab");
    s.rwstrcat(buffer, "cd");
    EXPECT_EQ(s.rwstrlen(buffer), 4u);
    EXPECT_EQ(s.rwstrchr(buffer, 'c'), buffer + 2);
    EXPECT_EQ(s.rwstrstr(buffer, "bc"), buffer + 1);
    int a = 0, b = 0;
    EXPECT_EQ(s.rwsscanf("3 4", "%d %d", &a, &b), 2);
    EXPECT_EQ(a + b, 7);
}

}  // namespace
