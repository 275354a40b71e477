// Precompiled chunks: dump and load round trips, the big-endian twin, and every check of
// the loader with its message; damaged chunks fail cleanly and never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "script/auxlib.h"
#include "script/debug.h"
#include "script/libraries.h"
#include "script/opcodes.h"
#include "script/state.h"

namespace {

// ---- Building chunks field by field ----

struct Const {
    // The type byte decides which member is written: n for 3, s for 4. With any other type the
    // byte stands alone, so a nil is complete and a bad type has no payload.
    int type;  // 0 nil, 3 number, 4 string, anything else for the bad-type case
    float n = 0;
    std::string s;
};

// Describes one function record with defaults that make a loadable main function. Tests change one
// field at a time, so a refusal can be traced to that field. Nested functions are held by value,
// so copying a Rec copies the whole tree.
struct Rec {
    bool hasSource = true;
    std::string source = "@built";
    int line = 0;
    int nups = 0, params = 0, vararg = 0, maxstack = 2;
    std::vector<int> lines;
    std::vector<std::string> locals;  // active over the whole function
    std::vector<std::string> upnames;
    std::vector<Const> k;
    std::vector<Rec> protos;
    // B is the number of returned values plus one, so 1 returns nothing and 2 returns one value.
    std::vector<uint32_t> code = {CREATE_ABC(OP_RETURN, 0, 1, 0)};
    int forcedUpnameCount = -1;
};

// Appends w with its low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02
// 01.
void Word(std::string &out, uint32_t w)
{
    for (int i = 0; i < 4; i++)
        out += char((w >> (8 * i)) & 0xFF);
}
// The stored length counts the closing zero, so an empty string is written as length 1 followed by
// one zero byte. Length 0 is kept for "no string at all".
void Str(std::string &out, const std::string &s)
{
    Word(out, uint32_t(s.size() + 1));
    out += s;
    out += '\0';
}

// Builds the header by hand so that it can be compared with what the dumper writes. Offsets 0 to 3
// hold the signature, 4 the version, 5 the byte order, 6 to 13 the eight sizes and 14 to 17 the
// test number.
std::string Header()
{
    std::string h = "\x1b";
    h += char(0x4C);
    h += char(0x75);
    h += char(0x61);
    h += char(0x50);
    h += char(1);
    for (int size : {4, 4, 4, 6, 8, 9, 9, 4})
        h += char(size);
    // Floats of this magnitude are 2 apart, so this even number is stored exactly and has one bit
    // pattern.
    float test = 31415926.0f;
    uint32_t bits;
    std::memcpy(&bits, &test, 4);
    Word(h, bits);
    return h;
}

// Writes the fields in the order the loader reads them, and Swapper::Function walks the same
// order. A change to the layout has to be made in both.
void Function(std::string &out, const Rec &r)
{
    // A nested function written without a source takes its parent's. The outermost one has no
    // parent, so the loader refuses it there.
    if (r.hasSource)
        Str(out, r.source);
    else
        Word(out, 0);
    Word(out, uint32_t(r.line));
    out += char(r.nups);
    out += char(r.params);
    out += char(r.vararg);
    out += char(r.maxstack);
    Word(out, uint32_t(r.lines.size()));
    for (int l : r.lines)
        Word(out, uint32_t(l));
    Word(out, uint32_t(r.locals.size()));
    for (const auto &name : r.locals) {
        Str(out, name);
        // The start and end of the local's scope: from instruction 0 to one past the last.
        Word(out, 0);
        Word(out, uint32_t(r.code.size()));
    }
    Word(out, uint32_t(r.forcedUpnameCount >= 0 ? r.forcedUpnameCount : int(r.upnames.size())));
    for (const auto &name : r.upnames)
        Str(out, name);
    Word(out, uint32_t(r.k.size()));
    for (const Const &c : r.k) {
        out += char(c.type);
        if (c.type == 3) {
            uint32_t bits;
            std::memcpy(&bits, &c.n, 4);
            Word(out, bits);
        } else if (c.type == 4) {
            Str(out, c.s);
        }
    }
    Word(out, uint32_t(r.protos.size()));
    // Nested records are written whole, by recursion, between the constants and the code of the
    // function that holds them.
    for (const Rec &p : r.protos)
        Function(out, p);
    Word(out, uint32_t(r.code.size()));
    for (uint32_t i : r.code)
        Word(out, i);
}

std::string Chunk(const Rec &r)
{
    std::string out = Header();
    Function(out, r);
    return out;
}

// ---- The big-endian twin: every 4-byte field of a chunk reversed ----

struct Swapper {
    // Refers to the caller's buffer, which is reversed in place. The length never changes, so pos
    // stays valid throughout the walk.
    std::string &b;
    size_t pos;
    // Reads the value before reversing its bytes, because the walk still needs the counts and
    // lengths in their original order.
    uint32_t Word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; i++)
            w |= uint32_t(uint8_t(b[pos + size_t(i)])) << (8 * i);
        std::reverse(b.begin() + long(pos), b.begin() + long(pos) + 4);
        pos += 4;
        return w;
    }
    // Skips the text, whose single bytes have no order to swap. C++17 evaluates the right side
    // first, so the length is added to the pos that Word has already moved by 4; a length of 0
    // skips nothing more.
    void String() { pos += Word(); }
    void Function()
    {
        String();
        Word();
        // The upvalue count, parameter count, vararg flag and stack size are single bytes and stay
        // as they are.
        pos += 4;
        for (uint32_t n = Word(); n > 0; n--)
            Word();
        for (uint32_t n = Word(); n > 0; n--) {
            String();
            Word();
            Word();
        }
        for (uint32_t n = Word(); n > 0; n--)
            String();
        for (uint32_t n = Word(); n > 0; n--) {
            // The type is one byte, and only numbers and strings have something after it to walk.
            const int type = b[pos++];
            if (type == 3)
                Word();
            if (type == 4)
                String();
        }
        for (uint32_t n = Word(); n > 0; n--)
            Function();
        for (uint32_t n = Word(); n > 0; n--)
            Word();
    }
};

