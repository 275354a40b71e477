/*
 * Feeds script values to the ScriptRead functions and compares what comes back in C++ with tables
 * of expected results. Push puts one script value on the stack, the readers look at it by index
 * without popping it, and the test pops it before the next case. Other tests take the opposite
 * way, pushing vector tables from C++ and reading them back, or check how arrays are copied and
 * how stack indices are resolved. Much of the checking is of odd input: missing fields, wrong
 * types, numbers out of range and values that are not tables.
 */
#include "binder_fixture.h"

#include "framework/binder/script_readers.h"

#include <algorithm>
#include <vector>

namespace binder_test {
namespace {

// Each case evaluates a script expression onto the stack and reads it back at -1.
class ReaderTest : public BinderTest {
protected:
    // Compiles the expression as the body of a return statement and runs it for exactly one
    // result, so the stack grows by one value that the caller must pop.
    void Push(const char *expression)
    {
        const std::string code = std::string("return ") + expression;
        ASSERT_EQ(scrL_loadbuffer(L, code.c_str(), code.size(), "=reader"), 0);
        // When the call fails, the top of the stack holds the error message, which is printed with
        // the failure.
        ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0) << scr_tostring(L, -1);
    }
};

TEST_F(ReaderTest, ScalarReaders)
{
    // Integers are cut toward zero, so -2.7 gives -2. Text that spells a number is read as that
    // number, while 'abc' gives 0. Only nil and false read as false; the number 0 and an empty
    // table are true.
    const struct {
        const char *value;
        int asInt;
        float asFloat;
        const char *asString;  // null: not a string
        bool asBool;
    } cases[] = {
        {"-2.7", -2, -2.7f, "-2.7000000476837", true},  // the float widened, as numbers print
        {"2.5", 2, 2.5f, "2.5", true},
        {"'12'", 12, 12.0f, "12", true},
        {"'abc'", 0, 0.0f, "abc", true},
        {"nil", 0, 0.0f, nullptr, false},
        {"false", 0, 0.0f, nullptr, false},
        {"0", 0, 0.0f, "0", true},
        {"{}", 0, 0.0f, nullptr, true},
        {"1e10", 2147483647, 1e10f, "10000000000", true},  // saturated
    };
    for (const auto &c : cases) {
        Push(c.value);
        EXPECT_EQ(ScriptReadInt(L, -1), c.asInt) << c.value;
        EXPECT_EQ(ScriptReadIntOther(L, -1), c.asInt) << c.value;
        EXPECT_FLOAT_EQ(ScriptReadFloat(L, -1), c.asFloat) << c.value;
        EXPECT_EQ(ScriptReadBool(L, -1), c.asBool) << c.value;
        const char *text = ScriptReadString(L, -1);
        if (c.asString)
            EXPECT_STREQ(text, c.asString) << c.value;
        else
            EXPECT_EQ(text, nullptr) << c.value;
        // Popped only after the comparison, since text may point into the value on the stack.
        scr_pop(L, 1);
    }
}

TEST_F(ReaderTest, TableReaders)
{
    // A missing field reads as 0, but a value that is no table gives a colour of four 255s. Colour
    // parts keep the low eight bits of the integer: 256+7 gives 7, -1 gives 255, and 1.9 is cut to
    // 1. The float rectangle is expected to hold 1 for x=1.5, as the integer one does, while the
    // vector keeps 1.5.
    const struct {
        const char *value;
        ScriptVector3 vector;
        ScriptColor colour;
        ScriptRect rect;
        ScriptRectFloat rectFloat;
    } cases[] = {
        {"{x=1, y=2, z=3}", {1, 2, 3}, {0, 0, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}},
        {"{r=255}", {0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"{r=256+7, g=-1, b=1.9, a='x'}", {0, 0, 0}, {7, 255, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"{x=1.5, y=2, w=3, h=4}", {1.5f, 2, 0}, {0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"{x='7', y={}, z=true}", {7, 0, 0}, {0, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}},
        {"5", {0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"nil", {0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // Fields are read with metamethods, so a table with __index gives its defaults.
        {"setmetatable({}, {__index = function(t, k) return 9 end})",
         {9, 9, 9},
         {9, 9, 9, 9},
         {9, 9, 9, 9},
         {9, 9, 9, 9}},
    };
    for (const auto &c : cases) {
        Push(c.value);
        // Taken with the value already pushed, so the check after the readers finds anything they
        // left above it or removed.
        const int top = scr_gettop(L);
        const ScriptVector3 v3 = ScriptReadVector3Table(L, -1);
        EXPECT_EQ(v3.x, c.vector.x) << c.value;
        EXPECT_EQ(v3.y, c.vector.y) << c.value;
        EXPECT_EQ(v3.z, c.vector.z) << c.value;
        // The two-field vector must agree with x and y of the three-field one, so it needs no
        // column of its own.
        const ScriptVector2 v2 = ScriptReadVector2Table(L, -1);
        EXPECT_EQ(v2.x, c.vector.x) << c.value;
        EXPECT_EQ(v2.y, c.vector.y) << c.value;
        const ScriptColor colour = ScriptReadColorTable(L, -1);
        EXPECT_EQ(colour.r, c.colour.r) << c.value;
        EXPECT_EQ(colour.g, c.colour.g) << c.value;
        EXPECT_EQ(colour.b, c.colour.b) << c.value;
        EXPECT_EQ(colour.a, c.colour.a) << c.value;
        const ScriptRect rect = ScriptReadRectTable(L, -1);
        EXPECT_EQ(rect.x, c.rect.x) << c.value;
        EXPECT_EQ(rect.y, c.rect.y) << c.value;
        EXPECT_EQ(rect.w, c.rect.w) << c.value;
        EXPECT_EQ(rect.h, c.rect.h) << c.value;
        const ScriptRectFloat rectFloat = ScriptReadRectTableFloat(L, -1);
        EXPECT_EQ(rectFloat.x, c.rectFloat.x) << c.value;
        EXPECT_EQ(rectFloat.h, c.rectFloat.h) << c.value;
        EXPECT_EQ(scr_gettop(L), top) << c.value;  // every reader leaves the stack as it was
        scr_pop(L, 1);
    }
}

// One field read as an integer: from anything that can be indexed, metamethods and all; any
// other value raises the index error a script's own index would.
TEST_F(ReaderTest, AnIntFieldIsReadFromAnyIndexableValueAndOthersRaiseTheIndexError)
{
    // The key goes on first and the function second; scr_settable then stores the function as the
    // global readx and pops both.
    scr_pushstring(L, "readx");
    // The reader runs inside a function called by the script, so an index error it raises ends
    // that script call and can be compared as text.
    scr_pushcfunction(L, [](scr_State *S) {
        const int top = scr_gettop(S);
        const int x = ScriptReadIntField(S, -1, "x");
        // The height is compared before either result is pushed, otherwise the results themselves
        // would change it.
        scr_pushboolean(S, scr_gettop(S) == top);  // the reader leaves the stack as it was
        scr_pushnumber(S, scr_Number(x));
        return 2;
    });
    scr_settable(L, SCR_GLOBALSINDEX);
    const struct {
        const char *value;
        const char *read;  // "true <x>" (the stack kept), or the error
    } cases[] = {
        {"{x=1.9}", "true 1"},
        {"{x=-2.7}", "true -2"},
        {"{x='7'}", "true 7"},
        {"{x=true}", "true 0"},
        {"{}", "true 0"},
        {"setmetatable({}, {__index = function(t, k) return 9 end})", "true 9"},
        {"5", "error: attempt to index a number value"},
        {"nil", "error: attempt to index a nil value"},
        {"'text'", "error: attempt to index a string value"},
    };
    for (const auto &c : cases) {
        const std::string value = c.value;
        // Joins both results into one text, so a single comparison covers the stack and the
        // number: {x=1.9} must give "true 1".
        EXPECT_EQ(Eval("(function() local kept, x = readx(" + value + ") return tostring(kept) .. ' ' .. x end)()"),
                  c.read)
            << c.value;
    }
}

TEST_F(ReaderTest, VectorTablesArePushedWithTheirNumberFields)
{
    // These values are exact in binary floating point, so they can be compared for equality after
    // the round trip.
    ScriptPushVector3Table(L, 1.5f, -2.0f, 3.25f);
    const ScriptVector3 v = ScriptReadVector3Table(L, -1);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.25f);
    ScriptPushVector2Table(L, 4.0f, 5.0f);
    const ScriptVector2 w = ScriptReadVector2Table(L, -1);
    EXPECT_EQ(w.x, 4.0f);
    EXPECT_EQ(w.y, 5.0f);
    scr_pushstring(L, "z");
    // With the key on top, the table is at -2. The raw read replaces the key with the field's
    // value and bypasses metamethods.
    scr_rawget(L, -2);
    EXPECT_TRUE(scr_isnil(L, -1));  // two fields only
    // Removes the nil and the two vector tables.
    scr_pop(L, 3);
}

TEST_F(ReaderTest, ArrayReadersCopyEveryValue)
{
    // The number 2 is taken as the text "2", while true has no text and is left out, so four
    // values give three strings.
    Push("{'a', 2, 'c', true}");
    std::vector<std::string> strings = ScriptReadStringArray(L, -1);
    // Sorted so that the test does not depend on the order in which the table is walked.
    std::sort(strings.begin(), strings.end());
    // The number's text is a copy: it outlives the converted value, which was popped.
    EXPECT_EQ(strings, (std::vector<std::string>{"2", "a", "c"}));
    scr_pop(L, 1);
    // Unlike the string reader, this one skips nothing: 'x' becomes 0 and -2.5 becomes -2, so four
    // values give four integers.
    Push("{5, -2.5, 'x', '7'}");
    std::vector<int> ints = ScriptReadIntArray(L, -1);
    std::sort(ints.begin(), ints.end());
    EXPECT_EQ(ints, (std::vector<int>{-2, 0, 5, 7}));
    scr_pop(L, 1);
    Push("'not a table'");
    EXPECT_TRUE(ScriptReadStringArray(L, -1).empty());
    EXPECT_TRUE(ScriptReadIntArray(L, -1).empty());
    scr_pop(L, 1);
}

TEST_F(ReaderTest, RelativeIndicesBecomeAbsolute)
{
    const int top = scr_gettop(L);
    scr_pushnumber(L, 4);
    scr_pushnumber(L, 9);
    // With two values pushed the height is top + 2, and an index of 0 or below has top + 3 added:
    // -1 gives top + 2, and 0 gives the slot just above the top. Positive indices stay as they
    // are, and so does -10000, while -9999 is still converted.
    const struct {
        int index;
        int absolute;
    } cases[] = {{-1, top + 2}, {-2, top + 1}, {0, top + 3}, {-9999, top + 3 - 9999}, {1, 1}, {-10000, -10000}};
    for (const auto &c : cases)
        EXPECT_EQ(ScriptAbsoluteIndex(L, c.index), c.absolute) << c.index;
    // The first number pushed is read by a relative index and the second by an absolute one.
    EXPECT_EQ(ScriptReadInt(L, -2), 4);
    EXPECT_EQ(ScriptReadInt(L, top + 2), 9);
    EXPECT_EQ(ScriptReadInt(L, 0), 0);  // the slot above the top holds nothing
    scr_settop(L, top);
}

}  // namespace
}  // namespace binder_test
