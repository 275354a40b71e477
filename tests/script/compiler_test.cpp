// Code generation rules that the compiled code makes observable, checked on the
// prototypes scr_load produces and on script-run's listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "script/opcodes.h"
#include "script/state.h"
#include "tests/support/test_paths.h"

namespace {

// Opens a bare state without libraries, which is enough because the chunks are compiled and
// inspected but not run. Names such as f or print in the sources need no definition.
class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override { L = scr_open(); }
    void TearDown() override { scr_close(L); }

    // Compiles src; the function stays on the stack while the test looks at its prototype.
    const Proto *Compile(const std::string &src)
    {
        const int status = scrL_loadbuffer(L, src.data(), src.size(), "=test");
        EXPECT_EQ(status, 0) << scr_tostring(L, -1);
        // After a failure the top holds a message and not a closure, so it must not be cast.
        // Callers check for null before they use the result.
        if (status != 0)
            return nullptr;
        // The prototype belongs to the closure on the stack, so the pointer is good only until
        // that closure is popped.
        return static_cast<const LClosure *>(scr_topointer(L, -1))->p;
    }
    // Lists the opcodes in code order without their operands. The list includes the RETURN that
    // ends the code even where the source has no return statement.
    static std::vector<OpCode> Ops(const Proto *p)
    {
        std::vector<OpCode> ops;
        for (int i = 0; i < p->sizecode; i++)
            ops.push_back(GET_OPCODE(p->code[i]));
        return ops;
    }
    static int Count(const Proto *p, OpCode op)
    {
        int n = 0;
        for (OpCode o : Ops(p))
            n += (o == op);
        return n;
    }

    scr_State *L = nullptr;
};

TEST_F(CompilerTest, UnaryMinusOnAConstantIsFoldedIntoOneConstant)
{
    const Proto *p = Compile("x = -2");
    ASSERT_NE(p, nullptr);
    // No separate negation appears: the constant that LOADK fetches is already -2.
    EXPECT_EQ(Ops(p), (std::vector<OpCode>{OP_LOADK, OP_SETGLOBAL, OP_RETURN}));
    const Instruction loadk = p->code[0];
    ASSERT_TRUE(ttisnumber(&p->k[GETARG_Bx(loadk)]));
    EXPECT_EQ(nvalue(&p->k[GETARG_Bx(loadk)]), -2.0f);
}

TEST_F(CompilerTest, ArithmeticOnTwoConstantsIsNotFolded)
{
    const Proto *p = Compile("x = 1 + 2");
    ASSERT_NE(p, nullptr);
    const Instruction add = p->code[0];
    ASSERT_EQ(GET_OPCODE(add), OP_ADD);
    // An operand of MAXSTACK or more names a constant instead of a register, and subtracting
    // MAXSTACK gives its index. ADD is therefore the first instruction, with no loads before it.
    EXPECT_GE(GETARG_B(add), MAXSTACK);  // both operands are constants
    EXPECT_GE(GETARG_C(add), MAXSTACK);
    EXPECT_EQ(nvalue(&p->k[GETARG_B(add) - MAXSTACK]), 1.0f);
    EXPECT_EQ(nvalue(&p->k[GETARG_C(add) - MAXSTACK]), 2.0f);
}

// Both spellings of 0.1 round to the same single-precision value, so they are equal once read.
TEST_F(CompilerTest, EqualConstantsShareOneSlot)
{
    const Proto *p = Compile("a = 0.1 b = 0.100000001 c = 'k' d = 'k' e = 0.1");
    ASSERT_NE(p, nullptr);
    // names a..e, the number and the string: 7 constants
    EXPECT_EQ(p->sizek, 7);
    // Each assignment compiles to a LOADK and a SETGLOBAL, so the loads for a, b, c and d are at
    // 0, 2, 4 and 6.
    EXPECT_EQ(GETARG_Bx(p->code[0]), GETARG_Bx(p->code[2]));  // 0.1 and 0.100000001
    EXPECT_EQ(GETARG_Bx(p->code[4]), GETARG_Bx(p->code[6]));  // 'k' twice
}

TEST_F(CompilerTest, ThirtyThreeListItemsFlushTwice)
{
    std::string src = "t = {";
    for (int i = 1; i <= 33; i++)
        src += std::to_string(i) + ",";
    src += "}";
    const Proto *p = Compile(src);
    ASSERT_NE(p, nullptr);
    // Items are stored in groups of 32, so the 33rd needs a second SETLIST.
    EXPECT_EQ(Count(p, OP_SETLIST), 2);
    std::vector<int> bx;
    for (int i = 0; i < p->sizecode; i++)
        if (GET_OPCODE(p->code[i]) == OP_SETLIST)
            bx.push_back(GETARG_Bx(p->code[i]));
    // Bx is the zero-based index of the last item stored: 31 after the first 32 items, 32 for the
    // one left over.
    EXPECT_EQ(bx, (std::vector<int>{31, 32}));
    // The hint keeps three significant bits and a shift. Halving with rounding up takes 33 to 17,
    // 9 and 5, and 5 shifted left by 3 is 40.
    EXPECT_EQ(scrObject_fb2int(GETARG_B(p->code[0])), 40);  // 33 rounded up in the hint encoding
}