// Takes the chunk by value, so the caller's original remains for comparison.
std::string BigEndianTwin(std::string chunk)
{
    // The byte-order flag at offset 5 changes from 1 to 0. The size fields after it are single
    // bytes, so the walk can start at 14 with the test number, which leaves it at 18, where the
    // main function begins.
    chunk[5] = 0;
    Swapper s{chunk, 14};
    s.Word();
    s.Function();
    return chunk;
}

// Gives each test its own state with the libraries open, because the programs run here call
// functions such as ipairs and tostring.
class ChunkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = scr_open();
        ScriptOpenLibraries(L);
    }
    void TearDown() override { scr_close(L); }

    // Returns the load status and leaves one value on the stack: the function on success, the
    // message on failure. Messages show the default name without its "=", as "chunk".
    int Load(const std::string &chunk, const char *name = "=chunk")
    {
        return scrL_loadbuffer(L, chunk.data(), chunk.size(), name);
    }
    // Empties the whole stack, so a caller must not keep values there. If the chunk loads after
    // all, the top is a function and the text becomes "(loaded)", which makes the caller's
    // comparison fail readably.
    std::string LoadError(const std::string &chunk)
    {
        const int status = Load(chunk);
        EXPECT_EQ(status, SCR_ERRRUN);
        // The text is copied into a std::string before the stack is cleared, since the state owns
        // the characters.
        std::string msg = scr_isstring(L, -1) ? scr_tostring(L, -1) : "(loaded)";
        scr_settop(L, 0);
        return msg;
    }
    // Dumps the function on the top.
    std::string Dump()
    {
        std::string out;
        const int ok = scr_dump(
            L,
            [](scr_State *, const void *p, size_t size, void *data) {
                // The dump may arrive in several pieces, so each one is appended; returning 0 lets
                // the dump go on.
                static_cast<std::string *>(data)->append(static_cast<const char *>(p), size);
                return 0;
            },
            &out);
        EXPECT_EQ(ok, 1);
        return out;
    }
    // Turns source text into a binary chunk and leaves the stack empty, so a test has to load the
    // chunk again to run it.
    std::string Compile(const std::string &src)
    {
        EXPECT_EQ(scrL_loadbuffer(L, src.data(), src.size(), "=source"), 0) << scr_tostring(L, -1);
        std::string chunk = Dump();
        scr_settop(L, 0);
        return chunk;
    }
    // Runs the function on the top and returns its results as text joined by spaces.
    std::string Results()
    {
        // The index just below the function. The call replaces the function with its results, so
        // they start at base + 1.
        const int base = scr_gettop(L) - 1;
        if (scr_pcall(L, 0, SCR_MULTRET, 0) != 0)
            return std::string("error: ") + scr_tostring(L, -1);
        std::string out;
        for (int i = base + 1; i <= scr_gettop(L); i++) {
            // Converts through the script's own tostring, so that nil, booleans and tables also
            // give text. Each converted value is popped again, which keeps the loop's upper bound
            // at the last result.
            scr_pushstring(L, "tostring");
            scr_gettable(L, SCR_GLOBALSINDEX);
            scr_pushvalue(L, i);
            scr_call(L, 1, 1);
            out += std::string(i > base + 1 ? " " : "") + scr_tostring(L, -1);
            scr_pop(L, 1);
        }
        scr_settop(L, base);
        return out;
    }

    scr_State *L = nullptr;
};

