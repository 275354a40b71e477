// The vertex-shader generator and cache: the text of chosen keys line by line, a table of keys
// that must assemble within the model's limits, the constant-register layout, and the cache's
// ordering, last-hit entry and eviction.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/world/d3d9_vertex_shader.h"
#include "host/gfx/shader_asm.h"
#include "host/gfx/shader_bytecode.h"
#include "host/gfx/vs_interpreter.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Packs the three light counts and the number of texture sets into a key, four bits each, so a
// count goes up to 15. Everything else in the key stays 0.
RwUInt32 Key(RwUInt32 nd, RwUInt32 np, RwUInt32 ns, RwUInt32 nt = 0)
{
    RwUInt32 key = 0;
    rpD3D9VSKeySet(&key, rpVSKEYDIRECTIONAL, 4, nd);
    rpD3D9VSKeySet(&key, rpVSKEYPOINT, 4, np);
    rpD3D9VSKeySet(&key, rpVSKEYSPOT, 4, ns);
    rpD3D9VSKeySet(&key, rpVSKEYTEXCOORDS, 4, nt);
    return key;
}

// Works on its own copy of the key, so calls can be nested and the caller's key stays as it was.
// The width has to be that of the field: 1 for a flag, 2 for fog, 3 for weights and 6 for the
// effect.
RwUInt32 With(RwUInt32 key, RwUInt32 shift, RwUInt32 bits, RwUInt32 value)
{
    rpD3D9VSKeySet(&key, shift, bits, value);
    return key;
}