// The number of values f() returns is known only at run time, so the list needs the open form of
// the instruction.
TEST_F(CompilerTest, AnOpenCallEndsTheListWithSetlisto)
{
    const Proto *p = Compile("t = {1, f()} u = {x = 1, y = 2, z = 3}");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Count(p, OP_SETLISTO), 1);
    int newtables = 0;
    for (int i = 0; i < p->sizecode; i++) {
        if (GET_OPCODE(p->code[i]) != OP_NEWTABLE)
            continue;
        // The second NEWTABLE belongs to u, whose three named fields set the hash size hint in C.
        if (newtables++ == 1) {
            EXPECT_EQ(GETARG_C(p->code[i]), 2);  // floor(log2(3)) + 1
        }
    }
}

TEST_F(CompilerTest, AdjacentNilLoadsMerge)
{
    const Proto *p = Compile("local a, b local c, d = nil");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(GET_OPCODE(p->code[0]), OP_LOADNIL);
    EXPECT_EQ(GETARG_A(p->code[0]), 0);
    // B is the last register of an inclusive range. Registers 0 to 3 cover a, b, c and d, so the
    // explicit nil and the missing values share one instruction across both statements.
    EXPECT_EQ(GETARG_B(p->code[0]), 3);
    EXPECT_EQ(Count(p, OP_LOADNIL), 1);
}

TEST_F(CompilerTest, WhileConditionFollowsTheBody)
{
    const Proto *p = Compile("local i = 0 while i < 10 do i = i + 1 end");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Ops(p), (std::vector<OpCode>{OP_LOADK, OP_JMP, OP_ADD, OP_LT, OP_JMP, OP_RETURN}));
    // Offsets count from the following instruction: 1 + 1 + 1 = 3, the LT.
    EXPECT_EQ(GETARG_sBx(p->code[1]), 1);   // the first jump goes to the condition
    // Here 4 + 1 - 3 = 2, the ADD, so a round of the loop takes only one jump.
    EXPECT_EQ(GETARG_sBx(p->code[4]), -3);  // true exits jump back to the body
}

// There is no opcode for greater-than, so a > b is compiled as b < a. The locals a and b sit in
// registers 0 and 1, which makes the swap visible in B and C.
TEST_F(CompilerTest, ComparisonsSwapOperandsForGreater)
{
    const Proto *p = Compile("local a, b = 1, 2 x = a > b y = a ~= b");
    ASSERT_NE(p, nullptr);
    int lt = -1, eq = -1;
    for (int i = 0; i < p->sizecode; i++) {
        if (GET_OPCODE(p->code[i]) == OP_LT && lt < 0)
            lt = i;
        if (GET_OPCODE(p->code[i]) == OP_EQ && eq < 0)
            eq = i;
    }
    ASSERT_GE(lt, 0);
    ASSERT_GE(eq, 0);
    EXPECT_EQ(GETARG_B(p->code[lt]), 1);  // b < a
    EXPECT_EQ(GETARG_C(p->code[lt]), 0);
    EXPECT_EQ(GETARG_A(p->code[eq]), 0);  // ~= tests for false
}

TEST_F(CompilerTest, ConcatenationIsOneInstructionOverConsecutiveRegisters)
{
    const Proto *p = Compile("x = a .. b .. c .. d");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Count(p, OP_CONCAT), 1);
    for (int i = 0; i < p->sizecode; i++)
        if (GET_OPCODE(p->code[i]) == OP_CONCAT) {
            // B and C are the first and last registers of the operands, so four operands give a
            // difference of 3.
            EXPECT_EQ(GETARG_C(p->code[i]) - GETARG_B(p->code[i]), 3);
        }
}

TEST_F(CompilerTest, ReturnOfACallIsATailCall)
{
    const Proto *p = Compile("return f(1)");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Count(p, OP_TAILCALL), 1);
    EXPECT_EQ(Count(p, OP_CALL), 0);
}