// The expected text is "13 1,2.5,three, y -0.10000000149012 2". add gives 1 + 2 + 10 through its
// upvalue, ipairs stops at the nil in slot 4, -0.1 shows its single-precision value, and the
// length 2 shows that a zero byte inside a string survives the dump.
const char *kProgram = "local up = 10\n"
                       "local function add(a, b) return a + b + up end\n"
                       "local t = {1, 2.5, 'three', nil, x = 'y'}\n"
                       "local s = ''\n"
                       "for i, v in ipairs(t) do s = s .. tostring(v) .. ',' end\n"
                       "return add(1, 2), s, t.x, -0.1, string.len('\\0z')\n";

TEST_F(ChunkTest, DumpedAndLoadedRunsLikeTheSource)
{
    ASSERT_EQ(scrL_loadbuffer(L, kProgram, std::strlen(kProgram), "=source"), 0);
    // Results pops the function, so Compile below compiles the same text a second time.
    const std::string expected = Results();
    const std::string chunk = Compile(kProgram);
    ASSERT_EQ(Load(chunk), 0) << scr_tostring(L, -1);
    const LClosure *cl = static_cast<const LClosure *>(scr_topointer(L, -1));
    EXPECT_EQ(std::string(getstr(cl->p->source)), "=source");
    ASSERT_EQ(cl->p->sizep, 1);
    EXPECT_EQ(cl->p->p[0]->source, cl->p->source);  // nested functions share the source
    EXPECT_EQ(std::string(getstr(cl->p->p[0]->upvalues[0])), "up");
    // Dumping leaves the function on the stack, which is why Results can still run it on the next
    // line.
    EXPECT_EQ(Dump(), chunk);  // the same code, constants, lines and names
    EXPECT_EQ(Results(), expected);
    EXPECT_EQ(expected, "13 1,2.5,three, y -0.10000000149012 2");
}

TEST_F(ChunkTest, HeaderIsEighteenBytesOfFixedValues)
{
    const std::string chunk = Compile("return 1");
    EXPECT_EQ(chunk.substr(0, 18), Header());
}

TEST_F(ChunkTest, TheBigEndianTwinLoadsToTheSameFunction)
{
    const std::string chunk = Compile(kProgram);
    const std::string twin = BigEndianTwin(chunk);
    // Guards against a twin that was left unswapped, with which the rest of the test would prove
    // nothing.
    ASSERT_NE(twin, chunk);
    ASSERT_EQ(Load(twin), 0) << scr_tostring(L, -1);
    // The dump has the original byte order again, so the order of the loaded chunk is not carried
    // into the function.
    EXPECT_EQ(Dump(), chunk);
    EXPECT_EQ(Results(), "13 1,2.5,three, y -0.10000000149012 2");
}

