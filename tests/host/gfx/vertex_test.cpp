// Pre-transformed vertices take a copying path through vertex processing; it must give every
// value of the processed vertex exactly as the general path does, whatever the layout.
#include "tests/host/gfx/gfx_test_util.h"

#include "host/gfx/vertex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace gfx;
using gfx_test::DeviceFixture;

namespace {

struct CopyCase {
    const char *name;
    uint32_t fvf;                         // used when no declaration is given
    std::vector<VertexElement> elements;  // a declaration, ending in kDeclEnd
    uint32_t stageCount;
    uint32_t texCoordIndex[2];
    uint32_t stride;
    uint32_t vertices;   // readable vertices in stream 0
    uint32_t processed;  // vertex indices processed (past `vertices` reads fall outside)
};

std::vector<uint8_t> Bytes(size_t count)
{
    // Every byte value shows up in colours; floats get all kinds of bit patterns, NaN included.
    std::vector<uint8_t> bytes(count);
    uint32_t x = 12345;
    for (uint8_t &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

class GfxVertexCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(GfxVertexCopy, GivesTheGeneralPathsVertex)
{
    const CopyCase &k = GetParam();
    DeviceFixture f;
    Device &d = *f.device;
    VertexDeclaration *declaration = nullptr;
    if (k.elements.empty()) {
        ASSERT_EQ(d.SetFVF(k.fvf), OK);
    } else {
        ASSERT_EQ(d.CreateVertexDeclaration(k.elements.data(), &declaration), OK);
        ASSERT_EQ(d.SetVertexDeclaration(declaration), OK);
    }
    for (uint32_t s = 0; s < 2; ++s)
        d.SetTextureStageState(s, TSS_TEXCOORDINDEX, k.texCoordIndex[s]);

    const VertexSetup copying = MakeVertexSetup(d.State(), k.stageCount);
    ASSERT_TRUE(copying.copyOnly);
    VertexSetup general = copying;
    general.copyOnly = false;

    const std::vector<uint8_t> bytes = Bytes(size_t(k.stride) * k.vertices);
    DrawCall call;
    call.streams[0] = {bytes.data(), bytes.size(), k.stride};
    for (uint32_t index = 0; index < k.processed; ++index) {
        ClipVertex a, b;
        std::memset(&a, 0x5A, sizeof a);  // every value read must be written, on both paths
        std::memset(&b, 0xA5, sizeof b);
        ProcessVertex(copying, call, index, &a);
        ProcessVertex(general, call, index, &b);
        // Everything a draw reads: position, colours, the stages' coordinates, fog.
        EXPECT_EQ(std::memcmp(a.pos, b.pos, sizeof a.pos), 0) << "vertex " << index;
        const size_t used = (ATTR_TEX0 + 4 * k.stageCount) * sizeof(float);
        EXPECT_EQ(std::memcmp(a.attr, b.attr, used), 0) << "vertex " << index;
        EXPECT_EQ(std::memcmp(&a.attr[ATTR_FOG], &b.attr[ATTR_FOG], sizeof(float)), 0) << "vertex " << index;
    }
    if (declaration != nullptr)
        declaration->Release();
}

constexpr VertexElement kEnd = kDeclEnd;

INSTANTIATE_TEST_SUITE_P(
    Layouts, GfxVertexCopy,
    ::testing::Values(
        CopyCase{"ColoursAndTwoSets", FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEX2, {}, 2, {0, 1}, 40, 16, 16},
        CopyCase{"NoColourStagesShareASet", FVF_XYZRHW | FVF_TEX1, {}, 2, {0, 0}, 24, 16, 16},
        CopyCase{"SetsSwappedBetweenStages", FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX2, {}, 2, {1, 0}, 36, 16, 16},
        CopyCase{"ThreeComponentSet",
                 FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1 | (1u << 16) /* set 0 has three floats */,
                 {},
                 1,
                 {0, 0},
                 32,
                 8,
                 8},
        CopyCase{"ReadsPastTheStream", FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEX1, {}, 1, {0, 0}, 32, 4, 8},
        // Packed types; stream 1 is absent, so its set reads zeros.
        CopyCase{"DeclarationWithPackedTypes",
                 0,
                 {{0, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_POSITIONT, 0},
                  {0, 16, DECLTYPE_UBYTE4N, 0, DECLUSAGE_COLOR, 0},
                  {0, 24, DECLTYPE_SHORT2N, 0, DECLUSAGE_TEXCOORD, 0},
                  {0, 28, DECLTYPE_FLOAT16_4, 0, DECLUSAGE_COLOR, 1},
                  {1, 0, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 1},
                  kEnd},
                 2,
                 {0, 1},
                 36,
                 16,
                 20}),
    [](const ::testing::TestParamInfo<CopyCase> &info) { return std::string(info.param.name); });

// A stage generating coordinates from camera-space data is not a copy.
TEST(GfxVertexCopyTest, GeneratedCoordinatesTakeTheGeneralPath)
{
    DeviceFixture f;
    Device &d = *f.device;
    ASSERT_EQ(d.SetFVF(FVF_XYZRHW | FVF_TEX1), OK);
    EXPECT_TRUE(MakeVertexSetup(d.State(), 2).copyOnly);
    d.SetTextureStageState(1, TSS_TEXCOORDINDEX, TSS_TCI_CAMERASPACEPOSITION);
    EXPECT_FALSE(MakeVertexSetup(d.State(), 2).copyOnly);
    EXPECT_TRUE(MakeVertexSetup(d.State(), 1).copyOnly);
    ASSERT_EQ(d.SetFVF(FVF_XYZ | FVF_TEX1), OK);
    EXPECT_FALSE(MakeVertexSetup(d.State(), 1).copyOnly);
}

}  // namespace
