// Debug interface: culprit names in errors, activation records, locals, hooks and the
// code checker.
#include <functional>

#include "script/auxlib.h"
#include "script/debug.h"
#include "script/function.h"
#include "tests/script/support.h"

namespace {
using Results = std::vector<std::string>;
// A constant index needs this marking wherever an operand may name either a register or a
// constant. Passed bare, index 0 would be read as register 0.
constexpr int ConstantRK(int k) { return ScriptAsm::RK(k); }

struct CulpritCase {
    const char *name;
    // Emits the whole body, final OP_RETURN included, because the test adds no instructions of its
    // own.
    std::function<void(ScriptAsm &)> build;
    // Compared with the complete error text, so the source name and line prefix count as much as
    // the variable's name.
    const char *message;
};
class Culprit : public ScriptTest, public ::testing::WithParamInterface<CulpritCase> {};
// Global t is an empty table, so a case can read a missing field from it to get nil or use the
// table itself as a wrong operand. Any other global a case reads is nil.
TEST_P(Culprit, NamesTheOffendingVariable)
{
    scr_newtable(L);
    SetGlobal("t");
    ScriptAsm a;
    a.Source("@level.scr");
    GetParam().build(a);
    EXPECT_EQ(RunError(a), GetParam().message);
}

const CulpritCase kCulpritCases[] = {
    {"CallGlobal",
     [](ScriptAsm &a) {
         a.ABx(OP_GETGLOBAL, 0, a.K("f"), 7);
         a.ABC(OP_CALL, 0, 1, 1);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "level.scr:7: attempt to call global `f' (a nil value)"},
    {"CallLocal",
     [](ScriptAsm &a) {
         a.ABC(OP_LOADNIL, 0, 0, 0, 2);
         a.ABC(OP_MOVE, 1, 0, 0, 3);
         a.ABC(OP_CALL, 1, 1, 1);
         a.ABC(OP_RETURN, 0, 1, 0);
         // The name covers register 0 from instruction 1 on. The call at instruction 2 uses
         // register 1, which has no name of its own, so the message depends on following the
         // OP_MOVE back to register 0.
         a.Local("handler", 1, 4);
     },
     "level.scr:3: attempt to call local `handler' (a nil value)"},
    {"CallField",
     [](ScriptAsm &a) {
         a.ABx(OP_GETGLOBAL, 0, a.K("t"));
         a.ABC(OP_GETTABLE, 1, 0, ConstantRK(a.K("onHit")));
         a.ABC(OP_CALL, 1, 1, 1);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "level.scr:1: attempt to call field `onHit' (a nil value)"},
    {"CallMethod",
     [](ScriptAsm &a) {
         a.ABx(OP_GETGLOBAL, 0, a.K("t"));
         // OP_SELF places the function in register 1 and the object in register 2, hence the
         // operand 2 in the call for one argument. Loading through this instruction is what makes
         // the message say method instead of field.
         a.ABC(OP_SELF, 1, 0, ConstantRK(a.K("Spawn")));
         a.ABC(OP_CALL, 1, 2, 1);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "level.scr:1: attempt to call method `Spawn' (a nil value)"},
    {"IndexGlobal",
     [](ScriptAsm &a) {
         a.ABx(OP_GETGLOBAL, 0, a.K("player"));
         a.ABC(OP_GETTABLE, 1, 0, ConstantRK(a.K("x")));
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "level.scr:1: attempt to index global `player' (a nil value)"},
    {"IndexFieldWithRegisterKey",
     [](ScriptAsm &a) {
         a.ABx(OP_GETGLOBAL, 0, a.K("t"));
         a.ABx(OP_LOADK, 2, a.K(1.0f));
         // The bare 2 is a register, so the key is not a constant string the message could quote.
         // The nil it yields is reported as field `?' when the next instruction indexes it.
         a.ABC(OP_GETTABLE, 1, 0, 2);
         a.ABC(OP_GETTABLE, 1, 1, ConstantRK(a.K("y")));
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "level.scr:1: attempt to index field `?' (a nil value)"},
    {"ArithmeticNamesTheSecondOperandWhenTheFirstConverts",
     [](ScriptAsm &a) {
         // The string "5" converts to a number, so the first operand is not at fault and the
         // search for a name must move on to register 1.
         a.ABx(OP_LOADK, 0, a.K("5"));
         a.ABx(OP_GETGLOBAL, 1, a.K("speed"));
         a.ABC(OP_MUL, 2, 0, 1);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "level.scr:1: attempt to perform arithmetic on global `speed' (a nil value)"},
    {"ConcatenateNamesTheNonString",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 0, a.K("score: "));
         a.ABx(OP_GETGLOBAL, 1, a.K("t"));
         a.ABC(OP_CONCAT, 0, 0, 1);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "level.scr:1: attempt to concatenate global `t' (a table value)"},
    {"ConstantOperandIsNotNamed",
     [](ScriptAsm &a) {
         a.ABx(OP_GETGLOBAL, 0, a.K("t"));
         // The constant sits on the right and is a valid number; the table in register 0 is what
         // fails and gets named.
         a.ABC(OP_ADD, 1, 0, ConstantRK(a.K(1.0f)));
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     "level.scr:1: attempt to perform arithmetic on global `t' (a table value)"},
};
INSTANTIATE_TEST_SUITE_P(Script, Culprit, ::testing::ValuesIn(kCulpritCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Two type names with the same third letter are reported as one type. "table" and "userdata" have
// b and e, so both are printed; "string" and "thread" both have r, so a string compared with a
// thread reads as two string values.
TEST_F(ScriptTest, CompareMessagesUseTheThirdLetterOfTheTypeNames)
{
    Register("co", [](scr_State *L1) { return scr_newthread(L1), 1; });
    scr_newuserdata(L, 4);
    SetGlobal("u");
    struct {
        std::function<void(ScriptAsm &)> load;
        const char *message;
    } const table[] = {
        {[](ScriptAsm &a) {
             a.ABC(OP_NEWTABLE, 0, 0, 0);
             a.ABx(OP_GETGLOBAL, 1, a.K("u"));
         },
         "asm:1: attempt to compare table with userdata"},
        {[](ScriptAsm &a) {
             a.ABx(OP_LOADK, 0, a.K("s"));
             a.ABx(OP_GETGLOBAL, 1, a.K("co"));
             // Calls co with no arguments and keeps one result, leaving the new thread in register
             // 1 as the right operand.
             a.ABC(OP_CALL, 1, 1, 2);
         },
         "asm:1: attempt to compare two string values"},
    };
    for (const auto &c : table) {
        ScriptAsm a;
        c.load(a);
        a.ABC(OP_LT, 1, 0, 1);
        // A comparison is paired with the jump after it, so the jump must be present even though
        // it goes nowhere.
        a.AsBx(OP_JMP, 0, 0);
        a.ABC(OP_RETURN, 0, 1, 0);
        EXPECT_EQ(RunError(a), c.message);
    }
}

// Register 0 is filled by OP_LOADK and no local covers it, so there is no variable to name and the
// message gives just the type.
TEST_F(ScriptTest, UnnamedCallOfAReturnedValue)
{
    ScriptAsm a;
    a.ABx(OP_LOADK, 0, a.K(3.0f));
    a.ABC(OP_CALL, 0, 1, 1);
    a.ABC(OP_RETURN, 0, 1, 0);
    EXPECT_EQ(RunError(a), "asm:1: attempt to call a number value");
}

// A method call indexes the object in its own register, so an object without methods is
// named as the variable it came from; strings have no metatable and so no methods.
struct MethodCase {
    const char *name;
    const char *source;
    const char *message;
};
class MethodCulprit : public ScriptTest, public ::testing::WithParamInterface<MethodCase> {};
// Unlike the assembled cases, these go through the compiler, so they also depend on which
// registers and instructions it picks for a method call. Loading must succeed and the run must
// fail before the message on top of the stack means anything.
TEST_P(MethodCulprit, NamesTheObjectOfAMethodCall)
{
    const std::string src = GetParam().source;
    ASSERT_EQ(scrL_loadbuffer(L, src.data(), src.size(), "@level.scr"), 0);
    ASSERT_NE(scr_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(String(-1), GetParam().message);
}

// In the failing cases with a non-table object, the lookup itself fails and the object is
// described. The last case has a real table, so the lookup gives nil and the failure moves to the
// call, which names the method.
const MethodCase kMethodCases[] = {
    {"LocalString", "local s = 'str'\nreturn s:upper()", "level.scr:2: attempt to index local `s' (a string value)"},
    {"LocalNumber", "local n = 5\nreturn n:foo()", "level.scr:2: attempt to index local `n' (a number value)"},
    {"LocalNil", "local v\nreturn v:foo()", "level.scr:2: attempt to index local `v' (a nil value)"},
    {"GlobalString", "x = 'str'\nreturn x:upper()", "level.scr:2: attempt to index global `x' (a string value)"},
    {"FieldString", "local t = {s = 'str'}\nreturn t.s:len()",
     "level.scr:2: attempt to index field `s' (a string value)"},
    {"LocalInAnExpression", "local s = 'a'\nreturn 1 + s:len()",
     "level.scr:2: attempt to index local `s' (a string value)"},
    {"ConstantIsNotNamed", "return ('str'):upper()", "level.scr:1: attempt to index a string value"},
    {"UpvalueIsNotNamed", "local s = 'str'\nreturn (function() return s:upper() end)()",
     "level.scr:2: attempt to index a string value"},
    {"ResultIsNotNamed", "local function f() return 1 end\nreturn f():foo()",
     "level.scr:2: attempt to index a number value"},
    {"MissingMethodOfATable", "local t = {}\nreturn t:nothing()",
     "level.scr:2: attempt to call method `nothing' (a nil value)"},
};
INSTANTIATE_TEST_SUITE_P(Script, MethodCulprit, ::testing::ValuesIn(kMethodCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Records getstack/getinfo of levels 0 and 1 as seen from inside a C function.
Results Seen;
// Walks outward from level 0, the probe itself, until no level is left. A null name is written as
// "-", while an empty one adds nothing, so the two can be told apart in the recorded text.
int Probe(scr_State *L)
{
    Seen.clear();
    scr_Debug ar;
    for (int level = 0; scr_getstack(L, level, &ar); level++) {
        scr_getinfo(L, "nSl", &ar);
        Seen.push_back(std::string(ar.what) + " " + ar.short_src + " " + std::to_string(ar.currentline) + " " +
                       (ar.name ? ar.name : "-") + " " + ar.namewhat);
    }
    // Asks for a level far beyond the depth these tests reach, to check that a distant level is
    // refused as well as the one just past the end.
    Seen.push_back(scr_getstack(L, 50, &ar) ? "deeper" : "end");
    return 0;
}

TEST_F(ScriptTest, ActivationRecordsDescribeEachLevel)
{
    Register("probe", Probe);
    ScriptAsm inner;  // a named function calling probe on line 12
    // With a definition line set, this function is reported as Script; the outer chunk sets none
    // and is reported as main.
    inner.LineDefined(10);
    inner.ABx(OP_GETGLOBAL, 0, inner.K("probe"), 12);
    inner.ABC(OP_CALL, 0, 1, 1);
    inner.ABC(OP_RETURN, 0, 1, 0, 13);
    ScriptAsm main;
    main.Source("@ai.scr");
    main.ABx(OP_CLOSURE, 0, main.Nested(inner), 20);
    main.ABx(OP_SETGLOBAL, 0, main.K("think"));
    main.ABx(OP_GETGLOBAL, 0, main.K("think"), 21);
    main.ABC(OP_CALL, 0, 1, 1);
    main.ABC(OP_RETURN, 0, 1, 0);
    ASSERT_EQ(Run(main), 0) << String(-1);
    EXPECT_EQ(Seen, Results({"C [C] -1 probe global", "Script ai.scr 12 think global", "main ai.scr 21 - ", "end"}));
}

// The tail call gives the chunk's frame to leaf, so the levels are the probe, leaf, and a marker
// for the lost caller. Leaf has no name because the instruction that called it is gone.
TEST_F(ScriptTest, LostTailCallsShowAsTailLevels)
{
    Register("probe", Probe);
    ScriptAsm leaf;
    leaf.LineDefined(5);
    leaf.ABx(OP_GETGLOBAL, 0, leaf.K("probe"), 6);
    leaf.ABC(OP_CALL, 0, 1, 1);
    leaf.ABC(OP_RETURN, 0, 1, 0);
    ScriptAsm main;
    main.ABx(OP_CLOSURE, 0, main.Nested(leaf), 1);
    main.ABC(OP_TAILCALL, 0, 1, 0);
    main.ABC(OP_RETURN, 0, 0, 0);
    ASSERT_EQ(Run(main), 0) << String(-1);
    // Stops the test before the indexing below if a level is missing. The fourth entry is the
    // closing "end".
    ASSERT_EQ(Seen.size(), 4u);
    EXPECT_EQ(Seen[1], "Script asm 6 - ");
    // The two trailing spaces come from an empty name and an empty namewhat; a null name would
    // have shown as "-".
    EXPECT_EQ(Seen[2], "tail (tail call) -1  ");
}

TEST_F(ScriptTest, GetInfoOnAFunctionValue)
{
    ScriptAsm f;
    f.LineDefined(33).Upvalues(0);
    f.ABC(OP_RETURN, 0, 1, 0);
    f.Push(L);
    scr_Debug ar;
    // The ">" takes the function from the top of the stack instead of describing an active call,
    // so ar needs no earlier getstack.
    ASSERT_EQ(scr_getinfo(L, ">Su", &ar), 1);
    EXPECT_STREQ(ar.what, "Script");
    EXPECT_EQ(ar.linedefined, 33);
    EXPECT_EQ(ar.nups, 0);
    EXPECT_EQ(scr_gettop(L), 0);  // popped
    scr_pushcfunction(L, Probe);
    // The unknown letter makes the result 0, yet the fields asked for by S are still filled in, as
    // the next two checks show.
    EXPECT_EQ(scr_getinfo(L, ">Sx", &ar), 0);  // unknown option letter
    EXPECT_STREQ(ar.what, "C");
    EXPECT_STREQ(ar.source, "=[C]");
}

// Reads the locals of its caller by number until a null name ends the list, then tries to
// overwrite the first two. Each value read is pushed on the stack and must be popped before the
// next.
int LocalsAtLevel1(scr_State *L)
{
    scr_Debug ar;
    scr_getstack(L, 1, &ar);
    Seen.clear();
    for (int n = 1;; n++) {
        const char *name = scr_getlocal(L, &ar, n);
        if (name == nullptr)
            break;
        Seen.push_back(std::string(name) + "=" + scr_tostring(L, -1));
        scr_pop(L, 1);
    }
    scr_pushnumber(L, 100);
    Seen.push_back(scr_setlocal(L, &ar, 1) ? "set" : "refused");
    scr_pushnumber(L, 100);
    Seen.push_back(scr_setlocal(L, &ar, 2) ? "set" : "refused");
    return 0;
}

// The function returns both registers after the call, so the results prove what the writes did:
// 100 reached register 0, while register 1 kept its 2 despite the attempt.
TEST_F(ScriptTest, LocalsAreReadAndWrittenButInternalOnesRefused)
{
    Register("locals", LocalsAtLevel1);
    ScriptAsm a;
    a.ABx(OP_LOADK, 0, a.K(1.0f));
    a.ABx(OP_LOADK, 1, a.K(2.0f));
    a.ABx(OP_GETGLOBAL, 2, a.K("locals"));
    a.ABC(OP_CALL, 2, 1, 1);
    a.ABC(OP_RETURN, 0, 3, 0);
    a.Local("speed", 1, 5);
    // The name starts with a parenthesis, marking a variable internal to a loop: it can be read
    // but not set.
    a.Local("(for limit)", 2, 5);
    ASSERT_EQ(Run(a), 0) << String(-1);
    EXPECT_EQ(Seen, Results({"speed=1", "(for limit)=2", "set", "refused"}));
    EXPECT_EQ(TakeResults(L), Results({"100", "2"}));
}

Results Events;
void RecordHook(scr_State *, scr_Debug *ar)
{
    // Indexed by the event number, so the order must match the values of the hook event constants.
    static const char *const names[] = {"call", "return", "line", "count", "tail return"};
    Events.push_back(std::string(names[ar->event]) +
                     (ar->event == SCR_HOOKLINE ? " " + std::to_string(ar->currentline) : ""));
}

TEST_F(ScriptTest, LineHookFiresOnNewLinesAndBackwardJumps)
{
    ScriptAsm a;  // two passes over a loop on lines 2 and 3
    a.ABx(OP_LOADK, 0, a.K(0.0f), 1);
    a.ABx(OP_LOADK, 1, a.K(1.0f));
    a.ABx(OP_LOADK, 2, a.K(2.0f));
    a.ABx(OP_LOADK, 3, a.K(1.0f));
    a.ABC(OP_SUB, 1, 1, 3);
    // The offset is a placeholder; JumpTo fills it in once the loop instruction has been emitted
    // and its position is known.
    const int jmp = a.AsBx(OP_JMP, 0, 0);
    const int body = a.ABC(OP_ADD, 0, 0, 1, 2);
    const int loop = a.AsBx(OP_FORLOOP, 1, 0, 3);
    a.JumpTo(jmp, loop);
    a.JumpTo(loop, body);
    a.ABC(OP_RETURN, 0, 1, 0, 4);
    Events.clear();
    scr_sethook(L, RecordHook, SCR_MASKLINE, 0);
    ASSERT_EQ(Run(a), 0) << String(-1);
    scr_sethook(L, nullptr, 0, 0);
    EXPECT_EQ(Events, Results({"line 3", "line 2", "line 3", "line 2", "line 3", "line 4"}));
}

// Five loads and a return make six instructions, so a count of 2 gives three count events, between
// the call and the return.
TEST_F(ScriptTest, CallReturnAndCountHooks)
{
    ScriptAsm a;
    for (int i = 0; i < 5; i++)
        a.ABx(OP_LOADK, 0, a.K(1.0f));
    a.ABC(OP_RETURN, 0, 1, 0);
    Events.clear();
    scr_sethook(L, RecordHook, SCR_MASKCALL | SCR_MASKRET | SCR_MASKCOUNT, 2);
    EXPECT_EQ(scr_gethookmask(L), SCR_MASKCALL | SCR_MASKRET | SCR_MASKCOUNT);
    EXPECT_EQ(scr_gethookcount(L), 2);
    ASSERT_EQ(Run(a), 0);
    // A null function removes the hook even though the mask passed with it is not zero.
    scr_sethook(L, nullptr, SCR_MASKCALL, 0);
    EXPECT_EQ(scr_gethook(L), nullptr);
    EXPECT_EQ(Events, Results({"call", "count", "count", "count", "return"}));
}

// ---- The code checker ----

struct CheckCase {
    const char *name;
    std::function<void(ScriptAsm &)> build;
    bool valid;
};
class CodeCheck : public ScriptTest, public ::testing::WithParamInterface<CheckCase> {};
// The code is built and checked but never run, so cases may contain instructions that could not be
// executed.
TEST_P(CodeCheck, AcceptsWellFormedCodeOnly)
{
    ScriptAsm a;
    // Leaves registers 0 to 3 usable. It comes before the case's own build so that a case can set
    // another size.
    a.MaxStack(4);
    GetParam().build(a);
    Proto *p = a.Build(L);
    EXPECT_EQ(scrDebug_checkcode(p), GetParam().valid);
    // Build hands over a counted reference, which is given back here.
    scrCount_decref(L, p);
}

const CheckCase kCheckCases[] = {
    {"Minimal", [](ScriptAsm &a) { a.ABC(OP_RETURN, 0, 1, 0); }, true},
    {"LastIsNotReturn", [](ScriptAsm &a) { a.ABC(OP_MOVE, 0, 1, 0); }, false},
    {"RegisterOutOfRange",
     [](ScriptAsm &a) {
         a.ABC(OP_MOVE, 4, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"ConstantOutOfRange",
     [](ScriptAsm &a) {
         a.ABx(OP_LOADK, 0, 3);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"RKConstantOutOfRange",
     [](ScriptAsm &a) {
         a.ABC(OP_ADD, 0, ConstantRK(0), 1);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"GlobalNameMustBeAString",
     [](ScriptAsm &a) {
         // The constant exists, so the index is in range; what fails is its type.
         a.ABx(OP_GETGLOBAL, 0, a.K(1.0f));
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"JumpOutsideTheCode",
     [](ScriptAsm &a) {
         // From instruction 0 the target is 0 + 1 + 5 = 6, beyond the two instructions there are.
         a.AsBx(OP_JMP, 0, 5);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"TestNotFollowedByJump",
     [](ScriptAsm &a) {
         a.ABC(OP_TEST, 0, 1, 0);
         a.ABC(OP_MOVE, 0, 1, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"UpvalueOutOfRange",
     [](ScriptAsm &a) {
         a.ABC(OP_GETUPVAL, 0, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"ClosureNeedsItsUpvalueInstructions",
     [](ScriptAsm &a) {
         ScriptAsm child;
         child.Upvalues(1);
         child.ABC(OP_RETURN, 0, 1, 0);
         // A child with one upvalue needs one following instruction that says where to capture it
         // from; OP_LOADNIL cannot do that, while the OP_MOVE in the next case can.
         a.ABx(OP_CLOSURE, 0, a.Nested(child));
         a.ABC(OP_LOADNIL, 0, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"ClosureWithItsMove",
     [](ScriptAsm &a) {
         ScriptAsm child;
         child.Upvalues(1);
         child.ABC(OP_RETURN, 0, 1, 0);
         a.ABx(OP_CLOSURE, 1, a.Nested(child));
         a.ABC(OP_MOVE, 0, 0, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     true},
    {"OpenCallMustFeedAnOpenInstruction",
     [](ScriptAsm &a) {
         // The last operand 0 leaves the number of results open, so the next instruction has to
         // take an open number of values. OP_MOVE takes exactly one.
         a.ABC(OP_CALL, 0, 1, 0);
         a.ABC(OP_MOVE, 0, 1, 0);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"ConcatNeedsTwoOperands",
     [](ScriptAsm &a) {
         // Registers 1 to 1 hold a single value, and a join needs at least two.
         a.ABC(OP_CONCAT, 0, 1, 1);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"ConcatRangeBeyondTheFrame",
     [](ScriptAsm &a) {
         a.ABC(OP_CONCAT, 0, 1, 200);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"GenericForPrepJumpOutside",
     [](ScriptAsm &a) {
         // The target is 0 + 1 - 3 = -2, before the first instruction, so the lower bound is
         // tested here as the upper one is by the forward jump.
         a.AsBx(OP_TFORPREP, 0, -3);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"UnknownOpcode",
     [](ScriptAsm &a) {
         a.Raw(40);
         a.ABC(OP_RETURN, 0, 1, 0);
     },
     false},
    {"StackLargerThan250", [](ScriptAsm &a) { a.MaxStack(251).ABC(OP_RETURN, 0, 1, 0); }, false},
};
INSTANTIATE_TEST_SUITE_P(Script, CodeCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