TEST_F(ChunkTest, HeaderChecksReportTheirMessages)
{
    // Each case changes one byte of a fresh copy of this chunk, so the checks for the other header
    // fields still pass and the message belongs to the changed byte.
    const std::string good = Compile("return 1");
    struct Case {
        // The version byte holds the major number in its high four bits and the minor in its low
        // four: 0x51 reads as 5.1. Offsets 6 to 13 follow the order of the sizes in Header.
        size_t offset;
        char value;
        const char *message;
    } cases[] = {
        {1, 'X', "bad signature in chunk"},
        {4, 0x51, "chunk too new: read version 5.1; expected at most 5.0"},
        {4, 0x40, "chunk too old: read version 4.0; expected at least 5.0"},
        {6, 8, "virtual machine mismatch in chunk: size of int is 4 but read 8"},
        {7, 8, "virtual machine mismatch in chunk: size of size_t is 4 but read 8"},
        {8, 2, "virtual machine mismatch in chunk: size of Instruction is 4 but read 2"},
        {9, 7, "virtual machine mismatch in chunk: size of OP is 6 but read 7"},
        {10, 9, "virtual machine mismatch in chunk: size of A is 8 but read 9"},
        {11, 8, "virtual machine mismatch in chunk: size of B is 9 but read 8"},
        {12, 8, "virtual machine mismatch in chunk: size of C is 9 but read 8"},
        {13, 8, "virtual machine mismatch in chunk: size of number is 4 but read 8"},
    };
    for (const Case &c : cases) {
        std::string bad = good;
        bad[c.offset] = c.value;
        EXPECT_EQ(LoadError(bad), c.message);
    }
}

TEST_F(ChunkTest, OnlyTheExactTestNumberPasses)
{
    std::string chunk = Compile("return 1");
    // The first two are the nearest floats on either side of 31415926, so a comparison with any
    // tolerance would let them through.
    for (float x : {31415924.0f, 31415928.0f, -31415926.0f, 1e30f}) {
        std::memcpy(&chunk[14], &x, 4);
        EXPECT_EQ(LoadError(chunk), "unknown number format in chunk");
    }
    const float exact = 31415926.0f;
    // The same buffer loads once the exact number is back, so the refusals above came from these
    // four bytes alone.
    std::memcpy(&chunk[14], &exact, 4);
    EXPECT_EQ(Load(chunk), 0);
}

TEST_F(ChunkTest, ChunkNamesFollowTheirPrefix)
{
    std::string bad = Compile("return 1");
    // The escape byte at offset 0 must stay, because it is what sends the text to the chunk loader
    // instead of the parser.
    bad[1] = 'X';
    EXPECT_EQ(Load(bad, "@file.scrc"), SCR_ERRRUN);
    EXPECT_STREQ(scr_tostring(L, -1), "bad signature in file.scrc");
    // Here the chunk itself serves as its name. A name that begins with the escape byte is shown
    // as "binary string" rather than printed raw.
    EXPECT_EQ(Load(bad, bad.c_str()), SCR_ERRRUN);
    EXPECT_STREQ(scr_tostring(L, -1), "bad signature in binary string");
    EXPECT_EQ(Load(bad, "plain"), SCR_ERRRUN);
    EXPECT_STREQ(scr_tostring(L, -1), "bad signature in plain");
}

TEST_F(ChunkTest, EveryTruncationFailsWithEndOfFile)
{
    const std::string chunk = Compile(kProgram);
    // Starts at 1, since an empty text lacks the escape byte and would not be read as a chunk.
    for (size_t n = 1; n < chunk.size(); n++)
        ASSERT_EQ(LoadError(chunk.substr(0, n)), "unexpected end of file in chunk") << n;
}

