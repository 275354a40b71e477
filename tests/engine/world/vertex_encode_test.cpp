// Vertex elements in declaration types: the writers' encodings, the readers, and the choice of
// compact types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/world/vertex_encode.h"
#include "engine/world/world.h"

namespace {

// Copies the bytes because an element in a byte buffer may not be aligned for a 32-bit read. The
// expected words in these tests put the first byte in the lowest bits.
uint32_t Word(const RwUInt8 *p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

TEST(VertexEncode, VectorEncodings)
{
    // Every type listed takes four bytes, so one word holds the whole element. In ten bits -511 is
    // 1024 - 511 = 0x201, and 0.5 * 255 = 127.5 is rounded up to 128. UBYTE4N keeps x in the
    // lowest byte, whereas D3DCOLOR puts it in the red byte, bits 16 to 23.
    struct Case {
        const char *what;
        RwUInt32 type;
        RwV3d v;
        uint32_t word;
    } cases[] = {
        {"DEC3N up", gfx::DECLTYPE_DEC3N, {0, 0, 1}, 511u << 20},
        {"DEC3N down: -511 in ten bits", gfx::DECLTYPE_DEC3N, {0, 0, -1}, 0x201u << 20},
        {"DEC3N x and y", gfx::DECLTYPE_DEC3N, {1, -1, 0}, 511u | (0x201u << 10)},
        {"D3DCOLOR: alpha 255, red 255, green 128, blue 0", gfx::DECLTYPE_D3DCOLOR, {1, 0.5f, 0}, 0xFFFF8000u},
        {"UBYTE4N with 255 for the missing fourth", gfx::DECLTYPE_UBYTE4N, {1, 0.5f, 0}, 0xFF0080FFu},
        {"UDEC3 whole numbers", gfx::DECLTYPE_UDEC3, {3, 2, 1}, 3u | (2u << 10) | (1u << 20)},
        {"SHORT2N", gfx::DECLTYPE_SHORT2N, {1, -1, 0}, 0x7FFFu | (0x8001u << 16)},
    };
    for (const Case &c : cases) {
        RwUInt8 element[16] = {};
        // The writer returns the size of the element it wrote, not the stride of 16 passed in.
        EXPECT_EQ(RpD3D9WriteVectors(c.type, element, &c.v, 1, 16), RpD3D9DeclTypeGetSize(c.type)) << c.what;
        EXPECT_EQ(Word(element), c.word) << c.what;
    }
}

TEST(VertexEncode, WeightsAddUpToTheFullValue)
{
    const RwReal halves[4] = {0.5f, 0.25f, 0.25f, 0.0f};
    RwUInt8 bytes[4];
    RpD3D9WriteWeights(gfx::DECLTYPE_UBYTE4N, bytes, halves, 1, 4);
    // Rounded on their own the weights would be 128, 64 and 64, which is 256. The first one makes
    // up the difference, so that the sum stays 255.
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[1], 64);
    EXPECT_EQ(bytes[2], 64);
    EXPECT_EQ(bytes[3], 0);
    const RwReal whole[4] = {1, 0, 0, 0};
    RpD3D9WriteWeights(gfx::DECLTYPE_D3DCOLOR, bytes, whole, 1, 4);
    // Unlike a vector, whose absent fourth component is written as 255, a weight of 0 leaves alpha
    // at 0.
    EXPECT_EQ(Word(bytes), 0x00FF0000u);  // red 255 and nothing else
    RwUInt8 shorts[8];
    const RwReal thirds[4] = {0.4f, 0.3f, 0.3f, 0.0f};
    RpD3D9WriteWeights(gfx::DECLTYPE_SHORT4N, shorts, thirds, 1, 8);
    RwInt16 s[4];
    std::memcpy(s, shorts, 8);
    // 13107 + 9830 + 9830 is the full 32767.
    EXPECT_EQ(s[0] + s[1] + s[2] + s[3], 32767);
}

TEST(VertexEncode, StridedWritesLeaveTheOtherBytes)
{
    const RwV3d vectors[2] = {{0, 0, 1}, {1, 0, 0}};
    RwUInt8 buffer[24];
    std::memset(buffer, 0xAB, sizeof buffer);
    // Starting at byte 4 with a stride of 12, the elements take bytes 4 to 7 and 16 to 19.
    // Everything else has to keep the fill value, because other elements of the vertex live there.
    RpD3D9WriteVectors(gfx::DECLTYPE_DEC3N, buffer + 4, vectors, 2, 12);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(Word(buffer + 4), 511u << 20);
    EXPECT_EQ(buffer[8], 0xAB);
    EXPECT_EQ(Word(buffer + 16), 511u);
    RwV3d back;
    RpD3D9ReadVector(gfx::DECLTYPE_DEC3N, &back, buffer + 16);
    EXPECT_FLOAT_EQ(back.x, 1.0f);
    EXPECT_FLOAT_EQ(back.z, 0.0f);
}

TEST(VertexEncode, PrelightColoursReportAlphaBelowOpaque)
{
    const RwRGBA opaque[2] = {{1, 2, 3, 255}, {4, 5, 6, 255}};
    RwUInt8 out[8];
    EXPECT_FALSE(RpD3D9WritePrelightColors(out, opaque, 2, 4));
    // The colour is stored as alpha, red, green, blue from the top byte down, whatever the order
    // in RwRGBA.
    EXPECT_EQ(Word(out), 0xFF010203u);
    // One vertex at 254 is enough for the result to be true, even as the last of the array.
    const RwRGBA translucent[2] = {{1, 2, 3, 255}, {4, 5, 6, 254}};
    EXPECT_TRUE(RpD3D9WritePrelightColors(out, translucent, 2, 4));
}

TEST(VertexEncode, CompactTypesFollowTheRangeAndTheDevice)
{
    // The supported types are state shared by the whole program, and this replaces the device's
    // own answer. The checks below use EXPECT, so the test goes on to the line that restores it.
    rpD3D9SetSupportedDeclTypes(gfx::DTCAPS_USHORT2N | gfx::DTCAPS_DEC3N | gfx::DTCAPS_SHORT2N);
    const RwTexCoords unit[2] = {{0, 0}, {1, 0.5f}};
    // A single coordinate of 1.5 rules out the normalised types for the whole array, which leaves
    // plain floats.
    const RwTexCoords beyond[2] = {{0, 0}, {1.5f, 0.5f}};
    const RwTexCoords signedPairs[2] = {{-1, 0}, {1, 0.5f}};
    EXPECT_EQ(RpD3D9FindTexCoordDeclType(unit, 2), RwUInt32{gfx::DECLTYPE_USHORT2N});
    EXPECT_EQ(RpD3D9FindTexCoordDeclType(beyond, 2), RwUInt32{gfx::DECLTYPE_FLOAT2});
    EXPECT_EQ(RpD3D9FindTexCoordDeclType(signedPairs, 2), RwUInt32{gfx::DECLTYPE_SHORT2N});
    const RwV3d normals[2] = {{0, -1, 0}, {0.5f, 0, 1}};
    EXPECT_EQ(RpD3D9FindVectorDeclType(normals, 2), RwUInt32{gfx::DECLTYPE_DEC3N});
    rpD3D9SetSupportedDeclTypes(0);
    // With no optional type to choose from, coordinates within [0, 1] still fit a colour's bytes,
    // while normals with negative components have to stay floats.
    EXPECT_EQ(RpD3D9FindTexCoordDeclType(unit, 2), RwUInt32{gfx::DECLTYPE_D3DCOLOR});
    EXPECT_EQ(RpD3D9FindVectorDeclType(normals, 2), RwUInt32{gfx::DECLTYPE_FLOAT3});
    rpD3D9SetSupportedDeclTypes(0xFFFFFFFFu);  // the device's again
}

TEST(VertexEncode, DeclarationStrideSumsTheElements)
{
    const gfx::VertexElement elements[] = {{0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
                                           {0, 12, gfx::DECLTYPE_DEC3N, 0, gfx::DECLUSAGE_NORMAL, 0},
                                           {0, 16, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
                                           gfx::kDeclEnd};
    // 12 bytes of position, 4 of packed normal and 8 of texture coordinates make 24. The end
    // marker stops the sum.
    EXPECT_EQ(RpD3D9VertexDeclarationGetStride(elements), 24u);
}

}  // namespace

namespace {

// Values far outside a type's range (from a hostile file) saturate before they become integers;
// not-a-number counts as 0.
TEST(VertexEncode, ValuesBeyondTheRangeSaturate)
{
    // Converting a float that an integer cannot hold is undefined in C++, so the limit has to be
    // applied before the conversion.
    const RwV3d wild = {1e30f, -1e30f, std::nanf("")};
    RwUInt8 element[16] = {};
    RpD3D9WriteVectors(gfx::DECLTYPE_DEC3N, element, &wild, 1, 16);
    EXPECT_EQ(Word(element), 0x3FFu);  // INT32_MAX, INT32_MIN and 0 in ten bits each
    RpD3D9WriteVectors(gfx::DECLTYPE_SHORT2, element, &wild, 1, 16);
    // The low 16 bits of INT32_MAX are 0xFFFF and those of INT32_MIN are 0.
    EXPECT_EQ(Word(element), 0x0000FFFFu);
}

// Quantised weights that add up to a full value take the file's weights within [0, 1] first: a
// negative or huge weight does not throw the other weights out of range.
TEST(VertexEncode, WeightsOutsideZeroToOneAreClampedBeforeQuantising)
{
    struct Case {
        RwUInt32 type;
        RwReal w[4];
        RwUInt16 expected[4];
    };
    // The first weight is what the others leave of the full value. In the second case 0.25 becomes
    // 16384, the negative weight and the not-a-number become 0, and the first gets 65535 - 16384 =
    // 49151 rather than its own 32768.
    const Case cases[] = {
        {gfx::DECLTYPE_USHORT2N, {-5.0f, 3e9f, 0, 0}, {0, 65535, 0, 0}},
        {gfx::DECLTYPE_USHORT4N, {0.5f, -1e30f, std::nanf(""), 0.25f}, {49151, 0, 0, 16384}},
    };
    for (const Case &c : cases) {
        RwUInt16 out[4] = {};
        RpD3D9WriteWeights(c.type, out, c.w, 1, 8);
        // USHORT2N has room for two weights, so the other two outputs are not compared.
        const int n = c.type == gfx::DECLTYPE_USHORT2N ? 2 : 4;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(out[k], c.expected[k]) << c.type << " " << k;
        }
    }
}

// The plain integer types hold each weight rounded as it is, outside [0, 1] too.
TEST(VertexEncode, PlainIntegerWeightsAreRoundedAsGiven)
{
    struct Case {
        const char *what;
        RwUInt32 type;
        RwReal w[4];
        RwUInt8 expected[8];
    };
    // Negative values keep their low bits, so -1 is 0xFF in a byte and 0xFF, 0xFF in a short.
    // Halves go to the even neighbour: 0.5 becomes 0 and -2.5 becomes -2. 300 is 0x012C, stored as
    // 44 and 1. The bytes 0xEE lie beyond the element and must stay as they were.
    const Case cases[] = {
        {"UBYTE4", gfx::DECLTYPE_UBYTE4, {2.0f, -1.0f, 3.0f, 0.5f}, {2, 0xFF, 3, 0, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"SHORT2", gfx::DECLTYPE_SHORT2, {2.0f, -1.0f, 3.0f, 0}, {2, 0, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"SHORT4", gfx::DECLTYPE_SHORT4, {2.0f, -1.0f, 300.0f, -2.5f}, {2, 0, 0xFF, 0xFF, 44, 1, 0xFE, 0xFF}},
        // Fields 2, -1 and 700 in ten bits each.
        {"UDEC3", gfx::DECLTYPE_UDEC3, {2.0f, -1.0f, 700.0f, 0}, {0x02, 0xFC, 0xCF, 0x2B, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case &c : cases) {
        RwUInt8 out[8];
        std::memset(out, 0xEE, sizeof out);
        RpD3D9WriteWeights(c.type, out, c.w, 1, 8);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(out[k], c.expected[k]) << c.what << " byte " << k;
        }
    }
}

}  // namespace