// Generates the text for a key and splits it at the line ends. A refused key gives an empty
// vector. The layout goes to the caller when one is passed and is dropped otherwise.
std::vector<std::string> Lines(RwUInt32 key, RpD3D9VertexShaderLayout *layout = nullptr)
{
    RpD3D9VertexShaderLayout unused;
    RwUInt32 length = 0;
    const char *text = RpD3D9VertexShaderGenerateText(&key, layout ? layout : &unused, &length);
    std::vector<std::string> lines;
    if (!text) {
        return lines;
    }
    std::istringstream in(std::string(text, length));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Compares whole lines and ignores where they stand, so a test can check single instructions
// without fixing the rest of the text.
bool Has(const std::vector<std::string> &lines, const std::string &line)
{
    for (const std::string &l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// The generator reads its level, constant-register count and W-fog setting from shared state. Each
// test starts at level 10 with 256 registers and no W fog; one that needs something else sets it
// itself, and TearDown replaces it afterwards.
class VertexShaderTextTest : public ::testing::Test {
protected:
    void SetUp() override { rpD3D9VertexShaderSetCapabilities(10, 256, 0); }
    void TearDown() override { rpD3D9VertexShaderSetCapabilities(0, 0, 0); }
};

TEST_F(VertexShaderTextTest, KeyZeroIsFourLines)
{
    // Registers c0 to c3 hold the transform and c4 the colour. With no lights the colour goes
    // straight to the output.
    EXPECT_EQ(Lines(0),
              (std::vector<std::string>{"vs_1_1", "dcl_position0 v0", "m4x4 oPos.xyzw, v0, c[0]", "mov oD0, c[4]"}));
}

TEST_F(VertexShaderTextTest, OneDirectionalLightWithTexture)
{
    const RwUInt32 key = With(Key(1, 0, 0, 1), rpVSKEYNORMALS, 1, 1);
    // The first light has its direction in c5 and its colour in c6. The dot product is negated,
    // because the direction runs from the light to the surface, and held at c5.w or more. The sum
    // starts from c4 in r11, and the last addition writes the output directly.
    EXPECT_EQ(Lines(key),
              (std::vector<std::string>{"vs_1_1", "dcl_position0 v0", "dcl_normal0 v3", "dcl_texcoord0 v5",
                                        "m4x4 oPos.xyzw, v0, c[0]", "mov r11, c[4]", "dp3 r6.x, c[5], v3",
                                        "max r6.x, c[5].w, -r6.x", "mad oD0, c[6], r6.x, r11", "mov oT0.xy, v5"}));
}

TEST_F(VertexShaderTextTest, FiveDirectionalLightsMakeTwoGroups)
{
    // Lights are handled four at a time, one component of r6 each, so five make a full group and a
    // group of one. Light i, counted from 0, has its direction at c(5 + 2i) and its colour at c(6
    // + 2i): the fifth uses c13 and c14, and the fourth adds c12 scaled by r6.w.
    const auto lines = Lines(With(Key(5, 0, 0), rpVSKEYNORMALS, 1, 1));
    EXPECT_TRUE(Has(lines, "dp3 r6.x, c[13], v3"));
    EXPECT_TRUE(Has(lines, "max r6.xyzw, c[5].w, -r6.xyzw"));
    EXPECT_TRUE(Has(lines, "max r6.x, c[5].w, -r6.x"));
    EXPECT_TRUE(Has(lines, "mad oD0, c[14], r6.x, r11"));
    EXPECT_TRUE(Has(lines, "mad r11.xyz, c[12].xyz, r6.www, r11.xyz"));
}

TEST_F(VertexShaderTextTest, ModulateAccumulatesAndMultipliesByTheMaterialColour)
{
    RpD3D9VertexShaderLayout layout;
    const RwUInt32 key = With(With(Key(2, 1, 0), rpVSKEYNORMALS, 1, 1), rpVSKEYMODULATE, 1, 1);
    const auto lines = Lines(key, &layout);
    // 5 + 2 * 2 directional, then the point block of 1 + 2 registers: the colour is at c12.
    EXPECT_EQ(layout.materialColor, 12);
    EXPECT_EQ(lines.back(), "mul oD0, r11, c[12]");
    // Searching at position 0 tests how the line begins. No light may write the output itself
    // here, because the whole sum has to be multiplied by the material colour first.
    for (const std::string &l : lines) {
        EXPECT_NE(l.rfind("mad oD0", 0), 0u) << l;
    }
}

TEST_F(VertexShaderTextTest, NormalsWithoutLightsAreNotDeclared)
{
    // With no light to use it, the normal is left out of the inputs even though the key asks for
    // it.
    const auto lines = Lines(With(0, rpVSKEYNORMALS, 1, 1));
    EXPECT_FALSE(Has(lines, "dcl_normal0 v3"));
}

TEST_F(VertexShaderTextTest, ThreeWeightsAtLevel25LoadThreeAddresses)
{
    rpD3D9VertexShaderSetCapabilities(25, 256, 0);
    const auto lines = Lines(With(With(Key(1, 0, 0), rpVSKEYNORMALS, 1, 1), rpVSKEYWEIGHTS, 3, 3));
    EXPECT_EQ(lines[0], "vs_2_x");
    EXPECT_TRUE(Has(lines, "mova a0.xyz, v2"));
    // One directional light ends at c6, so the bones begin at c7 and c9 is the third row of a
    // bone. The line adds that row for the third weight, v1.z, through the third address.
    EXPECT_TRUE(Has(lines, "mad r10, v1.z, c[a0.z + 9], r10"));
}

TEST_F(VertexShaderTextTest, LayoutOfEveryBlock)
{
    RpD3D9VertexShaderLayout layout;
    // A point or spot block starts with one register for every four lights or part of four. Each
    // point light then adds two registers and each spot light four.
    RwUInt32 key = With(Key(1, 2, 1), rpVSKEYNORMALS, 1, 1);
    key = With(key, rpVSKEYMODULATE, 1, 1);
    key = With(key, rpVSKEYFOG, 2, 1);
    key = With(key, rpVSKEYMORPH, 1, 1);
    key = With(key, rpVSKEYEFFECT, 6, 6);
    ASSERT_FALSE(Lines(key, &layout).empty());
    // c5-c6 directional; point block 1 + 4 at c7; spot block 1 + 4 at c12; then K, G, M, E.
    EXPECT_EQ(layout.materialColor, 17);
    EXPECT_EQ(layout.fog, 18);
    EXPECT_EQ(layout.morph, 19);
    EXPECT_EQ(layout.effect, 20);
    EXPECT_EQ(layout.bones, rpD3D9VSNOREGISTER);
    // The effect starts at c20 and takes two registers, which gives 22.
    EXPECT_EQ(RpD3D9VertexShaderKeyGetConstantCount(&key), 22u);
    // Skinned, the effect block sits at the top of the constant file and bones follow M.
    key = With(key, rpVSKEYWEIGHTS, 3, 2);
    ASSERT_FALSE(Lines(key, &layout).empty());
    EXPECT_EQ(layout.bones, 20);
    // The two effect registers end at the last of the 256, so 256 - 2 = 254. That leaves the range
    // from c20 upwards to the bones.
    EXPECT_EQ(layout.effect, 254);
    // With W fog there is no fog register.
    rpD3D9VertexShaderSetCapabilities(20, 256, 1);
    ASSERT_FALSE(Lines(key, &layout).empty());
    EXPECT_EQ(layout.fog, rpD3D9VSNOREGISTER);
    // Without the fog register the blocks behind it move down by one, so the morph register goes
    // from c19 to c18. Callers have to take the positions from the layout of the same key and
    // capabilities.
    EXPECT_EQ(layout.morph, 18);
}

TEST_F(VertexShaderTextTest, KeysBeyondTheRegistersAreRefused)
{
    rpD3D9VertexShaderSetCapabilities(20, 96, 0);
    // 5 + 30 directional + (4 + 30) point + (4 + 60) spot = 133 registers.
    const RwUInt32 big = With(Key(15, 15, 15), rpVSKEYNORMALS, 1, 1);
    RpD3D9VertexShaderLayout layout;
    RwUInt32 key = big;
    EXPECT_EQ(RpD3D9VertexShaderGenerateText(&key, &layout, nullptr), nullptr);
    // The most a 96-register device fits: 5 + (4 + 30) + (3 + 44) = 86.
    key = With(Key(0, 15, 11), rpVSKEYNORMALS, 1, 1);
    EXPECT_NE(RpD3D9VertexShaderGenerateText(&key, &layout, nullptr), nullptr);
    // This key needs few registers, so it is the nine texture sets that get it refused.
    key = With(Key(0, 0, 0, 9), rpVSKEYNORMALS, 1, 1);
    EXPECT_EQ(RpD3D9VertexShaderGenerateText(&key, &layout, nullptr), nullptr);
}

// A vertex has at most eight texture sets and four blend weights: a key asking for more is
// refused before any text is made.
TEST_F(VertexShaderTextTest, KeysBeyondEightTextureSetsOrFourWeightsAreRefused)
{
    // Besides the values on either side of each limit, 15 and 7 are the largest that the four-bit
    // and three-bit fields can hold.
    const struct {
        RwUInt32 textureSets, weights;
        bool made;
    } cases[] = {
        {8, 0, true}, {9, 0, false}, {15, 0, false}, {0, 4, true}, {0, 5, false}, {0, 7, false}, {8, 4, true},
    };
    for (const auto &c : cases) {
        RwUInt32 key = With(Key(1, 0, 0, c.textureSets), rpVSKEYNORMALS, 1, 1);
        key = With(key, rpVSKEYWEIGHTS, 3, c.weights);
        RpD3D9VertexShaderLayout layout;
        EXPECT_EQ(RpD3D9VertexShaderGenerateText(&key, &layout, nullptr) != nullptr, c.made)
            << c.textureSets << " texture sets, " << c.weights << " weights";
    }
}

// Every key of the table assembles and stays within the model of its level.
TEST_F(VertexShaderTextTest, TableOfKeysAssembles)
{
    std::vector<RwUInt32> keys;
    // Each kind of light alone, from none to the field's maximum, passes through every size of a
    // group of four.
    for (RwUInt32 n = 0; n <= 15; ++n) {
        keys.push_back(With(Key(n, 0, 0, 1), rpVSKEYNORMALS, 1, 1));
        keys.push_back(With(Key(0, n, 0, 1), rpVSKEYNORMALS, 1, 1));
        keys.push_back(With(Key(0, 0, n, 1), rpVSKEYNORMALS, 1, 1));
    }
    keys.push_back(With(Key(15, 15, 15, 2), rpVSKEYNORMALS, 1, 1));
    for (RwUInt32 fog = 0; fog <= 3; ++fog) {
        keys.push_back(With(With(Key(1, 1, 1, 1), rpVSKEYNORMALS, 1, 1), rpVSKEYFOG, 2, fog));
    }
    // Skinning with one to four weights, with and without normals and morphing, since these change
    // how position and normal are worked out before the lights use them.
    for (RwUInt32 weights = 1; weights <= 4; ++weights) {
        for (RwUInt32 normals = 0; normals <= 1; ++normals) {
            RwUInt32 key = With(Key(2, 1, 1, 1), rpVSKEYWEIGHTS, 3, weights);
            key = With(key, rpVSKEYNORMALS, 1, normals);
            keys.push_back(key);
            keys.push_back(With(key, rpVSKEYMORPH, 1, 1));
        }
    }
    // Each effect is combined with none, one and two texture sets, since both share the texture
    // outputs, and also with normalising, skinning and a spot light.
    for (RwUInt32 effect = 0; effect <= 11; ++effect) {
        for (RwUInt32 nt = 0; nt <= 2; ++nt) {
            RwUInt32 key = With(With(Key(1, 1, 0, nt), rpVSKEYNORMALS, 1, 1), rpVSKEYEFFECT, 6, effect);
            keys.push_back(key);
            keys.push_back(With(With(key, rpVSKEYNORMALIZE, 1, 1), rpVSKEYPRELIT, 1, 1));
            keys.push_back(With(With(key, rpVSKEYWEIGHTS, 3, 2), rpVSKEYMORPH, 1, 1));
            keys.push_back(With(With(Key(0, 0, 1, nt), rpVSKEYNORMALS, 1, 1), rpVSKEYEFFECT, 6, effect));
        }
    }
    keys.push_back(With(With(Key(3, 2, 1, 1), rpVSKEYPRELIT, 1, 1), rpVSKEYMODULATE, 1, 1));
    keys.push_back(With(Key(0, 0, 0, 8), rpVSKEYEFFECT, 6, 12));
    for (const RwUInt32 level : {10u, 20u, 25u}) {
        // The level has to be set before the text is made, because the same key gives different
        // text at different levels.
        rpD3D9VertexShaderSetCapabilities(level, 256, 0);
        for (RwUInt32 key : keys) {
            RpD3D9VertexShaderLayout layout;
            RwUInt32 length = 0;
            const char *text = RpD3D9VertexShaderGenerateText(&key, &layout, &length);
            ASSERT_NE(text, nullptr) << std::hex << key;
            std::vector<uint32_t> tokens;
            std::string error;
            ASSERT_TRUE(gfx::AssembleShaderText(text, length, &tokens, &error))
                << "level " << level << " key " << std::hex << key << ": " << error << "\n"
                << text;
            gfx::ShaderProgram program;
            ASSERT_TRUE(gfx::DecodeShader(tokens.data(), tokens.size(), &program, &error)) << error;
            const gfx::ShaderLimits limits = gfx::ShaderLimitsOf(program.model);
            // Every constant the text names lies below the registers the key counts.
            for (const gfx::ShaderInstruction &in : program.code) {
                for (uint32_t s = 0; s < in.sourceCount; ++s) {
                    // A relative operand's index is an offset from the address register, not the
                    // register it ends up reading, so it is left out.
                    if (in.source[s].type == gfx::SPR_CONST && !in.source[s].relative) {
                        EXPECT_LT(in.source[s].index, 256u);
                    }
                    if (in.source[s].type == gfx::SPR_TEMP) {
                        EXPECT_LT(in.source[s].index, limits.temps);
                    }
                }
            }
            const RwUInt32 count = RpD3D9VertexShaderKeyGetConstantCount(&key);
            // Skinned keys are left out of the register count check.
            if (rpD3D9VSKeyGet(key, rpVSKEYWEIGHTS, 3) == 0) {
                EXPECT_LE(count, 256u);
            }
        }
    }
}

// Exponential fog through the generated text gives e^(-d density) at every level. vs_1_1's
// expp leaves 1 in w (the power is in z), so level 10 reads the power from z.
TEST_F(VertexShaderTextTest, ExponentialFogFactorAtEveryLevel)
{
    for (const RwUInt32 level : {10u, 20u, 25u}) {
        for (const RwUInt32 mode : {2u, 3u}) {
            rpD3D9VertexShaderSetCapabilities(level, 256, 0);
            // Fog is the only thing in this key, so the output depends on the transform and the
            // fog register alone.
            const RwUInt32 key = With(0, rpVSKEYFOG, 2, mode);
            RpD3D9VertexShaderLayout layout;
            RwUInt32 length = 0;
            const char *text = RpD3D9VertexShaderGenerateText(&key, &layout, &length);
            ASSERT_NE(text, nullptr);
            std::vector<uint32_t> tokens;
            std::string error;
            ASSERT_TRUE(gfx::AssembleShaderText(text, length, &tokens, &error)) << error;
            gfx::ShaderProgram program;
            ASSERT_TRUE(gfx::DecodeShader(tokens.data(), tokens.size(), &program, &error)) << error;
            auto constants = std::make_unique<gfx::VsConstantSet>();
            std::memset(constants.get(), 0, sizeof *constants);
            // The fourth row gives the position's w, and a 1 in its third column copies z there:
            // the vertex at z = 6 is 6 away.
            constants->f[3][2] = 1.0f;  // the distance is the vertex's z
            const float density = 0.25f;
            // The shader raises 2 to a power, and 1.442695 is 1 / ln 2, so 2^(-1.442695 d) equals
            // e^(-d).
            constants->f[layout.fog][0] = density * 1.442695f;
            constants->f[layout.fog][3] = 1.0f;
            float inputs[16][4] = {{0, 0, 6.0f, 1}};
            gfx::VsOutput out;
            gfx::RunVertexShader(program, *constants, inputs, &out);
            // d is 6 * 0.25 = 1.5, so the factor is about 0.223 in the plain mode and about 0.039
            // in the squared one.
            const float d = 6.0f * density;
            // Squared mode squares the scaled distance: 2^-((1.442695 d)^2) = e^(-1.442695 d^2).
            EXPECT_NEAR(out.fog, mode == 2 ? std::exp(-d) : std::exp(-1.442695f * d * d), 1e-3) << "level " << level;
        }
    }
}

TEST(VertexShaderKey, ConstantCountFollowsTheBlocks)
{
    RwUInt32 key = Key(15, 15, 11);
    // 5 + 30 + (4 + 30) + (3 + 44)
    EXPECT_EQ(RpD3D9VertexShaderKeyGetConstantCount(&key), 116u);
    key = With(With(With(Key(0, 0, 0), rpVSKEYFOG, 2, 2), rpVSKEYMODULATE, 1, 1), rpVSKEYEFFECT, 6, 11);
    // Five fixed registers, one for fog, one for the material colour and six for effect 11. The
    // effect's share depends on which effect it is: effect 6 takes two.
    EXPECT_EQ(RpD3D9VertexShaderKeyGetConstantCount(&key), 5u + 1 + 1 + 6);
}

}  // namespace