// Every damaged byte either loads code the checker accepts or is refused with one of the
// loader's own messages; what loads runs to an end, and the state stays sound.
TEST_F(ChunkTest, DamagedBytesAreRefusedOrLoadCheckedCode)
{
    const std::string chunk = Compile(kProgram);
    const std::regex loaderMessage("unexpected end of file in chunk|bad signature in chunk|"
                                   "chunk too (new|old): read version [0-9]+\\.[0-9]+; expected at (most|least) 5\\.0|"
                                   "virtual machine mismatch in chunk: size of [A-Za-z_]+ is [0-9]+ but read [0-9]+|"
                                   "unknown number format in chunk|bad integer in chunk|"
                                   "bad nupvalues in chunk: read [0-9]+; expected [0-9]+|"
                                   "bad constant type \\([0-9]+\\) in chunk|bad code in chunk|"
                                   "missing (source )?name in chunk|function records nest too deep in chunk");
    // Damaged code that passes the checker still runs under an instruction budget.
    scr_sethook(
        L, [](scr_State *L1, scr_Debug *) { scr_pushstring(L1, "budget"), scr_error(L1); }, SCR_MASKCOUNT, 10000);
    std::set<std::string> refusals;
    int loaded = 0;
    for (size_t i = 0; i < chunk.size(); i++) {
        // The masks flip all bits, the lowest and the highest, so a byte always changes. A count
        // of 1 becomes 254, 0 or 129.
        for (int x : {0xFF, 0x01, 0x80}) {
            std::string bad = chunk;
            bad[i] = char(bad[i] ^ x);
            const int status = Load(bad);
            if (i == 0) {  // no longer a chunk: the parser reads it as source text
                EXPECT_EQ(status, SCR_ERRSYNTAX);
            } else if (status != 0) {
                ASSERT_EQ(status, SCR_ERRRUN) << "byte " << i;
                const std::string msg = scr_tostring(L, -1);
                EXPECT_TRUE(std::regex_match(msg, loaderMessage)) << "byte " << i << ": " << msg;
                // Keeps the part before the first colon or parenthesis, so messages that differ
                // only in their numbers count as one kind. "bad constant type (7) in chunk"
                // becomes "bad constant type " with its trailing space.
                refusals.insert(msg.substr(0, msg.find_first_of(":(")));
            } else {
                const LClosure *cl = static_cast<const LClosure *>(scr_topointer(L, -1));
                EXPECT_TRUE(scrDebug_checkcode(cl->p)) << "byte " << i;
                ++loaded;
                // Endless loops end here too: the count hook raises an error, which comes back as
                // SCR_ERRRUN.
                const int run = scr_pcall(L, 0, 0, 0);
                EXPECT_TRUE(run == 0 || run == SCR_ERRRUN) << "byte " << i << ": status " << run;
            }
            scr_settop(L, 0);
        }
    }
    // Removed before the final run, which must not be subject to the budget.
    scr_sethook(L, nullptr, 0, 0);
    // The damage reached the header, the counts, the names, the constants and the code.
    for (const char *kind :
         {"bad signature in chunk", "chunk too new", "virtual machine mismatch in chunk",
          "unknown number format in chunk", "unexpected end of file in chunk", "bad integer in chunk",
          "missing name in chunk", "bad nupvalues in chunk", "bad constant type ", "bad code in chunk"})
        EXPECT_EQ(refusals.count(kind), 1u) << kind;
    // Without this, a loader that refused every damaged chunk would pass as well.
    EXPECT_GT(loaded, 0);
    // The state is still sound: the undamaged chunk loads and runs as before.
    ScriptCollectGarbage(L);
    ASSERT_EQ(Load(chunk), 0);
    EXPECT_EQ(Results(), "13 1,2.5,three, y -0.10000000149012 2");
}