TEST_F(CompilerTest, LinesFollowTheTokensThatMadeThem)
{
    const Proto *p = Compile("local t = {}\nfunction t.f()\nend\nfor i = 1,\n2 do\nend\nf(\n1)");
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < p->sizecode; i++) {
        const OpCode op = GET_OPCODE(p->code[i]);
        if (op == OP_SETTABLE) {
            EXPECT_EQ(p->lineinfo[i], 2);  // the store of `function'
        } else if (op == OP_FORLOOP) {
            EXPECT_EQ(p->lineinfo[i], 4);  // the `for' keyword
        } else if (op == OP_CALL) {
            EXPECT_EQ(p->lineinfo[i], 7);  // the opening parenthesis
        }
    }
    EXPECT_EQ(p->p[0]->lineDefined, 2);
}

TEST_F(CompilerTest, NestedFunctionsCaptureUpvaluesThroughMoveAndGetupval)
{
    const Proto *p = Compile("local a local function f() local function g() return a end end");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->sizep, 1);
    const Proto *f = p->p[0];
    // f never uses a itself. It holds the upvalue only so that it can hand it on to g.
    EXPECT_EQ(f->nups, 1);
    ASSERT_EQ(f->sizep, 1);
    EXPECT_EQ(f->p[0]->nups, 1);
    // Follows the CLOSURE that creates g and tells it where g's upvalue comes from.
    EXPECT_EQ(GET_OPCODE(f->code[1]), OP_GETUPVAL);  // g takes f's upvalue
    EXPECT_EQ(f->source, p->source);                 // nested functions share the source
    EXPECT_EQ(getstr(f->upvalues[0]), std::string("a"));
}

TEST_F(CompilerTest, VarargFunctionsGetTheArgLocal)
{
    const Proto *p = Compile("function f(a, ...) end function m:g() end");
    ASSERT_NE(p, nullptr);
    const Proto *f = p->p[0];
    EXPECT_TRUE(f->is_vararg);
    // Only a counts as a parameter. The extra arguments arrive in a hidden local named arg, which
    // takes the next slot in the list of locals.
    EXPECT_EQ(f->numparams, 1);
    EXPECT_EQ(getstr(f->locvars[1].varname), std::string("arg"));
    // A function defined with a colon gets self as its first local, ahead of any declared
    // parameters.
    EXPECT_EQ(getstr(p->p[1]->locvars[0].varname), std::string("self"));
}

TEST_F(CompilerTest, LoadReportsSyntaxErrorsWithStatusThree)
{
    EXPECT_EQ(scrL_loadbuffer(L, "x = = 1", 7, "=c"), SCR_ERRSYNTAX);
    EXPECT_STREQ(scr_tostring(L, -1), "c:1: unexpected symbol near `='");
    scr_settop(L, 0);
    std::string many;
    // Gives 262145 different numbers, plus the name x. An 18-bit Bx can address only 262144
    // constants. The numbers are small enough to be exact as floats, so none of them share a slot.
    for (int i = 0; i <= 262144; i++)
        many += "x=" + std::to_string(i) + " ";
    // Overflow is reported as a run-time error, unlike the syntax error above, and without a line
    // number.
    EXPECT_EQ(scrL_loadbuffer(L, many.data(), many.size(), "=c"), SCR_ERRRUN);
    EXPECT_STREQ(scr_tostring(L, -1), "constant table overflow");
}

TEST_F(CompilerTest, AMissingChunkNameReadsAsQuestionMark)
{
    struct Once {
        const char *text;
        bool done;
    } once = {"x = = 1", false};
    // Hands over the whole text on the first call and null on the second, which ends the input.
    // Without the done flag it would supply the same text forever.
    auto reader = [](scr_State *, void *data, size_t *size) -> const char * {
        Once *o = static_cast<Once *>(data);
        if (o->done)
            return nullptr;
        o->done = true;
        *size = std::strlen(o->text);
        return o->text;
    };
    // With no name given, "?" is used, and having no "=" or "@" prefix it is shown as a quoted
    // source string.
    EXPECT_EQ(scr_load(L, reader, &once, nullptr), SCR_ERRSYNTAX);
    EXPECT_STREQ(scr_tostring(L, -1), "[string \"?\"]:1: unexpected symbol near `='");
}

TEST_F(CompilerTest, ParsingLeavesNothingHeldButTheFunction)
{
    // The lookup tables are freed when each function closes; the strings of the code stay
    // held by the prototype only, so popping the function frees everything at once.
    const size_t before = size_t(scr_getgccount(L));
    // Repeated so that anything left behind by a single compilation adds up and exceeds the small
    // allowance checked below.
    for (int i = 0; i < 50; i++) {
        ASSERT_NE(Compile("local t = {a = 1, 'b', 3.5} function f(x) return x .. 'y' end"), nullptr);
        scr_settop(L, 0);
    }
    EXPECT_LE(size_t(scr_getgccount(L)), before + 8);
}

