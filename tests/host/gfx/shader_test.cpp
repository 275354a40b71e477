// The shader assembler and interpreters: the tokens of a known instruction, every vertex
// instruction and modifier on inputs whose results are worked out by hand, flow control,
// pixel-shader instructions, errors that name their line and token, and a draw through a
// vertex and a pixel shader on the device.
#include "host/gfx/image.h"
#include "host/gfx/ps_interpreter.h"
#include "host/gfx/shader_asm.h"
#include "host/gfx/vs_interpreter.h"
#include "tests/host/gfx/gfx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace gfx;

namespace {

// Takes source text through the assembler and then the decoder, the route both interpreter suites
// share. It uses EXPECT because gtest's ASSERT macros need a function returning void, so after a
// failure the caller still runs with whatever program was decoded.
ShaderProgram Assemble(const std::string &text)
{
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(AssembleShaderText(text.data(), text.size(), &tokens, &error)) << text << "\n" << error;
    ShaderProgram program;
    EXPECT_TRUE(DecodeShader(tokens.data(), tokens.size(), &program, &error)) << error;
    return program;
}

// Inputs and constants the instruction table works on.
const float kV0[4] = {1, 2, 3, 4};
// Mixes a negative value, a value above 1 and two fractions, so clamping shows: mov_sat turns -1
// into 0 and 2 into 1 and leaves 0.5 and 0.25 as they are.
const float kV1[4] = {0.5f, -1, 2, 0.25f};

// Runs one vertex program on v0, v1 and the constants below, with fresh state on each call, so no
// table row can depend on an earlier one.
VsOutput RunVs(const std::string &text)
{
    const ShaderProgram program = Assemble(text);
    auto constants = std::make_unique<VsConstantSet>();
    std::memset(constants.get(), 0, sizeof *constants);
    // c8 to c11 double as matrix rows: their dot products with v0 are 1+2+3+4 = 10, 1, 2*3 = 6 and
    // -4, the m4x4 result. Several relative-address cases read the same rows, and the loop case
    // adds c10, c11 and c12 (aL running 2, 3, 4 over base 8) to reach (3, 0, 6, 7), so changing
    // one row moves several expected values.
    const float c[][4] = {
        {2, 0.5f, -1, 3},          // c0
        {0, 0, 0, 0},              // c1
        {0, 0, 0, 0},              // c2
        {0, 0, 0, 0},              // c3
        {4, 0.5f, 0, 0},           // c4
        {1.25f, -0.25f, 3, 0},     // c5
        {0.5f, 4, 0, 2},           // c6
        {0.5f, 0.5f, 0.5f, 0.5f},  // c7
        {1, 1, 1, 1},              // c8
        {1, 0, 0, 0},              // c9
        {0, 0, 2, 0},              // c10
        {0, 0, 0, -1},             // c11
        {3, 0, 4, 8},              // c12
        {0, 0, 0, 0},              // c13
        {0, 0, 0, 0},              // c14
        {0, 0, 0, 0},              // c15
        {0, 0, 0, 0},              // c16
        {1000, -3, 0, 0},          // c17
    };
    DeviceState state;
    // Every register has to exist before the copy below, which fills only the first 18; the rest
    // stay zero.
    state.vertexConstantsF.assign(kMaxVertexShaderConstants, {0, 0, 0, 0});
    for (size_t i = 0; i < sizeof c / sizeof c[0]; ++i)
        std::memcpy(state.vertexConstantsF[i].data(), c[i], 16);
    // The registers must be in the state by now: RunVertexShader is given the constant set and not
    // the state, so a value stored later would not reach the program.
    PrepareVsConstants(program, state, constants.get());
    // v2 to v15 stay zero; only the first two registers carry test data.
    float inputs[16][4] = {};
    std::memcpy(inputs[0], kV0, sizeof kV0);
    std::memcpy(inputs[1], kV1, sizeof kV1);
    // Cases that write part of oT0 rely on the values an unwritten output starts with, (0, 0, 0,
    // 1): "mov oT0.xz, v0" expects (1, 0, 3, 1).
    VsOutput out;
    RunVertexShader(program, *constants, inputs, &out);
    return out;
}

// One row of the table. The version comes last and has a default, so that a row names it only when
// it needs another shader model.
struct VsCase {
    // May hold several instructions separated by newlines, for address set-up and flow control.
    const char *text;   // after the version line
    float expected[4];  // oT0
    // Matters where models differ: expp of 1.25 fills all four components with the full power in
    // vs_2_0, but gives (2, 0.25, 2^1.25, 1) in vs_1_1, splitting off the whole and fractional
    // parts.
    const char *version = "vs_2_0";
};

class VsInstructionTest : public ::testing::TestWithParam<VsCase> {};

TEST_P(VsInstructionTest, GivesTheValueWorkedOutByHand)
{
    const VsCase &c = GetParam();
    const VsOutput out = RunVs(std::string(c.version) + "\n" + c.text);
    // Compared within a tolerance, since results such as 2^1.25 or 0.6 have no exact float value.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(out.texCoord[0][k], c.expected[k], 1e-4) << c.text << " component " << k;
}

const float kExp125 = 2.37841423f;  // 2^1.25

// Some rows pin less obvious rules. A scalar source with no swizzle reads w, so rcp of v0 gives
// 1/4. lit of (0.5, 4, 0, 2) raises y to the power w, 16. nrm of (3, 0, 4, 8) takes its length, 5,
// from xyz alone but scales w too, to 1.6. mova rounds 0.5 up to 1 and so lands on c9. The
// break_ge row adds 1 a pass and leaves at 2, well before its ten passes are up.
INSTANTIATE_TEST_SUITE_P(
    Table, VsInstructionTest,
    ::testing::Values(
        VsCase{"mov oT0, v0", {1, 2, 3, 4}}, VsCase{"add oT0, v0, v1", {1.5f, 1, 5, 4.25f}},
        VsCase{"sub oT0, v0, v1", {0.5f, 3, 1, 3.75f}}, VsCase{"mul oT0, v0, v1", {0.5f, -2, 6, 1}},
        VsCase{"mad oT0, v0, v1, c0", {2.5f, -1.5f, 5, 4}}, VsCase{"dp3 oT0, v0, v1", {4.5f, 4.5f, 4.5f, 4.5f}},
        VsCase{"dp4 oT0, v0, v1", {5.5f, 5.5f, 5.5f, 5.5f}}, VsCase{"min oT0, v0, v1", {0.5f, -1, 2, 0.25f}},
        VsCase{"max oT0, v0, v1", {1, 2, 3, 4}}, VsCase{"slt oT0, v1, v0", {1, 1, 1, 1}},
        VsCase{"sge oT0, v1, c0", {0, 0, 1, 0}}, VsCase{"rcp oT0, v1.y", {-1, -1, -1, -1}},
        VsCase{"rcp oT0, v0", {0.25f, 0.25f, 0.25f, 0.25f}}, VsCase{"rsq oT0, c4.x", {0.5f, 0.5f, 0.5f, 0.5f}},
        VsCase{"exp oT0, v1.z", {4, 4, 4, 4}}, VsCase{"log oT0, c0.x", {1, 1, 1, 1}},
        VsCase{"frc oT0, c5", {0.25f, 0.75f, 0, 0}}, VsCase{"lit oT0, c6", {1, 0.5f, 16, 1}},
        VsCase{"dst oT0, v0, v1", {1, -2, 3, 0.25f}}, VsCase{"lrp oT0, c7, v0, v1", {0.75f, 0.5f, 2.5f, 2.125f}},
        VsCase{"m4x4 oT0, v0, c8", {10, 1, 6, -4}}, VsCase{"m4x3 oT0.xyz, v0, c8", {10, 1, 6, 1}},
        VsCase{"m3x3 oT0.xyz, v0, c8", {6, 1, 6, 1}}, VsCase{"m3x4 oT0, v0, c8", {6, 1, 6, 0}},
        VsCase{"m3x2 oT0.xy, v0, c8", {6, 1, 0, 1}}, VsCase{"abs oT0, v1", {0.5f, 1, 2, 0.25f}},
        VsCase{"crs oT0.xyz, v0, v1", {7, -0.5f, -2, 1}}, VsCase{"nrm oT0, c12", {0.6f, 0, 0.8f, 1.6f}},
        VsCase{"pow oT0, c4.x, c4.y", {2, 2, 2, 2}}, VsCase{"sgn oT0, v1, r0, r1", {1, -1, 1, 1}},
        VsCase{"sincos oT0.xy, c13.x, c14, c15", {1, 0, 0, 1}},
        VsCase{"expp oT0, c5.x", {kExp125, kExp125, kExp125, kExp125}},
        VsCase{"expp oT0, c5.x", {2, 0.25f, kExp125, 1}, "vs_1_1"}, VsCase{"logp oT0, c4.x", {2, 1, 2, 1}, "vs_1_1"},
        VsCase{"logp oT0, c4.x", {2, 2, 2, 2}},
        // Modifiers, swizzles and masks.
        VsCase{"mov oT0, -v0", {-1, -2, -3, -4}}, VsCase{"mov oT0, v0.wzyx", {4, 3, 2, 1}},
        VsCase{"mov oT0, v0.y", {2, 2, 2, 2}}, VsCase{"mov oT0, v0.xz", {1, 3, 3, 3}},
        VsCase{"mov oT0.xz, v0", {1, 0, 3, 1}}, VsCase{"mov_sat oT0, v1", {0.5f, 0, 1, 0.25f}},
        VsCase{"add oT0, v0.xxyy, -v1.w", {0.75f, 0.75f, 1.75f, 1.75f}}, VsCase{"mov oT0, c[1 + 8]", {1, 0, 0, 0}},
        // Relative addressing: vs_2_0 rounds, vs_1_1 takes the floor; out of range reads zero.
        VsCase{"mova a0.x, c5.x\nmov oT0, c[a0.x + 8]", {1, 0, 0, 0}},
        VsCase{"mova a0.y, c0.y\nmov oT0, c[a0.y + 8]", {1, 0, 0, 0}},
        VsCase{"mov a0.x, c6.x\nmov oT0, c[a0.x + 9]", {1, 0, 0, 0}, "vs_1_1"},
        VsCase{"mova a0.x, c17.x\nmov oT0, c[a0.x + 8]", {0, 0, 0, 0}},
        VsCase{"mova a0.x, c17.y\nmov oT0, c[a0.x + 2]", {0, 0, 0, 0}},
        VsCase{"mova a0.xy, c5\nm4x4 oT0, v0, c[a0.x + 7]", {10, 1, 6, -4}},
        // Flow control.
        VsCase{"defi i0, 3, 0, 0, 0\nmov r0, c16\nrep i0\nadd r0, r0, c4.y\nendrep\nmov oT0, r0",
               {1.5f, 1.5f, 1.5f, 1.5f}},
        VsCase{"defi i1, 3, 2, 1, 0\nmov r0, c16\nloop aL, i1\nadd r0, r0, c[aL + 8]\nendloop\nmov oT0, r0",
               {3, 0, 6, 7}},
        VsCase{"defb b0, true\nif b0\nmov oT0, v0\nelse\nmov oT0, v1\nendif", {1, 2, 3, 4}},
        VsCase{"defb b0, false\nif b0\nmov oT0, v0\nelse\nmov oT0, v1\nendif", {0.5f, -1, 2, 0.25f}},
        VsCase{"defb b1, true\nmov oT0, v1\ncallnz l1, b1\nret\nlabel l1\nmov oT0, v0\nret", {1, 2, 3, 4}},
        VsCase{"mov oT0, v1\ncall l0\nret\nlabel l0\nadd oT0, v0, v0\nret", {2, 4, 6, 8}},
        VsCase{"if_lt v1.y, v0.x\nmov oT0, v0\nendif", {1, 2, 3, 4}, "vs_2_x"},
        VsCase{"defi i0, 10, 0, 0, 0\nmov r0, c16\nrep i0\nadd r0, r0, c9\nbreak_ge r0.x, c0.x\nendrep\nmov oT0, r0",
               {2, 0, 0, 0},
               "vs_2_x"}));

// Compares whole token streams, so a change to any field's bit position, or a stray or lost token,
// shows up here even if the decoder were changed to match.
TEST(ShaderAssembler, WritesThePlatformTokens)
{
    std::vector<uint32_t> tokens;
    std::string error;
    // Comments of both kinds and the blank line must leave no tokens. r0.xz is filled out by
    // repeating its last letter: x, z, z, z packs from the low bits up as 10 10 10 00, the 0xA8 in
    // 0x80A80000.
    const std::string text = "vs_1_1 // a comment\n\n  mov r0, v0 ; another\nmad oPos, -c[a0.x + 3].y, r0.xz, v1\n";
    ASSERT_TRUE(AssembleShaderText(text.data(), text.size(), &tokens, &error)) << error;
    // In 0xA1552003 the 1 after the A is the negation, 0x55 the swizzle yyyy, 0x2000 the
    // relative-address flag and 3 the base register. In this model no token follows for a0.x.
    const std::vector<uint32_t> want = {0xFFFE0101u, 0x00000001u, 0x800F0000u, 0x90E40000u, 0x00000004u,
                                        0xC00F0000u, 0xA1552003u, 0x80A80000u, 0x90E40001u, 0x0000FFFFu};
    EXPECT_EQ(tokens, want);
    // vs_2_0 instructions carry their length, and a relative address its own token.
    const std::string text2 = "vs_2_0\nmov r1.xy, c[a0.z + 2]\n";
    // The same vector is passed again, so the assembler has to replace its contents; appending
    // would fail the comparison below.
    ASSERT_TRUE(AssembleShaderText(text2.data(), text2.size(), &tokens, &error)) << error;
    // The 03 at the top of 0x03000001 counts the tokens after the instruction: destination, source
    // and the address register's own token, whose 0xAA selects z four times.
    const std::vector<uint32_t> want2 = {0xFFFE0200u, 0x03000001u, 0x80030001u, 0xA0E42002u, 0xB0AA0000u, 0x0000FFFFu};
    EXPECT_EQ(tokens, want2);
}

// Checks where an error points and what it quotes, leaving the rest of the wording free to change.
TEST(ShaderAssembler, MalformedTextNamesItsLine)
{
    struct Case {
        const char *text;
        const char *line;
        // May appear anywhere in the message. An empty string is found in any text, so such a row
        // checks the line alone.
        const char *token;
    };
    const Case cases[] = {
        {"", "line 1:", ""},
        {"vs_9_9\nmov r0, v0", "line 1:", "'vs_9_9'"},
        {"vs_2_0\nmov r0, v0\nmdd r1, r0, r0", "line 3:", "'mdd'"},
        {"vs_2_0\nmov r12, v0", "line 2:", "'mov'"},
        {"vs_1_1\nmova a0.x, v0.x", "line 2:", "'mova'"},
        {"vs_2_0\nmov r0, v0.xq", "line 2:", "'xq'"},
        {"vs_2_0\n\nadd r0, v0", "line 3:", "'end of line'"},
        {"vs_2_0\nmov r0, v0 @", "line 2:", "'@'"},
        {"vs_2_0\nmov r0, v0, v1", "line 2:", "','"},
        {"vs_2_0\ndefi i0, 1, 1, 1, 1\nrep i0\nmov r0, v0", "line 4:", ""},
        {"vs_2_0\nendif", "line 2:", "'endif'"},
        {"vs_2_0\ncall l3\nret", "line 2:", "'call'"},
        {"vs_2_0\nmov r0, c[a0.x + 9000]", "line 2:", "'9000'"},
        {"vs_2_0\nmov r0.yx, v0", "line 2:", "'yx'"},
        {"vs_2_0\nm4x4 oPos, v0, c0_bias", "line 2:", "'c0_bias'"},
        {"vs_1_1\nmov r0, c[a0.y + 1]", "line 2:", ""},
        {"ps_1_1\ntex r0", "line 2:", "'tex'"},
        {"ps_1_1\nmov r0, v2", "line 2:", "'mov'"},
        {"ps_1_1\ndcl_texcoord0 v0", "line 2:", "'dcl_texcoord0'"},
        {"vs_2_0\ndcl_banana0 v0", "line 2:", "'dcl_banana0'"},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> tokens;
        std::string error;
        EXPECT_FALSE(AssembleShaderText(c.text, std::strlen(c.text), &tokens, &error)) << c.text;
        // rfind with a start of 0 can match only at the beginning, which makes this a starts-with
        // test.
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " -> " << error;
        EXPECT_NE(error.find(c.token), std::string::npos) << c.text << " -> " << error;
        // A failed assembly must not leave the tokens of the lines that came before the error.
        EXPECT_TRUE(tokens.empty());
    }
}

TEST(ShaderAssembler, PlatformCallHandsBackTokensOrErrors)
{
    const char text[] = "vs_1_1\ndcl_position0 v0\nm4x4 oPos, v0, c0\n";
    ShaderBuffer *shader = nullptr, *errors = nullptr;
    // The length leaves out the array's terminating zero, which is not part of the source.
    ASSERT_EQ(
        AssembleShader(text, uint32_t(sizeof text - 1), nullptr, nullptr, SHADER_SKIPOPTIMIZATION, &shader, &errors),
        OK);
    ASSERT_NE(shader, nullptr);
    // Success has to leave the error buffer null even though the caller asked for one.
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(shader->GetBufferSize() % 4, 0u);
    EXPECT_EQ(static_cast<const uint32_t *>(shader->GetBufferPointer())[0], 0xFFFE0101u);
    shader->Release();
    const char bad[] = "vs_1_1\nfoo r0\n";
    EXPECT_EQ(AssembleShader(bad, uint32_t(sizeof bad - 1), nullptr, nullptr, 0, &shader, &errors), ERR_INVALIDCALL);
    // The variable still held the address of the buffer released above, so this shows that a
    // failing call writes null to it instead of leaving it alone.
    EXPECT_EQ(shader, nullptr);
    ASSERT_NE(errors, nullptr);
    // The comparison reads up to a zero byte, so the error buffer has to hold a terminated string.
    EXPECT_STREQ(static_cast<const char *>(errors->GetBufferPointer()), "line 2: unknown instruction 'foo'");
    errors->Release();
}

// Each stream breaks one rule and must be refused with a message. Bounds matter most: in the
// fourth, the instruction claims five more tokens where three remain, and in the fifth a comment
// claims 100 where one remains.
TEST(ShaderDecoder, RefusesStreamsThatDoNotHoldTogether)
{
    const std::vector<std::vector<uint32_t>> streams = {
        {0xFFFE0101u},                                                             // no end
        {0xFFFE0300u, 0x0000FFFFu},                                                // a model this device does not run
        {0xFFFE0101u, 0x00000001u, 0x800F0000u, 0x0000FFFFu},                      // a source missing
        {0xFFFE0200u, 0x05000001u, 0x800F0000u, 0x90E40000u, 0x0000FFFFu},         // length past the end
        {0xFFFE0101u, 0x0000FFFEu | (100u << 16), 0x0000FFFFu},                    // comment past the end
        {0xFFFE0101u, 0x00000001u, 0x800F000Cu, 0x90E40000u, 0x0000FFFFu},         // r12
        {0xFFFE0101u, 0x00000001u, 0x800F0000u, 0xA0E42000u | 300u, 0x0000FFFFu},  // c300
    };
    for (const auto &s : streams) {
        ShaderProgram program;
        std::string error;
        EXPECT_FALSE(DecodeShader(s.data(), s.size(), &program, &error));
        EXPECT_FALSE(error.empty());
    }
}

// ---- Pixel shaders ----------------------------------------------------------------------------

struct PsRun {
    // The coordinates feed the texture-addressing cases. For the texm3x2 pair, t0 looks up (0.25,
    // 0.5, 0); its dot product with stage 1's (0.1, 0.1, 0) is 0.075 and with stage 2's zeros 0,
    // the coordinates the final lookup reports.
    float texCoords[4][4] = {{0.25f, 0.5f, 0, 1}, {0.1f, 0.1f, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    float constants[8][4] = {};
    // Starts each stage with an identity matrix, so texbem adds t0's first two components
    // unchanged: (0.1 + 0.25, 0.1 + 0.5) = (0.35, 0.6).
    float bumpEnv[4][6] = {{1, 0, 0, 1, 1, 0}, {1, 0, 0, 1, 1, 0}, {1, 0, 0, 1, 1, 0}, {1, 0, 0, 1, 1, 0}};
    // Read as v0, with the specular colour as v1. Their sum goes past 1 in blue (1.25) and alpha
    // (1.5), so the add case also shows the result clamped.
    float diffuse[4] = {0.5f, 0.25f, 1, 1};
    float specular[4] = {0.25f, 0.25f, 0.25f, 0.5f};
    // False after a run in which texkill discarded the pixel.
    bool kept = true;
    float colour[4] = {};

    // Texture lookups answer with the coordinates and the stage: (s, t, stage / 4, 1).
    static void Sample(const void *, uint32_t stage, const float coord[3], float out[4])
    {
        out[0] = coord[0];
        out[1] = coord[1];
        // Shows which stage was sampled: a lookup through stage 2 gives 0.5 in blue.
        out[2] = float(stage) / 4;
        out[3] = 1;
    }

    // Can be called repeatedly on one object: coordinates and constants carry over from run to
    // run, while kept and colour take the latest result.
    void Run(const std::string &text)
    {
        const ShaderProgram program = Assemble(text);
        // Values from def instructions overwrite the constant array before the input that refers
        // to it is built.
        for (const ShaderProgram::FloatDef &d : program.floatDefs)
            std::memcpy(constants[d.index], d.value, 16);
        PixelShaderInput in{diffuse, specular, &texCoords[0][0], constants, bumpEnv, Sample, nullptr};
        kept = RunPixelShader(program, in, colour);
    }
};

struct PsCase {
    const char *text;
    float expected[4];
};

class PsInstructionTest : public ::testing::TestWithParam<PsCase> {};

TEST_P(PsInstructionTest, GivesTheValueWorkedOutByHand)
{
    PsRun run;
    run.Run(std::string("ps_1_1\ndef c0, 0.75, 0.5, 0.25, 1\ndef c1, 0.25, 0.25, 0.25, 0.25\n") + GetParam().text);
    EXPECT_TRUE(run.kept);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(run.colour[k], GetParam().expected[k], 1e-5) << GetParam().text << " component " << k;
}

// Results are held to 0..1, but modifiers work on signed values: c0_bx2 is 2*(c0 - 0.5) = (0.5, 0,
// -0.5, 1), and adding c1 gives (0.75, 0.25, -0.25, 1.25), seen as (0.75, 0.25, 0, 1). cnd takes
// its second source when r0.a is above 0.5: 0.25 chooses v0 and 1 chooses c1. A register nothing
// has written reads 0, hence the zero alpha after a write to rgb alone.
INSTANTIATE_TEST_SUITE_P(
    Table, PsInstructionTest,
    ::testing::Values(
        PsCase{"mov r0, c0", {0.75f, 0.5f, 0.25f, 1}}, PsCase{"mov r0, v0", {0.5f, 0.25f, 1, 1}},
        PsCase{"add r0, v0, v1", {0.75f, 0.5f, 1, 1}}, PsCase{"sub r0, c0, c1", {0.5f, 0.25f, 0, 0.75f}},
        PsCase{"mul r0, c0, v0", {0.375f, 0.125f, 0.25f, 1}}, PsCase{"mad r0, c0, v0, c1", {0.625f, 0.375f, 0.5f, 1}},
        PsCase{"lrp r0, c1, c0, v0", {0.5625f, 0.3125f, 0.8125f, 1}},
        PsCase{"dp3 r0, c0, c1", {0.375f, 0.375f, 0.375f, 0.375f}}, PsCase{"mov r0, 1-c0", {0.25f, 0.5f, 0.75f, 0}},
        PsCase{"mov r0, -c1", {0, 0, 0, 0}}, PsCase{"add r0, c0, c1_bias", {0.5f, 0.25f, 0, 0.75f}},
        PsCase{"add r0, c0_bx2, c1", {0.75f, 0.25f, 0, 1}}, PsCase{"mul_x2 r0, c0, c0_bx2", {0.75f, 0, 0, 1}},
        PsCase{"mov_x4 r0, c1", {1, 1, 1, 1}}, PsCase{"mov_d2 r0, c0", {0.375f, 0.25f, 0.125f, 0.5f}},
        PsCase{"mov r0, c0.a", {1, 1, 1, 1}}, PsCase{"mov r0.rgb, c0", {0.75f, 0.5f, 0.25f, 0}},
        PsCase{"mov r0, c1\ncnd r0, r0.a, c0, v0", {0.5f, 0.25f, 1, 1}},
        PsCase{"mov r0, c0\ncnd r0, r0.a, c1, v0", {0.25f, 0.25f, 0.25f, 0.25f}},
        PsCase{"tex t0\nmov r0, t0", {0.25f, 0.5f, 0, 1}}, PsCase{"texcoord t1\nmov r0, t1", {0.1f, 0.1f, 0, 1}},
        PsCase{"tex t0\ntexbem t1, t0\nmov r0, t1", {0.35f, 0.6f, 0.25f, 1}},
        PsCase{"tex t0\ntexreg2ar t1, t0\nmov r0, t1", {1, 0.25f, 0.25f, 1}},
        PsCase{"tex t0\ntexreg2gb t1, t0\nmov r0, t1", {0.5f, 0, 0.25f, 1}},
        PsCase{"tex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2", {0.075f, 0, 0.5f, 1}},
        // A co-issued pair reads r0 before either writes it.
        PsCase{"mov r0.rgb, c0\n+mov r0.a, r0", {0.75f, 0.5f, 0.25f, 0}},
        PsCase{"mov r0.rgb, c0\nmov r0.a, r0.b", {0.75f, 0.5f, 0.25f, 0.25f}}));

TEST(PixelShader, TexkillDiscardsNegativeCoordinates)
{
    // One object serves both runs, so the changed coordinate is the only difference between them.
    // The first run also shows that a coordinate of exactly 0 is kept.
    PsRun run;
    run.Run("ps_1_1\ntexkill t0\nmov r0, v0");
    EXPECT_TRUE(run.kept);
    // One negative component is enough to discard the pixel.
    run.texCoords[0][1] = -0.1f;
    run.Run("ps_1_1\ntexkill t0\nmov r0, v0");
    EXPECT_FALSE(run.kept);
}

// ---- On the device ------------------------------------------------------------------------------

struct ShaderVertex {
    // The order and sizes must agree with the vertex declaration in the test below: three floats
    // from offset 0, then the pair at offset 12.
    float x, y, z;
    float u, v;
};

TEST(ShaderDraw, FullProfileDrawsThroughVertexAndPixelShaders)
{
    gfx_test::DeviceFixture f(ProfileKind::Full, 32, 32);
    Device &d = *f.device;
    // m4x4 with c0 reads c0 to c3, one row each, so the colour goes in c4.
    const char vsText[] = "vs_2_0\ndcl_position0 v0\ndcl_texcoord0 v1\nm4x4 oPos, v0, c0\nmov oD0, c4\n"
                          "mov oT0.xy, v1\n";
    const char psText[] = "ps_1_1\nmul r0, v0, c0\n";
    std::vector<uint32_t> vsTokens, psTokens;
    std::string error;
    ASSERT_TRUE(AssembleShaderText(vsText, sizeof vsText - 1, &vsTokens, &error)) << error;
    ASSERT_TRUE(AssembleShaderText(psText, sizeof psText - 1, &psTokens, &error)) << error;
    VertexShader *vs = nullptr;
    PixelShader *ps = nullptr;
    // Only a pointer is passed, with no length, so the stream's end token is what marks where it
    // stops.
    ASSERT_EQ(d.CreateVertexShader(vsTokens.data(), &vs), OK);
    ASSERT_EQ(d.CreatePixelShader(psTokens.data(), &ps), OK);
    const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0},
                                      {0, 12, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0},
                                      kDeclEnd};
    VertexDeclaration *declaration = nullptr;
    ASSERT_EQ(d.CreateVertexDeclaration(elements, &declaration), OK);
    // With culling and depth testing off, neither the quad's winding nor its depth can decide
    // whether it shows.
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d.SetRenderState(RS_ZENABLE, ZB_FALSE);
    d.SetVertexDeclaration(declaration);
    d.SetVertexShader(vs);
    // Identity transform (columns as rows), colour (1, 0.5, 0.25, 1).
    const float constants[5][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0.5f, 0.25f, 1}};
    ASSERT_EQ(d.SetVertexShaderConstantF(0, &constants[0][0], 5), OK);
    // Two triangles cover clip space from -1 to 1 in x and y, so the pixel read at the centre is
    // sure to lie inside the quad.
    const ShaderVertex quad[6] = {{-1, -1, 0.5f, 0, 0}, {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 0, 0},
                                  {-1, -1, 0.5f, 0, 0}, {1, 1, 0.5f, 0, 0},  {1, -1, 0.5f, 0, 0}};
    ASSERT_EQ(d.BeginScene(), OK);
    ASSERT_EQ(d.Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0), OK);
    ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, 2, quad, sizeof(ShaderVertex)), OK);
    ASSERT_EQ(d.EndScene(), OK);
    // No pixel shader is set yet, so this is the vertex shader's colour: 0.5 * 255 = 127.5 becomes
    // 128 and 0.25 * 255 = 63.75 becomes 64.
    EXPECT_EQ(d.ReadBackBuffer().At(16, 16), ColorArgb(255, 255, 128, 64));
    // With the pixel shader the colour is multiplied by its constant.
    const float half[4] = {0.5f, 0.5f, 0.5f, 1};
    // Pixel constants are separate from vertex constants: setting c0 here leaves the transform's
    // first row in place.
    ASSERT_EQ(d.SetPixelShaderConstantF(0, half, 1), OK);
    d.SetPixelShader(ps);
    ASSERT_EQ(d.BeginScene(), OK);
    // No clear is needed, as the opaque quad overwrites the whole target.
    ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, 2, quad, sizeof(ShaderVertex)), OK);
    ASSERT_EQ(d.EndScene(), OK);
    // The halves multiply before conversion to bytes: 0.5 * 0.5 * 255 = 63.75 gives 64 and 0.25 *
    // 0.5 * 255 = 31.875 gives 32. Alpha is multiplied by 1 and stays 255.
    EXPECT_EQ(d.ReadBackBuffer().At(16, 16), ColorArgb(255, 128, 64, 32));
    // The objects are taken off the device before the test drops its own references to them.
    d.SetPixelShader(nullptr);
    d.SetVertexShader(nullptr);
    d.SetVertexDeclaration(nullptr);
    declaration->Release();
    vs->Release();
    ps->Release();
}

TEST(ShaderDraw, DeviceRefusesTokensTheInterpreterCannotRun)
{
    gfx_test::DeviceFixture f(ProfileKind::Full, 16, 16);
    // The version and end tokens are valid, so the refusal has to come from checking how
    // flow-control instructions pair up.
    const uint32_t bad[] = {0xFFFE0200u, 0x0000002Au, 0x0000FFFFu};  // an endif with nothing open
    VertexShader *vs = nullptr;
    EXPECT_EQ(f.device->CreateVertexShader(bad, &vs), ERR_INVALIDCALL);
    EXPECT_EQ(vs, nullptr);
}

}  // namespace