TEST_F(ChunkTest, RecordChecksReportTheirMessages)
{
    // The valid pair that several cases below start from: main creates a closure, and the nested
    // function returns its single upvalue.
    Rec nested;
    nested.hasSource = false;
    nested.nups = 1;
    nested.upnames = {"u"};
    nested.code = {CREATE_ABC(OP_GETUPVAL, 0, 0, 0), CREATE_ABC(OP_RETURN, 0, 2, 0)};
    Rec main;
    main.protos = {nested};
    // The MOVE after CLOSURE is not run as a move. It tells CLOSURE to bind upvalue 0 to register
    // 1, which is within the default stack size of 2.
    main.code = {CREATE_ABx(OP_CLOSURE, 0, 0), CREATE_ABC(OP_MOVE, 0, 1, 0), CREATE_ABC(OP_RETURN, 0, 2, 0)};
    ASSERT_EQ(Load(Chunk(main)), 0) << scr_tostring(L, -1);
    scr_settop(L, 0);

    Rec noNames = main;
    noNames.protos[0].upnames.clear();  // no upvalue names: loads whatever nups says
    EXPECT_EQ(Load(Chunk(noNames)), 0);
    scr_settop(L, 0);

    Rec wrongCount = main;
    wrongCount.protos[0].upnames = {"u", "v"};
    EXPECT_EQ(LoadError(Chunk(wrongCount)), "bad nupvalues in chunk: read 2; expected 1");

    Rec badType;
    badType.k = {{7, 0, ""}};
    EXPECT_EQ(LoadError(Chunk(badType)), "bad constant type (7) in chunk");

    Rec badCode;
    badCode.code = {CREATE_ABC(OP_MOVE, 0, 1, 0)};  // no final RETURN
    EXPECT_EQ(LoadError(Chunk(badCode)), "bad code in chunk");

    Rec badReg;
    // Register 200 lies far outside the stack size of 2 that the record declares.
    badReg.code = {CREATE_ABC(OP_MOVE, 0, 200, 0), CREATE_ABC(OP_RETURN, 0, 1, 0)};
    EXPECT_EQ(LoadError(Chunk(badReg)), "bad code in chunk");

    Rec negative = main;
    // Written as the unsigned word 0xFFFFFFFB, which the loader reads back as a negative int.
    negative.line = -5;
    EXPECT_EQ(LoadError(Chunk(negative)), "bad integer in chunk");

    Rec noSource;
    noSource.hasSource = false;
    EXPECT_EQ(LoadError(Chunk(noSource)), "missing source name in chunk");

    Rec noLocalName;
    noLocalName.locals = {""};
    std::string chunk = Chunk(noLocalName);
    // The count of locals before it is also 1, but its four bytes are followed by the 1 of the
    // name's length and not by a zero, so the search passes over it.
    const size_t at = chunk.find(std::string("\x01\0\0\0\0", 5), 18);  // the local's name: length 1
    ASSERT_NE(at, std::string::npos);
    // Five bytes become four: the closing zero goes together with the length, so the fields that
    // follow still line up.
    chunk.replace(at, 5, std::string(4, '\0'));  // length 0: no string
    EXPECT_EQ(LoadError(chunk), "missing name in chunk");
}

// Counterpart of the missing name above: length 1 is a real string with no characters, while
// length 0 is no string.
TEST_F(ChunkTest, AStringConstantOfLengthOneIsEmpty)
{
    Rec r;
    r.k = {{4, 0, ""}};
    r.code = {CREATE_ABx(OP_LOADK, 0, 0), CREATE_ABC(OP_RETURN, 0, 2, 0)};
    ASSERT_EQ(Load(Chunk(r)), 0) << scr_tostring(L, -1);
    ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(scr_type(L, -1), SCR_TSTRING);
    EXPECT_EQ(scr_strlen(L, -1), 0u);
}

TEST_F(ChunkTest, DeeplyNestedRecordsAreRefused)
{
    Rec r;
    // Each round wraps the previous record in a new one, giving 301 levels. The inner records
    // carry no source, so they inherit it and depth is the only thing wrong.
    for (int i = 0; i < 300; i++) {
        Rec outer;
        outer.protos = {r};
        outer.protos[0].hasSource = false;
        r = outer;
    }
    EXPECT_EQ(LoadError(Chunk(r)), "function records nest too deep in chunk");
}

TEST_F(ChunkTest, ASingleEscapeByteIsAnEndOfFile) { EXPECT_EQ(LoadError("\x1b"), "unexpected end of file in chunk"); }

// A refused dump must return 0 before it writes anything, so the writer counts its calls and the
// count has to stay 0.
TEST_F(ChunkTest, OnlyUpvalueFreeScriptFunctionsDump)
{
    int calls = 0;
    auto writer = [](scr_State *, const void *, size_t, void *data) {
        ++*static_cast<int *>(data);
        return 0;
    };
    scr_pushcfunction(L, [](scr_State *) { return 0; });
    EXPECT_EQ(scr_dump(L, writer, &calls), 0);
    const char *src = "local a return function() return a end";
    ASSERT_EQ(scrL_loadbuffer(L, src, std::strlen(src), "=s"), 0);
    // Running the chunk leaves the inner function on the stack. It captured the local a, so it has
    // an upvalue, which the chunk itself does not.
    ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(scr_dump(L, writer, &calls), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(scr_gettop(L), 2);  // the values stay on the stack
}

}  // namespace