TEST(ScriptRunListing, ShowsOpcodesOperandsConstantsAndLines)
{
    testing_support::ScratchDir dir;
    const std::string file = (dir / "l.scr").string();
    FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("local x = -2\nprint(x + 1, \"s\")\n", f);
    // Closing writes the buffered text to disk; until then the other process could find the file
    // empty.
    std::fclose(f);
    const auto r = testing_support::RunCommand(testing_support::BinaryPath("script-run").string() + " -l " + file);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("LOADK"), std::string::npos);
    // The operands are register 0 and constant index 1, and the constant's value follows the
    // semicolon.
    EXPECT_NE(r.output.find("[1]\tLOADK    \t0 1\t; -2"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[2]\tADD"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("constants (5):"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"s\""), std::string::npos);
    EXPECT_NE(r.output.find("\tx\t"), std::string::npos);  // the local's record
}

TEST(ScriptRunListing, ShowsTwoSetlistsAndSharedConstants)
{
    testing_support::ScratchDir dir;
    const std::string file = (dir / "t.scr").string();
    FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("t = {", f);
    // All the items are the same number, so 33 of them add just one constant while still needing
    // two SETLISTs.
    for (int i = 1; i <= 33; i++)
        std::fputs("7, ", f);
    std::fputs("}\nx = 0.1 y = 0.100000001\n", f);
    std::fclose(f);
    const auto r = testing_support::RunCommand(testing_support::BinaryPath("script-run").string() + " -l " + file);
    ASSERT_EQ(r.status, 0) << r.output;
    size_t setlists = 0;
    // The space after the name keeps SETLISTO from being counted.
    for (size_t at = r.output.find("SETLIST "); at != std::string::npos; at = r.output.find("SETLIST ", at + 1))
        setlists++;
    EXPECT_EQ(setlists, 2u) << r.output;
    // "t", 7, "x", 0.1 and "y": the two spellings of 0.1 share one slot
    EXPECT_NE(r.output.find("constants (5):"), std::string::npos) << r.output;
}

// The globals a compiled function reads and assigns, as its code holds them: those of the
// functions written inside it too (however deep), each name once per kind in the order of first
// use; locals, upvalues, fields and names reached through a table are no globals. A value that
// is no script function has none.
TEST_F(CompilerTest, GlobalNamesAreThoseTheCodeReadsAndAssigns)
{
    using Names = std::vector<std::string>;
    // In the table cases only _G is a global read: 'Hidden' is a key and 'Other' an argument.
    // Outer comes before Made because a function's own code is visited ahead of the functions
    // inside it.
    const struct {
        const char *src;
        Names read, assigned;
    } cases[] = {
        {"return 1", {}, {}},
        {"x = y", {"y"}, {"x"}},
        {"local a = b; a = c; b = a", {"b", "c"}, {"b"}},
        {"if Goal ~= nil then Goal:Start() end; print(Goal)", {"Goal", "print"}, {}},
        {"local t = {}\nfunction F() return G.field, t[H] end", {"G", "H"}, {"F"}},
        {"local up = 1\nfunction Outer()\n  local function inner() return up + Deep end\n  Made = inner\nend",
         {"Deep"},
         {"Outer", "Made"}},
        {"local t = {}\nt.x = Field\n_G['Hidden'] = 1\nreturn rawget(_G, 'Other')", {"Field", "_G", "rawget"}, {}},
        {"for i = 1, 2 do Count = Count + i end", {"Count"}, {"Count"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src);
        ASSERT_NE(Compile(c.src), nullptr);
        // The callback captures nothing, so it reaches the lists through the data pointer. They
        // are declared inside the loop so that each case starts with empty ones.
        struct Seen {
            Names read, assigned;
        } seen;
        EXPECT_EQ(ScriptVisitGlobalNames(
                      L, -1,
                      [](void *data, const char *name, int assigned) {
                          Seen &s = *static_cast<Seen *>(data);
                          (assigned ? s.assigned : s.read).push_back(name);
                      },
                      &seen),
                  1);
        // Comparing the lists checks order and repeats too: Goal is read three times in its case
        // but must appear once, ahead of print. A name such as Count belongs in both lists.
        EXPECT_EQ(seen.read, c.read);
        EXPECT_EQ(seen.assigned, c.assigned);
        scr_settop(L, 0);
    }
    // A host function, or no function at all, holds no names.
    scr_pushcfunction(L, [](scr_State *) { return 0; });
    scr_pushnumber(L, 1);
    // Index 1 is the host function, 2 the number, and 3 lies above the top of the stack, where
    // there is no value at all.
    for (const int index : {1, 2, 3}) {
        int visits = 0;
        EXPECT_EQ(ScriptVisitGlobalNames(
                      L, index, [](void *data, const char *, int) { ++*static_cast<int *>(data); }, &visits),
                  0)
            << index;
        EXPECT_EQ(visits, 0) << index;
    }
}

}  // namespace
