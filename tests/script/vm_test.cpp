// The virtual machine: every opcode's main and edge behaviour, float arithmetic,
// metamethods and the for-loop rules, on hand-assembled prototypes.
#include <cmath>
#include <functional>

#include "script/table.h"
#include "tests/script/support.h"

namespace {
using Results = std::vector<std::string>;
// Turns a constant's number, as K returns it, into the operand form that lets B or C of an ABC
// instruction name a constant rather than a register. LOADK, GETGLOBAL and SETGLOBAL take the
// plain number through ABx instead.
constexpr int ConstantIndex(int k) { return ScriptAsm::RK(k); }

// One row of the opcode table: build writes a whole main chunk into an empty assembler, ending in
// the RETURN whose values are compared with expected.
struct OpCase {
    const char *name;
    std::function<void(ScriptAsm &)> build;
    // The returned values in order, as text: a number by its printed form, nil and booleans by
    // name, and a table just as "table".
    Results expected;
};

class Opcode : public ScriptTest, public ::testing::WithParamInterface<OpCase> {};

// Runs one row on a fresh assembler. The ASSERT stops a chunk that raised before its results are
// read, and prints the top of the stack, where the error message is.
TEST_P(Opcode, ProducesItsResults)
{
    ScriptAsm a;
    GetParam().build(a);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(TakeResults(L), GetParam().expected);
}

const OpCase kOpCases[] = {
    {"MoveAndLoadK",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 0, a.K(7.0f));
         a.ABC(OP_MOVE, 1, 0, 0);
         // RETURN's B is the number of values plus one, so 3 returns R0 and R1. B = 0 returns
         // everything up to the top, which the call cases below rely on.
         a.ABC(OP_RETURN, 0, 3, 0);
     },
     {"7", "7"}},
    {"LoadBoolSkipsTheNextInstruction",
     [](ScriptAsm &a) {
         // C = 1 skips the next instruction. Were line two executed, R0 would end as false instead
         // of the expected true.
         a.ABC(OP_LOADBOOL, 0, 1, 1);
         a.ABC(OP_LOADBOOL, 0, 0, 0);
         a.ABC(OP_LOADBOOL, 1, 0, 0);
         a.ABC(OP_RETURN, 0, 3, 0);
     },
     {"true", "false"}},
    {"LoadNilClearsARange",
     [](ScriptAsm &a) {
         for (int r = 0; r < 3; r++)
             a.ABx(OP_LOADK, r, a.K(1.0f));
         // A and B are the first and last register, both included: R0 and R1 are cleared, and R2
         // keeps its 1 to show where the range ends.
         a.ABC(OP_LOADNIL, 0, 1, 0);
         a.ABC(OP_RETURN, 0, 4, 0);
     },
     {"nil", "nil", "1"}},
    {"GlobalsRoundTrip",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 0, a.K(5.0f));
         a.ABx(OP_SETGLOBAL, 0, a.K("g"));
         a.ABx(OP_GETGLOBAL, 1, a.K("g"));
         a.ABx(OP_GETGLOBAL, 2, a.K("missing"));
         a.ABC(OP_RETURN, 1, 3, 0);
     },
     {"5", "nil"}},
    {"TableSetAndGet",
     [](ScriptAsm &a) {
         a.ABC(OP_NEWTABLE, 0, 0, 0);
         a.ABC(OP_SETTABLE, 0, ConstantIndex(a.K("x")), ConstantIndex(a.K(3.0f)));
         a.ABC(OP_GETTABLE, 1, 0, ConstantIndex(a.K("x")));
         a.ABC(OP_GETTABLE, 2, 0, ConstantIndex(a.K("y")));
         a.ABC(OP_RETURN, 1, 3, 0);
     },
     {"3", "nil"}},
    {"SelfFetchesTheMethodAndTheObject",
     [](ScriptAsm &a) {
         a.ABC(OP_NEWTABLE, 0, 0, 0);
         a.ABC(OP_SETTABLE, 0, ConstantIndex(a.K("m")), ConstantIndex(a.K(9.0f)));
         // SELF writes two registers: the method goes to R1 and the object to R2, ready to be the
         // first argument of a call.
         a.ABC(OP_SELF, 1, 0, ConstantIndex(a.K("m")));
         a.ABC(OP_EQ, 1, 2, 0);  // R2 is the table itself
         // A comparison is followed by a JMP that is taken when the result equals A and skipped
         // otherwise. With A = 1, equality jumps over the first LOADBOOL to the one that loads
         // true; inequality falls into the first, which loads false and skips the second. The
         // later comparison cases use the same four-instruction pattern.
         a.AsBx(OP_JMP, 0, 1);
         a.ABC(OP_LOADBOOL, 3, 0, 1);
         a.ABC(OP_LOADBOOL, 3, 1, 0);
         a.ABC(OP_RETURN, 1, 4, 0);
     },
     {"9", "table", "true"}},
    {"Arithmetic",
     [](ScriptAsm &a) {
         a.ABC(OP_ADD, 0, ConstantIndex(a.K(1.5f)), ConstantIndex(a.K(2.0f)));
         // Each step feeds on the register before it, so a wrong result carries on to the end: 3.5
         // - 4 = -0.5, times 2 is -1, divided by 4 is -0.25, negated is 0.25.
         a.ABC(OP_SUB, 1, 0, ConstantIndex(a.K(4.0f)));
         a.ABC(OP_MUL, 2, 1, ConstantIndex(a.K(2.0f)));
         a.ABC(OP_DIV, 3, 2, ConstantIndex(a.K(4.0f)));
         a.ABC(OP_UNM, 4, 3, 0);
         a.ABC(OP_RETURN, 0, 6, 0);
     },
     {"3.5", "-0.5", "-1", "-0.25", "0.25"}},
    {"FloatPrecision",
     [](ScriptAsm &a) {
         // 16777216 is 2^24, where neighbouring floats are 2 apart, so adding 1 rounds back to the
         // same value. A VM that computed and kept doubles would give 16777217.
         a.ABC(OP_ADD, 0, ConstantIndex(a.K(16777216.0f)), ConstantIndex(a.K(1.0f)));
         a.ABC(OP_ADD, 1, ConstantIndex(a.K(0.1f)), ConstantIndex(a.K(0.2f)));
         // In single precision 0.1 + 0.2 rounds to the very float that 0.3 is stored as, so the
         // two are equal; in double precision they are not.
         a.ABC(OP_EQ, 1, 1, ConstantIndex(a.K(0.3f)));
         a.AsBx(OP_JMP, 0, 1);
         a.ABC(OP_LOADBOOL, 2, 0, 1);
         a.ABC(OP_LOADBOOL, 2, 1, 0);
         a.ABC(OP_MOVE, 1, 2, 0);
         a.ABC(OP_RETURN, 0, 3, 0);
     },
     {"16777216", "true"}},
    {"NumericStringsConvert",
     [](ScriptAsm &a) {
         a.ABC(OP_ADD, 0, ConstantIndex(a.K("10")), ConstantIndex(a.K(1.0f)));
         // The blanks around the digit are there on purpose: conversion to a number has to accept
         // them.
         a.ABx(OP_LOADK, 1, a.K(" 2 "));
         a.ABC(OP_UNM, 1, 1, 0);
         a.ABC(OP_RETURN, 0, 3, 0);
     },
     {"11", "-2"}},
    {"DivisionByZeroIsInfinite",
     [](ScriptAsm &a) {
         a.ABC(OP_DIV, 0, ConstantIndex(a.K(1.0f)), ConstantIndex(a.K(0.0f)));
         a.ABC(OP_DIV, 1, ConstantIndex(a.K(-1.0f)), ConstantIndex(a.K(0.0f)));
         a.ABC(OP_RETURN, 0, 3, 0);
     },
     {"inf", "-inf"}},
    {"Not",
     [](ScriptAsm &a) {
         a.ABC(OP_NOT, 0, 1, 0);  // nil register
         a.ABx(OP_LOADK, 2, a.K(0.0f));
         a.ABC(OP_NOT, 1, 2, 0);  // 0 is true
         a.ABC(OP_RETURN, 0, 3, 0);
     },
     {"true", "false"}},
    {"ConcatConvertsNumbers",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 0, a.K(1.0f));
         a.ABx(OP_LOADK, 1, a.K(2.0f));
         a.ABx(OP_LOADK, 2, a.K("x"));
         a.ABx(OP_LOADK, 3, a.K(""));
         // CONCAT joins the whole run R0 to R3 in one instruction, so its operands must sit in
         // consecutive registers. The numbers 1 and 2 become text and the empty string adds
         // nothing, giving "12x".
         a.ABC(OP_CONCAT, 4, 0, 3);
         a.ABx(OP_LOADK, 5, a.K(0.1f));
         a.ABx(OP_LOADK, 6, a.K(""));
         // The float nearest 0.1 is about 0.100000001490116, and the text shows it to 14
         // significant digits, hence the tail in the expected string.
         a.ABC(OP_CONCAT, 5, 5, 6);
         a.ABC(OP_RETURN, 4, 3, 0);
     },
     {"12x", "0.10000000149012"}},
    {"JumpsAndComparisons",
     [](ScriptAsm &a) {
         // R0 = (1 < 2), R1 = (2 <= 2), R2 = ("a" < "b"), R3 = (1 == "1")
         const OpCode ops[] = {OP_LT, OP_LE, OP_LT, OP_EQ};
         // The constants are added before the loop so that each row of ops, lhs and rhs describes
         // one comparison, and r doubles as the register for its result. The last row shows that
         // equality does not convert: the number 1 differs from the string "1".
         const int lhs[] = {a.K(1.0f), a.K(2.0f), a.K("a"), a.K(1.0f)};
         const int rhs[] = {a.K(2.0f), a.K(2.0f), a.K("b"), a.K("1")};
         for (int r = 0; r < 4; r++) {
             a.ABC(ops[r], 1, ConstantIndex(lhs[r]), ConstantIndex(rhs[r]));
             a.AsBx(OP_JMP, 0, 1);
             a.ABC(OP_LOADBOOL, r, 0, 1);
             a.ABC(OP_LOADBOOL, r, 1, 0);
         }
         a.ABC(OP_RETURN, 0, 5, 0);
     },
     {"true", "true", "true", "false"}},
    {"TestCopiesOrSkips",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 1, a.K(4.0f));
         // The skipped instruction is the JMP, so the LOADK of 8 into R0 runs. Had the test
         // passed, R1's value 4 would have been copied to R0 and the LOADK jumped over.
         a.ABC(OP_TEST, 0, 1, 0);  // R1 is true: C = 0 skips
         a.AsBx(OP_JMP, 0, 1);
         a.ABx(OP_LOADK, 0, a.K(8.0f));
         // Here the test passes: R2 receives 4 and the JMP leaves out the LOADK of 9.
         a.ABC(OP_TEST, 2, 1, 1);  // true, C = 1: R2 = R1 and jump
         a.AsBx(OP_JMP, 0, 1);
         a.ABx(OP_LOADK, 2, a.K(9.0f));
         a.ABC(OP_RETURN, 0, 4, 0);
     },
     {"8", "4", "4"}},
    {"ForLoopSums",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 0, a.K(0.0f));   // sum
         a.ABx(OP_LOADK, 1, a.K(1.0f));   // index
         a.ABx(OP_LOADK, 2, a.K(10.0f));  // limit
         a.ABx(OP_LOADK, 3, a.K(1.0f));   // step
         // FORLOOP adds the step before it compares, so the index starts one step early: 1 - 1 =
         // 0, and the first pass sees 1.
         a.ABC(OP_SUB, 1, 1, 3);
         // The jump enters the loop at FORLOOP, so the limit is checked before the first pass. Its
         // distance is 0 until JumpTo fills it in, as neither target exists yet.
         const int jmp = a.AsBx(OP_JMP, 0, 0);
         const int body = a.ABC(OP_ADD, 0, 0, 1);
         const int loop = a.AsBx(OP_FORLOOP, 1, 0);
         a.JumpTo(jmp, loop);
         // FORLOOP jumps back to the body while the index is within the limit: 1 to 10 are added,
         // 11 ends the loop, and the sum is 55.
         a.JumpTo(loop, body);
         a.ABC(OP_RETURN, 0, 2, 0);
     },
     {"55"}},
    {"ForLoopCountsDownWithStringOperands",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 0, a.K(0.0f));
         a.ABx(OP_LOADK, 1, a.K(3.0f));
         a.ABx(OP_LOADK, 2, a.K("1"));
         a.ABx(OP_LOADK, 3, a.K("-1"));
         // 3 - "-1" gives 4, so FORLOOP, whose limit and step are still strings, steps through 3,
         // 2 and 1 and stops at 0. With a negative step the loop goes on while the index is at or
         // above the limit. The body counts passes, hence 3.
         a.ABC(OP_SUB, 1, 1, 3);
         const int jmp = a.AsBx(OP_JMP, 0, 0);
         const int body = a.ABC(OP_ADD, 0, 0, ConstantIndex(a.K(1.0f)));
         const int loop = a.AsBx(OP_FORLOOP, 1, 0);
         a.JumpTo(jmp, loop);
         a.JumpTo(loop, body);
         a.ABC(OP_RETURN, 0, 2, 0);
     },
     {"3"}},
    {"SetListStoresFromTheHighestIndexDown",
     [](ScriptAsm &a) {
         a.ABC(OP_NEWTABLE, 0, 3, 0);
         for (int r = 1; r <= 3; r++)
             a.ABx(OP_LOADK, r, a.K(scr_Number(r * 10)));
         // The operand is the last item's index counted from 0, so 2 stores three values, R1 to
         // R3. Reading back items 1 and 3 checks both ends of the run.
         a.ABx(OP_SETLIST, 0, 2);  // items 1..3
         a.ABC(OP_GETTABLE, 1, 0, ConstantIndex(a.K(1.0f)));
         a.ABC(OP_GETTABLE, 2, 0, ConstantIndex(a.K(3.0f)));
         a.ABC(OP_RETURN, 1, 3, 0);
     },
     {"10", "30"}},
    {"ClosureWithUpvaluesCountsOnEachCall",
     [](ScriptAsm &a) {
         ScriptAsm inc;  // function() n = n + 1; return n end
         inc.Upvalues(1, {"n"}).LineDefined(2);
         inc.ABC(OP_GETUPVAL, 0, 0, 0);
         inc.ABC(OP_ADD, 0, 0, ConstantIndex(inc.K(1.0f)));
         inc.ABC(OP_SETUPVAL, 0, 0, 0);
         inc.ABC(OP_RETURN, 0, 2, 0);
         a.ABx(OP_LOADK, 0, a.K(0.0f));  // local n = 0
         a.ABx(OP_CLOSURE, 1, a.Nested(inc));
         // This MOVE belongs to the CLOSURE before it: it tells which register the upvalue refers
         // to and must follow at once, one such instruction for each upvalue.
         a.ABC(OP_MOVE, 0, 0, 0);  // captures register 0
         a.ABC(OP_MOVE, 2, 1, 0);
         // B is the argument count plus one and C the result count plus one, so this call passes
         // nothing and drops its result; the next one keeps a single result in R2.
         a.ABC(OP_CALL, 2, 1, 1);
         a.ABC(OP_MOVE, 2, 1, 0);
         a.ABC(OP_CALL, 2, 1, 2);
         // Until CLOSE, the upvalue and register 0 are one variable, so the two calls take the
         // local from 0 to 2. Closing detaches the upvalue and leaves the register's 2 in place.
         a.ABC(OP_CLOSE, 0, 0, 0);
         a.ABC(OP_MOVE, 1, 2, 0);
         a.ABC(OP_RETURN, 0, 3, 0);  // the local, then the second call's result
     },
     {"2", "2"}},
    {"CallAdjustsResults",
     [](ScriptAsm &a) {
         ScriptAsm three;  // returns 1, 2, 3
         three.LineDefined(1);
         for (int r = 0; r < 3; r++)
             three.ABx(OP_LOADK, r, three.K(scr_Number(r + 1)));
         three.ABC(OP_RETURN, 0, 4, 0);
         a.ABx(OP_CLOSURE, 0, a.Nested(three));
         // Results overwrite the register that held the function, so the closure stays in R0 and
         // each call works on a copy.
         a.ABC(OP_MOVE, 1, 0, 0);
         a.ABC(OP_CALL, 1, 1, 3);  // two results
         a.ABC(OP_MOVE, 3, 0, 0);
         // C = 0 keeps every result and sets the top behind the last one. The RETURN with B = 0
         // depends on that top, and so hands back R1 and R2 from the first call and R3 to R5 from
         // the second.
         a.ABC(OP_CALL, 3, 1, 0);  // all results, top after them
         a.ABC(OP_RETURN, 1, 0, 0);
     },
     {"1", "2", "1", "2", "3"}},
    {"MissingResultsAreNil",
     [](ScriptAsm &a) {
         ScriptAsm one;
         one.LineDefined(1);
         one.ABx(OP_LOADK, 0, one.K(1.0f));
         one.ABC(OP_RETURN, 0, 2, 0);
         a.ABx(OP_CLOSURE, 0, a.Nested(one));
         // C = 4 asks for three results from a function that returns one; the other two registers
         // are filled with nil.
         a.ABC(OP_CALL, 0, 1, 4);
         a.ABC(OP_RETURN, 0, 4, 0);
     },
     {"1", "nil", "nil"}},
    {"TailCallReturnsTheCalleesResults",
     [](ScriptAsm &a) {
         ScriptAsm two;
         two.LineDefined(1);
         two.ABx(OP_LOADK, 0, two.K(4.0f));
         two.ABx(OP_LOADK, 1, two.K(5.0f));
         two.ABC(OP_RETURN, 0, 3, 0);
         a.ABx(OP_CLOSURE, 0, a.Nested(two));
         a.ABC(OP_TAILCALL, 0, 1, 0);
         // A tail call is followed by a RETURN with B = 0, which passes on however many values the
         // callee gave.
         a.ABC(OP_RETURN, 0, 0, 0);
     },
     {"4", "5"}},
    {"VarargsCollectTheArgTable",
     [](ScriptAsm &a) {
         ScriptAsm va(1, true);  // function(x, ...) return x, arg.n, arg[2] end
         va.LineDefined(1);
         // The fixed parameter x is in R0 and the table of extra arguments in R1. Both fields are
         // read before the MOVE below overwrites R1 to line the three results up.
         va.ABC(OP_GETTABLE, 2, 1, ConstantIndex(va.K("n")));
         va.ABC(OP_GETTABLE, 3, 1, ConstantIndex(va.K(2.0f)));
         va.ABC(OP_MOVE, 1, 0, 0);
         va.ABC(OP_RETURN, 1, 4, 0);
         a.ABx(OP_CLOSURE, 0, a.Nested(va));
         for (int r = 1; r <= 4; r++)
             a.ABx(OP_LOADK, r, a.K(scr_Number(r)));
         // Four arguments, 1 to 4: x takes 1 and the other three go into the table, so n is 3 and
         // its second item is 3.
         a.ABC(OP_CALL, 0, 5, 0);
         a.ABC(OP_RETURN, 0, 0, 0);
     },
     {"1", "3", "3"}},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Script, Opcode, ::testing::ValuesIn(kOpCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Stands in for the script's next: returns the following key and value, or a single nil at the
// end, which is what stops a generic for loop.
int NextOf(scr_State *L)
{
    // Sets the argument count to exactly two, so that a call without a key gets nil as the key and
    // starts from the beginning.
    scr_settop(L, 2);
    if (scr_next(L, 1))
        return 2;
    scr_pushnil(L);
    return 1;
}

// NEWTABLE's B is the array size as a floating byte, (B & 7) << (B >> 3), and its C the
// log2 of the node count; the new table has exactly those parts.
TEST_F(ScriptTest, NewTableSizeHints)
{
    // Worked rows: B = 9 is exponent 1 and mantissa 1, 1 << 1 = 2 array slots; (10 << 3) | 3 is 3
    // << 10 = 3072. C = 5 gives 2^5 = 32 nodes, while C = 0 still counts as one node, the shared
    // dummy.
    const struct {
        int b, c;
        int arraySize, nodeCount;
    } cases[] = {
        {0, 0, 0, 1},
        {9, 2, 2, 4},
        {7, 1, 7, 2},
        {(1 << 3) | 5, 3, 10, 8},
        {(3 << 3) | 7, 0, 56, 1},
        {(10 << 3) | 3, 5, 3072, 32},
        {0, 10, 0, 1024},
    };
    for (const auto &c : cases) {
        ScriptAsm a;
        a.ABC(OP_NEWTABLE, 0, c.b, c.c);
        a.ABC(OP_RETURN, 0, 2, 0);
        ASSERT_EQ(Run(a), 0) << String(-1);
        const Table *t = static_cast<const Table *>(ObjectAt(L, -1));
        EXPECT_EQ(t->sizearray, c.arraySize) << "B " << c.b;
        EXPECT_EQ(sizenode(t), c.nodeCount) << "C " << c.c;
        EXPECT_EQ(t->node == &G(L)->dummynode, c.c == 0) << "C " << c.c;  // no node part: the shared dummy
        // The table is reachable only through the returned value on the stack, so the stack is
        // emptied after the last check on t.
        scr_settop(L, 0);
    }
    // Sizes that must be refused rather than allocated: 2 << 24 is 2^25 array slots, C = 25 is
    // 2^25 nodes, and 7 << 31 does not even fit in 32 bits.
    for (const auto &[b, c] : {std::pair{(24 << 3) | 2, 0}, std::pair{0, 25}, std::pair{(31 << 3) | 7, 0}}) {
        ScriptAsm a;
        a.ABC(OP_NEWTABLE, 0, b, c);
        a.ABC(OP_RETURN, 0, 2, 0);
        EXPECT_EQ(RunError(a), "asm:1: table overflow") << "B " << b << " C " << c;
    }
}

TEST_F(ScriptTest, GenericForLoopTraversesWithTheGlobalNext)
{
    // TFORPREP looks the iterator up by this global name when the generator is a table, so it must
    // be registered before the chunk runs.
    Register("next", NextOf);
    scr_newtable(L);
    for (int i = 1; i <= 4; i++) {
        scr_pushnumber(L, scr_Number(i));
        scr_rawseti(L, -2, i);
    }
    SetGlobal("t");
    ScriptAsm a;
    a.ABx(OP_LOADK, 0, a.K(0.0f));     // sum
    a.ABx(OP_GETGLOBAL, 1, a.K("t"));  // generator slot: a table, TFORPREP fetches next
    const int prep = a.AsBx(OP_TFORPREP, 1, 0);
    const int body = a.ABC(OP_ADD, 0, 0, 4);  // k, v in R3, R4
    // Calls the iterator and puts its two results, key and value, in R3 and R4. A nil key skips
    // the JMP after it and ends the loop; otherwise that JMP goes back to the body. The values 1
    // to 4 add up to 10.
    const int loop = a.ABC(OP_TFORLOOP, 1, 0, 1);
    const int back = a.AsBx(OP_JMP, 0, 0);
    a.JumpTo(prep, loop);
    a.JumpTo(back, body);
    a.ABC(OP_RETURN, 0, 2, 0);
    // TFORLOOP makes its call in registers above R4 that no instruction here names, so the room
    // for them is asked for explicitly.
    a.MaxStack(12);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(TakeResults(L), Results({"10"}));
}

TEST_F(ScriptTest, PowerGoesThroughTheGlobalPowFunction)
{
    Register("__pow", [](scr_State *L1) {
        // The exponent arrives as the string "10"; scr_tonumber converts it here, giving 2^10 =
        // 1024.
        scr_pushnumber(L1, std::pow(scr_tonumber(L1, 1), scr_tonumber(L1, 2)));
        return 1;
    });
    ScriptAsm a;
    a.ABC(OP_POW, 0, ConstantIndex(a.K(2.0f)), ConstantIndex(a.K("10")));
    a.ABC(OP_RETURN, 0, 2, 0);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(TakeResults(L), Results({"1024"}));
    // With the global cleared, the same chunk must fail, which shows that the function is looked
    // up at each run and not kept from the first.
    scr_pushnil(L);
    SetGlobal("__pow");
    EXPECT_EQ(RunError(a), "asm:1: `__pow' (`^' operator) is not a function");
}

// One row of the error table. The message is compared whole, with its "asm:1:" position prefix, so
// a change of wording or line number fails the test.
struct ErrorCase {
    const char *name;
    std::function<void(ScriptAsm &)> build;
    const char *message;
};
class RuntimeError : public ScriptTest, public ::testing::WithParamInterface<ErrorCase> {};
TEST_P(RuntimeError, RaisesTheExactMessage)
{
    ScriptAsm a;
    GetParam().build(a);
    EXPECT_EQ(RunError(a), GetParam().message);
}

const ErrorCase kErrorCases[] = {
    {"ArithmeticOnAString",
     [](ScriptAsm &a) {
         a.ABC(OP_ADD, 0, ConstantIndex(a.K("abc")), ConstantIndex(a.K(1.0f)));
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "asm:1: attempt to perform arithmetic on a string value"},
    {"CompareNumberWithString",
     [](ScriptAsm &a) {
         a.ABC(OP_LT, 1, ConstantIndex(a.K(1.0f)), ConstantIndex(a.K("x")));
         // Completes the comparison, which needs a JMP behind it; the error is raised before the
         // jump could be taken.
         a.AsBx(OP_JMP, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "asm:1: attempt to compare number with string"},
    {"CompareTwoTables",
     [](ScriptAsm &a) {
         a.ABC(OP_NEWTABLE, 0, 0, 0);
         a.ABC(OP_NEWTABLE, 1, 0, 0);
         a.ABC(OP_LE, 1, 0, 1);
         a.AsBx(OP_JMP, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "asm:1: attempt to compare two table values"},
    {"ForInitialValue",
     [](ScriptAsm &a) {
         // R0 is left unset and reads as nil, so the initial value is the bad one. Each of the
         // three loop cases spoils exactly one operand, so its message does not depend on the
         // order of the checks.
         a.ABx(OP_LOADK, 1, a.K(1.0f));
         a.ABx(OP_LOADK, 2, a.K(1.0f));
         a.AsBx(OP_FORLOOP, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "asm:1: `for' initial value must be a number"},
    {"ForLimit",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 0, a.K(1.0f));
         a.ABx(OP_LOADK, 1, a.K("x"));
         a.ABx(OP_LOADK, 2, a.K(1.0f));
         a.AsBx(OP_FORLOOP, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "asm:1: `for' limit must be a number"},
    {"ForStep",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 0, a.K(1.0f));
         a.ABx(OP_LOADK, 1, a.K(1.0f));
         a.AsBx(OP_FORLOOP, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "asm:1: `for' step must be a number"},
    {"SelfWithANonStringKey",
     [](ScriptAsm &a) {
         a.ABC(OP_NEWTABLE, 0, 0, 0);
         a.ABC(OP_SELF, 1, 0, ConstantIndex(a.K(1.0f)));
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "asm:1: bad code: method name is not a string"},
    {"SetListOnANonTable",
     [](ScriptAsm &a) {
         // R0 was never written and holds nil, so there is no table to store the items in.
         a.ABx(OP_SETLIST, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "asm:1: bad code: list items need a table"},
    {"IndexingANumber",
     [](ScriptAsm &a) {
         // R1 was never written, which is why the message speaks of a nil value.
         a.ABC(OP_GETTABLE, 0, 1, ConstantIndex(a.K("x")));
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "asm:1: attempt to index a nil value"},
};
INSTANTIATE_TEST_SUITE_P(Script, RuntimeError, ::testing::ValuesIn(kErrorCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Metamethods ----

class Metamethods : public ScriptTest {
protected:
    // Sets the global "mt" to a new table and "obj" to a table with that metatable.
    void MakeObject()
    {
        scr_newtable(L);
        scr_pushvalue(L, -1);
        SetGlobal("mt");
        scr_newtable(L);
        // Moves the new object below the metatable, because scr_setmetatable takes the metatable
        // from the top and leaves the object for SetGlobal. The stack ends as it began.
        scr_insert(L, -2);
        scr_setmetatable(L, -2);
        SetGlobal("obj");
    }
    // Installs a C function under the event's name in the global "mt", so MakeObject must have run
    // first. Objects already using that metatable see the change.
    void SetMeta(const char *event, scr_CFunction f)
    {
        GetGlobal("mt");
        scr_pushstring(L, event);
        scr_pushcfunction(L, f);
        scr_rawset(L, -3);
        scr_pop(L, 1);
    }
};

TEST_F(Metamethods, IndexFunctionAndIndexTable)
{
    MakeObject();
    // The handler captures nothing, as it has to convert to a plain C function pointer; it works
    // on the state it is passed.
    SetMeta("__index", [](scr_State *L1) {
        scr_pushstring(L1, "from __index");
        return 1;
    });
    ScriptAsm a;
    a.ABx(OP_GETGLOBAL, 0, a.K("obj"));
    a.ABC(OP_GETTABLE, 1, 0, ConstantIndex(a.K("anything")));
    a.ABC(OP_RETURN, 1, 2, 0);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(TakeResults(L), Results({"from __index"}));
    // A table as __index is indexed in turn.
    GetGlobal("mt");
    scr_pushstring(L, "__index");
    scr_newtable(L);
    scr_pushstring(L, "anything");
    scr_pushnumber(L, 42);
    // Two stores in a row: the first puts 42 into the inner table, the second puts that table into
    // "mt" as __index, replacing the function. The chunk itself is unchanged and run again.
    scr_rawset(L, -3);
    scr_rawset(L, -3);
    scr_pop(L, 1);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(TakeResults(L), Results({"42"}));
}

TEST_F(Metamethods, IndexChainsLongerThan100StepsLoop)
{
    MakeObject();
    GetGlobal("mt");
    scr_pushstring(L, "__index");
    GetGlobal("obj");  // obj's __index is obj itself
    scr_rawset(L, -3);
    scr_pop(L, 1);
    ScriptAsm a;
    a.ABx(OP_GETGLOBAL, 0, a.K("obj"));
    a.ABC(OP_GETTABLE, 1, 0, ConstantIndex(a.K("x")));
    a.ABC(OP_RETURN, 0, 1, 0);
    // Each lookup of "x" misses and is sent back to the same object, so only the VM's step limit
    // ends it, with this error.
    EXPECT_EQ(RunError(a), "asm:1: loop in gettable");
}

TEST_F(Metamethods, NewIndexFunctionThatDoesNotStoreLeavesNoKey)
{
    MakeObject();
    SetMeta("__newindex", [](scr_State *L1) {
        // The handler receives the table, the key and the value; the third is copied, and the
        // insert below then puts the name "seen" under it, in the key-value order scr_settable
        // expects.
        scr_pushvalue(L1, 3);
        SCOPED_TRACE("called");
        scr_pushstring(L1, "seen");
        scr_insert(L1, -2);
        scr_settable(L1, SCR_GLOBALSINDEX);  // records the value in the global "seen"
        return 0;
    });
    ScriptAsm a;
    a.ABx(OP_GETGLOBAL, 0, a.K("obj"));
    a.ABC(OP_SETTABLE, 0, ConstantIndex(a.K("k")), ConstantIndex(a.K(5.0f)));
    a.ABx(OP_GETGLOBAL, 1, a.K("seen"));
    a.ABC(OP_RETURN, 1, 2, 0);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(TakeResults(L), Results({"5"}));
    GetGlobal("obj");
    // A nil key asks for the first entry, so a result of 0 means the table is empty.
    scr_pushnil(L);
    EXPECT_EQ(scr_next(L, -2), 0);  // no key was left behind
}

TEST_F(Metamethods, ArithmeticEqualityOrderConcatUnaryAndCall)
{
    MakeObject();
    const std::pair<const char *, scr_CFunction> events[] = {
        {"__add", [](scr_State *L1) { return scr_pushstring(L1, "add"), 1; }},
        {"__unm", [](scr_State *L1) { return scr_pushstring(L1, scr_isnil(L1, 2) ? "unm" : "?"), 1; }},
        {"__eq", [](scr_State *L1) { return scr_pushboolean(L1, 1), 1; }},
        {"__lt", [](scr_State *L1) { return scr_pushboolean(L1, 1), 1; }},
        {"__concat", [](scr_State *L1) { return scr_pushstring(L1, "cat"), 1; }},
        {"__call", [](scr_State *L1) { return scr_pushnumber(L1, scr_Number(scr_gettop(L1))), 1; }},
    };
    for (const auto &e : events)
        SetMeta(e.first, e.second);
    GetGlobal("mt");
    scr_newtable(L);
    // "mt" is still on the stack from GetGlobal. The new table goes below it so that
    // scr_setmetatable can take it from the top.
    scr_insert(L, -2);
    scr_setmetatable(L, -2);
    SetGlobal("other");  // a second object sharing the metatable
    ScriptAsm a;
    a.ABx(OP_GETGLOBAL, 0, a.K("obj"));
    a.ABx(OP_GETGLOBAL, 1, a.K("other"));
    // The object is the right operand and the left is a plain number, so the handler has to be
    // found through the second operand.
    a.ABC(OP_ADD, 2, ConstantIndex(a.K(1.0f)), 0);
    a.ABC(OP_UNM, 3, 0, 0);
    a.ABC(OP_EQ, 1, 0, 1);
    a.AsBx(OP_JMP, 0, 1);
    a.ABC(OP_LOADBOOL, 4, 0, 1);
    a.ABC(OP_LOADBOOL, 4, 1, 0);
    // The __lt handler always answers true, so the negated result is false, the fourth expected
    // value.
    a.ABC(OP_LE, 1, 0, 1);  // no __le: not (other < obj)
    a.AsBx(OP_JMP, 0, 1);
    a.ABC(OP_LOADBOOL, 5, 0, 1);
    a.ABC(OP_LOADBOOL, 5, 1, 0);
    // CONCAT needs neighbouring registers, so the object is copied next to the string. Its result
    // stays in R6, while R7 is free again for the call that follows.
    a.ABC(OP_MOVE, 6, 0, 0);
    a.ABx(OP_LOADK, 7, a.K("s"));
    a.ABC(OP_CONCAT, 6, 6, 7);
    a.ABC(OP_MOVE, 7, 0, 0);
    a.ABx(OP_LOADK, 8, a.K(1.0f));
    a.ABC(OP_CALL, 7, 2, 2);  // __call gets (obj, 1)
    // Returns R2 to R6 and the call's result in R7, six values. The handler for __call returns its
    // argument count, 2, which shows that the object itself is passed first.
    a.ABC(OP_RETURN, 2, 7, 0);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(TakeResults(L), Results({"add", "unm", "true", "false", "cat", "2"}));
}

TEST_F(Metamethods, EqualityNeedsTheSameMetamethodOnBothSides)
{
    MakeObject();
    // This handler would call any two values equal, so the expected false can only mean that it
    // was not used.
    SetMeta("__eq", [](scr_State *L1) { return scr_pushboolean(L1, 1), 1; });
    scr_newtable(L);
    SetGlobal("plain");  // default metatable
    ScriptAsm a;
    a.ABx(OP_GETGLOBAL, 0, a.K("obj"));
    a.ABx(OP_GETGLOBAL, 1, a.K("plain"));
    a.ABC(OP_EQ, 1, 0, 1);
    a.AsBx(OP_JMP, 0, 1);
    a.ABC(OP_LOADBOOL, 2, 0, 1);
    a.ABC(OP_LOADBOOL, 2, 1, 0);
    a.ABC(OP_RETURN, 2, 2, 0);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(TakeResults(L), Results({"false"}));
}

}  // namespace
