// Hierarchical animation: the matrix chains the node flags describe, the matrix above the
// root, the keyframe schemes' interpolation and 16-bit floats, sub-hierarchies, the frame
// extension and the keyframe chunks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "engine/core/framelist.h"
#include "engine/core/plugin.h"
#include "tests/engine/world/anim_fixture.h"

namespace {

using anim_test::AnimTest;
using anim_test::Pose;
using world_test::Bytes;

// A 4x3 transform in row-vector form, multiplied here from its definition: (a × b) applies a
// first.
struct M43 {
    // Rows 0 to 2 are where the x, y and z axes go and row 3 is the translation. The missing
    // fourth column is understood as 0, 0, 0, 1.
    float r[4][3];
};

// The rotation part is right only for a unit quaternion, since nothing here normalises it. For a
// quarter turn about z, z and w are both about 0.7071, so row 0 becomes (1 - 2 * 0.5, 2 * 0.5, 0)
// = (0, 1, 0): the x axis goes to y.
M43 FromQuatAndPos(const RtQuat &q, const RwV3d &t)
{
    const float x = q.imag.x, y = q.imag.y, z = q.imag.z, w = q.real;
    return M43{{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
                {t.x, t.y, t.z}}};
}

M43 Identity() { return M43{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}; }

M43 Times(const M43 &a, const M43 &b)
{
    M43 out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Only row 3 has a 1 in the implied fourth column, so b's translation is added to that
            // row alone; the axis rows are just rotated.
            out.r[i][j] =
                a.r[i][0] * b.r[0][j] + a.r[i][1] * b.r[1][j] + a.r[i][2] * b.r[2][j] + (i == 3 ? b.r[3][j] : 0);
        }
    }
    return out;
}

// Compares the twelve numbers by row, with a tolerance for the different order of float operations
// in the engine and here. The matrix's other fields are not looked at.
void ExpectMatrix(const RwMatrix &m, const M43 &e)
{
    const RwV3d *rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(rows[i]->x, e.r[i][0], 1e-5) << "row " << i;
        EXPECT_NEAR(rows[i]->y, e.r[i][1], 1e-5) << "row " << i;
        EXPECT_NEAR(rows[i]->z, e.r[i][2], 1e-5) << "row " << i;
    }
}

// The sine and cosine of 45 degrees. A quaternion stores half its angle, so this value in one axis
// and in the real part makes a quarter turn.
const float s45 = std::sqrt(0.5f);

// Odd nodes turn about z and even nodes about x. Neighbouring rotations therefore do not commute,
// and a product taken in the wrong order gives a different matrix.
class HAnimTest : public AnimTest {
protected:
    // Distinct local transforms: node i turns a quarter about z and moves by (i + 1, 2i, 0).
    static RtQuat LocalQuat(int i) { return i % 2 ? RtQuat{{0, 0, s45}, s45} : RtQuat{{s45, 0, 0}, s45}; }
    static RwV3d LocalPos(int i) { return RwV3d{float(i + 1), float(2 * i), 0}; }

    // Writes the poses straight into the interpolator's current keyframes, so the matrices can be
    // updated without any animation. The caller owns the result, or gives it to a frame; it is
    // null when creation was refused, which the loop's condition allows for.
    RpHAnimHierarchy *Make(const std::vector<RwUInt32> &flags, RwInt32 hierarchyFlags = 0)
    {
        RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(static_cast<RwInt32>(flags.size()), flags.data(), nullptr,
                                                           hierarchyFlags, rpHANIMSTDKEYFRAMESIZE);
        for (RwInt32 i = 0; h && i < h->numNodes; ++i) {
            Pose(h->currentAnim, i)->q = LocalQuat(i);
            Pose(h->currentAnim, i)->t = LocalPos(i);
        }
        return h;
    }
};

TEST_F(HAnimTest, EachNodesMatrixIsItsLocalTransformTimesTheParentTheFlagsGive)
{
    struct Case {
        const char *shape;
        // Nodes are stored depth first, and without flags each node is the parent of the next. A
        // push saves the node's own parent matrix before going down, and a pop makes the saved
        // matrix the parent of the node that follows. In the second case A saves R's matrix and A1
        // brings it back, so B hangs from R.
        std::vector<RwUInt32> flags;
        std::vector<int> parent;  // -1: the matrix above the root
    };
    const Case cases[] = {
        {"chain of three", {0, 0, 0}, {-1, 0, 1}},
        {"R, A, A1, B", {0, rpHANIMPUSHPARENTMATRIX, rpHANIMPOPPARENTMATRIX, 0}, {-1, 0, 1, 0}},
        {"R, C, D", {0, rpHANIMPUSHPARENTMATRIX | rpHANIMPOPPARENTMATRIX, 0}, {-1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        RpHAnimHierarchy *const h = Make(c.flags);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(RpHAnimHierarchyUpdateMatrices(h));
        std::vector<M43> expected;
        for (size_t i = 0; i < c.flags.size(); ++i) {
            const M43 local = FromQuatAndPos(LocalQuat(int(i)), LocalPos(int(i)));
            // A parent always comes before its child in these tables, so its expected matrix is
            // already in the vector.
            expected.push_back(Times(local, c.parent[i] < 0 ? Identity() : expected[c.parent[i]]));
            ExpectMatrix(h->pMatrixArray[i], expected[i]);
        }
        RpHAnimHierarchyDestroy(h);
    }
}

TEST_F(HAnimTest, TheMatrixAboveTheRootIsTheWorldMatrixOfTheFrameAboveTheParentFrame)
{
    RwFrame *const top = RwFrameCreate();
    const RwV3d moved = {5, 0, 0};
    RwFrameTranslate(top, &moved, rwCOMBINEREPLACE);
    RpHAnimHierarchy *const h = Make({0});
    // From here the frame holds the hierarchy and destroys it along with itself, so there is no
    // separate destroy call.
    RpHAnimFrameSetHierarchy(top, h);
    RpHAnimHierarchyUpdateMatrices(h);
    const M43 local = FromQuatAndPos(LocalQuat(0), LocalPos(0));
    // The local translation is (1, 0, 0). If the parent frame's own move of 5 counted, x would be
    // 6.
    ExpectMatrix(h->pMatrixArray[0], local);  // the parent frame's own matrix does not count

    RwFrame *const outer = RwFrameCreate();
    const RwV3d away = {0, 0, 7};
    RwFrameTranslate(outer, &away, rwCOMBINEREPLACE);
    RwFrameAddChild(outer, top);
    // The matrices are computed only when asked for, so the new frame above shows up after a
    // second update.
    RpHAnimHierarchyUpdateMatrices(h);
    M43 above = Identity();
    above.r[3][2] = 7;
    ExpectMatrix(h->pMatrixArray[0], Times(local, above));
    RwFrameDestroyHierarchy(outer);
}

TEST_F(HAnimTest, AttachedFramesReceiveModellingAndWorldMatrices)
{
    RwFrame *const root = RwFrameCreate();
    RwFrame *const child = RwFrameCreate();
    RwFrameAddChild(root, child);
    RpHAnimFrameSetID(root, 10);
    RpHAnimFrameSetID(child, 20);
    const RwInt32 ids[2] = {10, 20};
    const RwUInt32 flags[2] = {0, 0};
    RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(
        2, flags, ids, rpHANIMHIERARCHYUPDATEMODELLINGMATRICES | rpHANIMHIERARCHYUPDATELTMS, rpHANIMSTDKEYFRAMESIZE);
    // The poses are written by hand here because Make passes neither node ids nor the update flags
    // in this form.
    for (RwInt32 i = 0; i < 2; ++i) {
        Pose(h->currentAnim, i)->q = LocalQuat(i);
        Pose(h->currentAnim, i)->t = LocalPos(i);
    }
    RpHAnimFrameSetHierarchy(root, h);
    // Attaching is told no frame, so the hierarchy has to be set on its frame first. Nodes are
    // matched to frames by id, and the frame that holds the hierarchy can itself be a match, as
    // node 0 shows.
    RpHAnimHierarchyAttach(h);
    EXPECT_EQ(h->pNodeInfo[0].pFrame, root);
    EXPECT_EQ(h->pNodeInfo[1].pFrame, child);
    RpHAnimHierarchyUpdateMatrices(h);
    const M43 l1 = FromQuatAndPos(LocalQuat(1), LocalPos(1));
    // The modelling matrix is the node's local transform alone, and the world matrix also includes
    // the parent. Node 1 moves by (2, 2, 0); node 0's quarter turn about x takes y to z, giving
    // (2, 0, 2), and its own move of (1, 0, 0) brings the child to (3, 0, 2).
    ExpectMatrix(child->modelling, l1);
    ExpectMatrix(child->ltm, Times(l1, FromQuatAndPos(LocalQuat(0), LocalPos(0))));
    // The child is still marked dirty although its world matrix has just been written.
    EXPECT_NE(RwFrameIsDirty(child), 0u);
    RwFrameDestroyHierarchy(root);  // the root's destructor destroys its hierarchy
}

TEST_F(HAnimTest, PushesNestedDeeperThanTheMatrixStackAreRefused)
{
    // Each node pushes and none pops, so the depth equals the number of nodes. Exactly the stack's
    // size is accepted.
    const std::vector<RwUInt32> fits(rpHANIMMAXSTACKDEPTH, rpHANIMPUSHPARENTMATRIX);
    RpHAnimHierarchy *const ok = RpHAnimHierarchyCreate(rpHANIMMAXSTACKDEPTH, fits.data(), nullptr, 0, 48);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(RpHAnimHierarchyUpdateMatrices(ok));
    RpHAnimHierarchyDestroy(ok);
    // One push more is refused at creation, so the update never meets a hierarchy that would run
    // past its matrix stack.
    const std::vector<RwUInt32> deep(rpHANIMMAXSTACKDEPTH + 1, rpHANIMPUSHPARENTMATRIX);
    EXPECT_EQ(RpHAnimHierarchyCreate(rpHANIMMAXSTACKDEPTH + 1, deep.data(), nullptr, 0, 48), nullptr);
}

TEST_F(HAnimTest, EveryNodeHasRoomForAStandardInterpolatedKeyframe)
{
    // The update reads the nodes as standard keyframes before any animation is set.
    RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(3, nullptr, nullptr, 0, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_GE(h->currentAnim->maxInterpKeyFrameSize, rpHANIMSTDKEYFRAMESIZE);
    EXPECT_GE(h->currentAnim->currentInterpKeyFrameSize, rpHANIMSTDKEYFRAMESIZE);
    EXPECT_TRUE(RpHAnimHierarchyUpdateMatrices(h));
    RpHAnimHierarchyDestroy(h);
}

TEST_F(HAnimTest, ASubHierarchyTakesTheSubtreeAndTheParentMatrixAboveIt)
{
    RpHAnimHierarchy *const h = Make({0, rpHANIMPUSHPARENTMATRIX, rpHANIMPOPPARENTMATRIX, 0});
    struct Case {
        RwInt32 start;
        RwInt32 nodes;
        RwInt32 rootParent;
    };
    // The nodes are R, A, A1 and B, with A and B under R. Starting at A takes A and A1, because
    // A1's pop closes the subtree, and its parent matrix is R's at index 0. Starting at the root
    // gives -1, as no node lies above it.
    for (const Case &c : {Case{0, 4, -1}, Case{1, 2, 0}, Case{2, 1, 1}, Case{3, 1, 0}}) {
        SCOPED_TRACE(c.start);
        RpHAnimHierarchy *const sub = RpHAnimHierarchyCreateSubHierarchy(h, c.start, 0, -1);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->numNodes, c.nodes);
        EXPECT_EQ(sub->rootParentOffset, c.rootParent);
        // The matrices are not copied: the sub-hierarchy points into the whole one's array, so it
        // is used and destroyed while the whole one still exists.
        EXPECT_EQ(sub->pMatrixArray, h->pMatrixArray + c.start);
        RpHAnimHierarchyDestroy(sub);
    }
    RpHAnimHierarchyDestroy(h);
}

// Destroying a sub-hierarchy cut at the root (its parent frame is the frame that holds the
// whole hierarchy) leaves that frame holding the whole one; a hierarchy the frame holds is
// unlinked when destroyed.
TEST_F(HAnimTest, DestroyingASubHierarchyLeavesItsFrameTheHierarchyItHolds)
{
    RpHAnimHierarchy *const h = Make({rpHANIMPUSHPARENTMATRIX, rpHANIMPOPPARENTMATRIX, 0});
    RwFrame *const root = RwFrameCreate();
    ASSERT_NE(RpHAnimFrameSetHierarchy(root, h), nullptr);
    // The node's frame is set by hand in place of a full attach. Both hierarchies then have root
    // as their parent frame, though root holds only the whole one, so a destroy must not clear the
    // frame's link just because the parent frames match.
    h->pNodeInfo[0].pFrame = root;
    RpHAnimHierarchy *const sub = RpHAnimHierarchyCreateSubHierarchy(h, 0, 0, -1);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->parentFrame, root);
    RpHAnimHierarchyDestroy(sub);
    EXPECT_EQ(RpHAnimFrameGetHierarchy(root), h);
    EXPECT_EQ(h->parentFrame, root);
    // The frame's link has to be cleared here, because the frame would otherwise destroy the same
    // hierarchy again when it goes.
    RpHAnimHierarchyDestroy(h);
    EXPECT_EQ(RpHAnimFrameGetHierarchy(root), nullptr);
    RwFrameDestroy(root);
}

TEST_F(HAnimTest, SixteenBitFloatsDecodeAndEncodeAsTheTableSays)
{
    struct Decode {
        RwUInt16 half;
        float value;
    };
    // The format has a sign bit, four exponent bits and eleven mantissa bits, and the value is (1
    // + mantissa / 2048) * 2^(exponent - 15). 0x7800 has exponent 15 and mantissa 0, giving 1;
    // 0x7FFF gives 1 + 2047 / 2048, the largest value.
    for (const Decode &d : {Decode{0x7800, 1.0f}, Decode{0xF800, -1.0f}, Decode{0x7FFF, 1.99951171875f}}) {
        EXPECT_EQ(RpHAnimHalfToFloat(d.half), d.value) << std::hex << d.half;
    }
    // Compared as bits, because -0.0 and 0.0 are equal as floats and a lost sign would go
    // unnoticed.
    EXPECT_EQ(std::bit_cast<uint32_t>(RpHAnimHalfToFloat(0x8000)), 0x80000000u);  // -0.0
    struct Encode {
        float value;
        RwUInt16 half;
    };
    // Values outside the range are clamped: 3 becomes the largest value with its sign kept. An
    // exponent of 0 is reserved for zero, so 2^-15 and anything smaller encode as 0x0000.
    for (const Encode &e : {Encode{1.0f, 0x7800}, Encode{-1.0f, 0xF800}, Encode{std::ldexp(1.0f, -15), 0x0000},
                            Encode{3.0f, 0x7FFF}, Encode{-3.0f, 0xFFFF}, Encode{0.00001f, 0x0000}}) {
        EXPECT_EQ(RpHAnimFloatToHalf(e.value), e.half) << e.value;
    }
    // Half a unit of the 11-bit mantissa rounds away from zero: 1 + 2^-12 becomes 1 + 2^-11.
    EXPECT_EQ(RpHAnimFloatToHalf(1.0f + std::ldexp(1.0f, -12)), 0x7801);
}

TEST_F(HAnimTest, InterpolatingAcrossANegativeDotProductNegatesTheSecondKeyframeOnce)
{
    RpHAnimKeyFrame a = {nullptr, 0, {{0, 0, 0}, 1}, {0, 0, 0}};
    // The dot product with a is about -0.7071. Negating all four parts gives the same rotation
    // with a positive product, so the blend takes the shorter way round.
    RpHAnimKeyFrame b = {&a, 1, {{0, 0, s45}, -s45}, {0, 0, 0}};
    RpHAnimInterpFrame out = {};
    RpHAnimKeyFrameInterpolate(&out, &a, &b, 0.5f, nullptr);
    // The negation is written into the keyframe itself and not into a temporary copy, so
    // interpolating changes the animation's data.
    EXPECT_FLOAT_EQ(b.q.imag.z, -s45);
    EXPECT_FLOAT_EQ(b.q.real, s45);
    RpHAnimKeyFrameInterpolate(&out, &a, &b, 0.5f, nullptr);
    EXPECT_FLOAT_EQ(b.q.real, s45);  // positive now: left alone
    // Halfway through a quarter turn is an eighth turn about -z.
    EXPECT_NEAR(out.q.real, std::cos(std::acos(-1.0f) / 8), 1e-6);
    EXPECT_NEAR(out.q.imag.z, -std::sin(std::acos(-1.0f) / 8), 1e-6);
}

TEST_F(HAnimTest, IdenticalRotationsInterpolateLinearlyAndStayUnchanged)
{
    const RtQuat q = {{0.1f, 0.2f, 0.3f}, std::sqrt(0.86f)};  // a unit quaternion: dot 1
    RpHAnimKeyFrame a = {nullptr, 0, q, {0, 0, 0}};
    // Time 0.5 between keyframes at 0 and 2 is a quarter of the way, so the translation goes from
    // 0 to 1 out of 4. With equal rotations the angle between them is 0, and a spherical blend
    // would divide by its sine; the linear blend avoids that.
    RpHAnimKeyFrame b = {&a, 2, q, {4, 0, 0}};
    RpHAnimInterpFrame out = {};
    RpHAnimKeyFrameInterpolate(&out, &a, &b, 0.5f, nullptr);
    EXPECT_FLOAT_EQ(out.q.imag.x, q.imag.x);
    EXPECT_FLOAT_EQ(out.q.real, q.real);
    EXPECT_FLOAT_EQ(out.t.x, 1.0f);
}

TEST_F(HAnimTest, MultiplyingByTheInverseOfAZeroPoseLeavesTheRotationAndSubtractsTheTranslation)
{
    RpHAnimKeyFrame k = {nullptr, 0, {{0, 0, s45}, s45}, {3, 0, 0}};
    // An all-zero quaternion has no inverse, since its squared length would be the divisor. The
    // translation is still subtracted: 3 - 1 = 2.
    const RpHAnimInterpFrame zero = {nullptr, nullptr, {{0, 0, 0}, 0}, {1, 0, 0}};
    RpHAnimKeyFrameMulRecip(&k, const_cast<RpHAnimInterpFrame *>(&zero));
    EXPECT_FLOAT_EQ(k.q.imag.z, s45);
    EXPECT_FLOAT_EQ(k.q.real, s45);
    EXPECT_FLOAT_EQ(k.t.x, 2.0f);
    // The four rotation parts come first and then the three of the translation, so 0x7800 stands
    // for a w of 1 and an x of 1.
    RpHAnimCompressedKeyFrame c = {nullptr, 0, 0, 0, 0, 0x7800, 0x7800, 0, 0};
    RpHAnimCompressedKeyFrameMulRecip(&c, const_cast<RpHAnimInterpFrame *>(&zero));
    EXPECT_EQ(c.qw, 0x7800);
    EXPECT_EQ(c.tx, 0x0000);  // 1 - 1
}

TEST_F(HAnimTest, ACompressedAnimationChunkRoundTripsAndDecodesWithOffsetAndScale)
{
    Bytes body;
    // The header is five 32-bit values, 20 bytes, with the number of keyframes third and the
    // duration last.
    body.u32(0x100).u32(2).u32(2).u32(0).f32(1.0f);
    // A stored keyframe takes 22 bytes: a 4-byte time, seven 16-bit floats and a 4-byte link to
    // the previous keyframe of the same node. The first keyframe has -1 for no link, and the
    // second has offset 0, the first keyframe.
    body.f32(0).u16(0).u16(0).u16(0).u16(0x7800).u16(0x7800).u16(0).u16(0).i32(-1);
    body.f32(1).u16(0).u16(0).u16(0).u16(0x7800).u16(0xF800).u16(0).u16(0).i32(0);
    body.f32(10).f32(0).f32(0).f32(2).f32(1).f32(1);  // offset, scale
    const Bytes chunk = world_test::Chunk(rwID_ANIMANIMATION, body);
    RtAnimAnimation *const animation = world_test::ReadBody(chunk.v, RtAnimAnimationStreamRead);
    ASSERT_NE(animation, nullptr);
    // In numbers 20 + 44 + 24 = 88 bytes: the header, two keyframes, and the offset and scale as
    // three floats each.
    EXPECT_EQ(RtAnimAnimationStreamGetSize(animation), 20 + 2 * 22 + 24);
    RtAnimInterpolator *const interpolator = RtAnimInterpolatorCreate(1, rpHANIMSTDKEYFRAMESIZE);
    ASSERT_TRUE(RtAnimInterpolatorSetCurrentAnim(interpolator, animation));
    RtAnimInterpolatorAddAnimTime(interpolator, 0.25f);
    // The compressed x goes from 1 to -1, so a quarter of the way it is 0.5. Scale and offset are
    // applied after that: 10 + 2 * 0.5 = 11.
    EXPECT_FLOAT_EQ(Pose(interpolator, 0)->t.x, 10 + 2 * 0.5f);  // 1 to -1, a quarter of the way
    EXPECT_FLOAT_EQ(Pose(interpolator, 0)->q.real, 1.0f);
    const auto written =
        engine_test::WrittenBytes([&](RwStream *s) { EXPECT_TRUE(RtAnimAnimationStreamWrite(animation, s)); });
    EXPECT_EQ(written, chunk.v);
    // The interpolator refers to the animation, so it is destroyed first.
    RtAnimInterpolatorDestroy(interpolator);
    RtAnimAnimationDestroy(animation);
}

// A compressed keyframe's stored link names the keyframe its offset falls in (offset / 24,
// rounded down); one at or after the keyframe itself, or negative, is no link.
TEST_F(HAnimTest, ACompressedLinkInsideAKeyframeNamesThatKeyframe)
{
    // The offset is stored in the third keyframe, which itself begins at 48. Thus 23 still falls
    // in keyframe 0 and 47 in keyframe 1, while 48 would link the keyframe to itself. -24 is a
    // whole multiple of 24 but is refused for its sign.
    const struct {
        int32_t offset;
        int target;  // -1: no link
    } cases[] = {{0, 0}, {23, 0}, {24, 1}, {47, 1}, {25, 1}, {48, -1}, {24 * 9 + 5, -1}, {-1, -1}, {-24, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        Bytes body;
        body.u32(0x100).u32(2).u32(3).u32(0).f32(1.0f);
        for (int i = 0; i < 3; ++i) {
            body.f32(0.5f * static_cast<float>(i)).u16(0).u16(0).u16(0).u16(0x7800).u16(0).u16(0).u16(0);
            // Only the last keyframe carries the offset under test; the first two have no link.
            body.i32(i == 2 ? c.offset : -1);
        }
        body.f32(0).f32(0).f32(0).f32(1).f32(1).f32(1);
        RtAnimAnimation *const animation =
            world_test::ReadBody(world_test::Chunk(rwID_ANIMANIMATION, body).v, RtAnimAnimationStreamRead);
        ASSERT_NE(animation, nullptr);
        const void *const link = static_cast<RpHAnimCompressedKeyFrame *>(rtANIMGETKEYFRAME(animation, 2))->prevFrame;
        EXPECT_EQ(link, c.target < 0 ? nullptr : rtANIMGETKEYFRAME(animation, c.target));
        RtAnimAnimationDestroy(animation);
    }
}

// The frame's extension chunk holding only the hierarchy plug-in's data.
Bytes FrameExtension(const Bytes &data)
{
    // Without data the plug-in's chunk is left out entirely, instead of being present with length
    // zero.
    return world_test::Chunk(rwID_EXTENSION, data.size() ? world_test::Chunk(rwID_HANIMPLUGIN, data) : Bytes());
}

TEST_F(HAnimTest, TheFrameExtensionWritesNothingAnIdOrAWholeHierarchy)
{
    RwFrame *const frame = RwFrameCreate();
    auto written = [&] {
        return engine_test::WrittenBytes(
            [&](RwStream *s) { EXPECT_NE(RwPluginRegistryWriteDataChunks(rwFrameRegistry(), s, frame), nullptr); });
    };
    // A frame with neither an id nor a hierarchy produces the bare extension chunk.
    EXPECT_EQ(written(), FrameExtension(Bytes()).v);
    RpHAnimFrameSetID(frame, 7);
    // The data is the version, the id and the number of nodes. With zero nodes it ends there, so
    // an id can be stored without a hierarchy.
    EXPECT_EQ(written(), FrameExtension(Bytes().u32(0x100).i32(7).u32(0)).v);
    const RwInt32 ids[2] = {7, 9};
    const RwUInt32 flags[2] = {0, rpHANIMPOPPARENTMATRIX};
    // The frame takes over the hierarchy, which is why no pointer to it is kept. In the bytes
    // below each node is three values: its id, its index and its flags.
    RpHAnimFrameSetHierarchy(frame, RpHAnimHierarchyCreate(2, flags, ids, 0x1000, rpHANIMSTDKEYFRAMESIZE));
    // The interpolated keyframe size is stored as the standard scheme's 36 bytes.
    const Bytes full =
        FrameExtension(Bytes().u32(0x100).i32(7).u32(2).u32(0x1000).u32(36).i32(7).u32(0).u32(0).i32(9).u32(1).u32(1));
    EXPECT_EQ(written(), full.v);

    RwFrame *const copy = RwFrameCreate();
    // The memory block's type wants a pointer to non-const data; the stream is opened for reading,
    // so the constant bytes are not written to.
    RwMemory memory = {const_cast<RwUInt8 *>(full.v.data()), static_cast<RwUInt32>(full.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_NE(RwPluginRegistryReadDataChunks(rwFrameRegistry(), stream, copy), nullptr);
    RwStreamClose(stream, nullptr);
    RpHAnimHierarchy *const read = RpHAnimFrameGetHierarchy(copy);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->numNodes, 2);
    EXPECT_EQ(read->flags, 0x1000);
    EXPECT_EQ(read->pNodeInfo[1].nodeID, 9);
    EXPECT_EQ(read->pNodeInfo[1].flags, rpHANIMPOPPARENTMATRIX);
    EXPECT_EQ(read->parentFrame, copy);
    // The 36 bytes on file describe the stored form. In memory the size is the standard keyframe's
    // again.
    EXPECT_EQ(read->currentAnim->maxInterpKeyFrameSize, rpHANIMSTDKEYFRAMESIZE);
    RwFrameDestroy(copy);
    RwFrameDestroy(frame);
}

TEST_F(HAnimTest, AStoredInterpolatedKeyframeSizeIsWrittenBackAsItWasRead)
{
    // 4095 bytes on file: the interpolator rounds its spacing, not the size it reports.
    const Bytes stored = FrameExtension(Bytes().u32(0x100).i32(1).u32(1).u32(0).u32(4095).i32(1).u32(0).u32(0));
    // 4095 is odd and just within the accepted range, so any rounding of the reported size for
    // alignment would show in the bytes written back.
    RwFrame *const frame = RwFrameCreate();
    RwMemory memory = {const_cast<RwUInt8 *>(stored.v.data()), static_cast<RwUInt32>(stored.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_NE(RwPluginRegistryReadDataChunks(rwFrameRegistry(), stream, frame), nullptr);
    RwStreamClose(stream, nullptr);
    const auto written = engine_test::WrittenBytes(
        [&](RwStream *s) { EXPECT_NE(RwPluginRegistryWriteDataChunks(rwFrameRegistry(), s, frame), nullptr); });
    EXPECT_EQ(written, stored.v);
    RwFrameDestroy(frame);
}

TEST_F(HAnimTest, AFrameExtensionWithTooManyNodesForItsLengthIsRefused)
{
    // The header promises 1000 nodes of 12 bytes each, but the data ends right after it. The count
    // has to be checked against the chunk's length before arrays are made for it.
    const Bytes bad = FrameExtension(Bytes().u32(0x100).i32(7).u32(1000).u32(0).u32(36));
    RwFrame *const frame = RwFrameCreate();
    RwMemory memory = {const_cast<RwUInt8 *>(bad.v.data()), static_cast<RwUInt32>(bad.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_EQ(RwPluginRegistryReadDataChunks(rwFrameRegistry(), stream, frame), nullptr);
    RwStreamClose(stream, nullptr);
    EXPECT_EQ(RpHAnimFrameGetHierarchy(frame), nullptr);
    RwFrameDestroy(frame);
}

// Reads a frame's extension data into a new frame; the frame, or null when the read failed.
RwFrame *ReadFrameExtension(const Bytes &bytes)
{
    RwFrame *frame = RwFrameCreate();
    RwMemory memory = {const_cast<RwUInt8 *>(bytes.v.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    // After a failed read the frame must not hold a partly read hierarchy. The frame is destroyed
    // here so that the caller owns something only when the result is not null.
    if (!RwPluginRegistryReadDataChunks(rwFrameRegistry(), stream, frame)) {
        EXPECT_EQ(RpHAnimFrameGetHierarchy(frame), nullptr);
        RwFrameDestroy(frame);
        frame = nullptr;
    }
    RwStreamClose(stream, nullptr);
    return frame;
}

// A hierarchy made by create or by a read owns its arrays whatever flags it is given: it
// frees them when destroyed and its frame writes it back whole.
TEST_F(HAnimTest, AHierarchyCreatedOrReadIsNeverASubHierarchy)
{
    const RwInt32 ids[2] = {7, 9};
    const RwUInt32 nodeFlags[2] = {0, rpHANIMPOPPARENTMATRIX};
    const Bytes whole = FrameExtension(
        Bytes().u32(0x100).i32(7).u32(2).u32(0x1000).u32(36).i32(7).u32(0).u32(0).i32(9).u32(1).u32(1));
    RwFrame *const created = RwFrameCreate();
    RpHAnimFrameSetID(created, 7);
    // Bit 0 of the flags marks a sub-hierarchy, whose arrays belong to another hierarchy. Kept
    // here, it would leave these arrays without an owner, so 0x1001 must become 0x1000.
    RpHAnimFrameSetHierarchy(created, RpHAnimHierarchyCreate(2, nodeFlags, ids, 0x1001, rpHANIMSTDKEYFRAMESIZE));
    RwFrame *const read = ReadFrameExtension(FrameExtension(
        Bytes().u32(0x100).i32(7).u32(2).u32(0x1001).u32(36).i32(7).u32(0).u32(0).i32(9).u32(1).u32(1)));
    ASSERT_NE(read, nullptr);
    for (RwFrame *frame : {created, read}) {
        SCOPED_TRACE(frame == created ? "created" : "read");
        const RpHAnimHierarchy *const h = RpHAnimFrameGetHierarchy(frame);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->flags, 0x1000);
        // A hierarchy that is its own parent hierarchy is a whole one.
        EXPECT_EQ(h->parentHierarchy, h);
        const auto written = engine_test::WrittenBytes(
            [&](RwStream *s) { EXPECT_NE(RwPluginRegistryWriteDataChunks(rwFrameRegistry(), s, frame), nullptr); });
        EXPECT_EQ(written, whole.v);
    }
    RwFrameDestroy(read);
    RwFrameDestroy(created);
}

// A negative stored size is refused, and so is one above 4096 bytes: the interpolator
// allocates and clears that much for every node, so a larger number would let a few bytes
// of a file claim gigabytes.
TEST_F(HAnimTest, AStoredInterpolatedKeyframeSizeIsReadOnlyFromZeroTo4096)
{
    struct Case {
        RwUInt32 stored;
        bool read;
    };
    // The stored number is read as signed: 0xFFFFFFFF is -1 and 0x80000000 the lowest negative
    // value. 0x7FFFFFFF is positive and falls only to the upper limit. Zero is accepted.
    for (const Case &c : {Case{0, true}, Case{36, true}, Case{4096, true}, Case{0xFFFFFFFFu, false},
                          Case{0x80000000u, false}, Case{4097, false}, Case{0x7FFFFFFFu, false}}) {
        SCOPED_TRACE(c.stored);
        RwFrame *const frame =
            ReadFrameExtension(FrameExtension(Bytes().u32(0x100).i32(1).u32(1).u32(0).u32(c.stored).i32(1).u32(0).u32(0)));
        EXPECT_EQ(frame != nullptr, c.read);
        if (frame) {
            ASSERT_NE(RpHAnimFrameGetHierarchy(frame), nullptr);
            EXPECT_EQ(RpHAnimFrameGetHierarchy(frame)->numNodes, 1);
            RwFrameDestroy(frame);
        }
        // A refused read may leave an error, which is taken here so that it does not reach the
        // next case.
        engine_test::TakeError();
    }
}

// Node indices outside the hierarchy are refused, and a subtree that runs to the end of the
// hierarchy's nodes ends there, even where the node array runs on (as a sub-hierarchy's runs
// on inside its parent's).
TEST_F(HAnimTest, NodeIndicesOutsideTheHierarchyAreRefused)
{
    RpHAnimHierarchy *const h = Make({0, 0, rpHANIMPOPPARENTMATRIX, 0});
    // The arrays still have room for four nodes. Indices 2 and 3 would therefore read valid
    // memory, and only a comparison with numNodes can refuse them.
    h->numNodes = 2;  // nodes 2 and 3 lie past the end
    RwFrame *const frame = RwFrameCreate();
    RpHAnimFrameSetHierarchy(frame, h);
    using Call = RpHAnimHierarchy *(*)(RpHAnimHierarchy *, RwInt32);
    struct Case {
        const char *what;
        Call call;
    };
    const Case cases[] = {
        {"sub-hierarchy", [](RpHAnimHierarchy *p, RwInt32 i) { return RpHAnimHierarchyCreateSubHierarchy(p, i, 0, -1); }},
        {"attach", RpHAnimHierarchyAttachFrameIndex},
        {"detach", RpHAnimHierarchyDetachFrameIndex},
    };
    for (const Case &c : cases) {
        for (RwInt32 index : {-1, 2, 3, 1000000}) {
            EXPECT_EQ(c.call(h, index), nullptr) << c.what << " " << index;
        }
        // Index 1 is the last valid node. Attaching and detaching return the hierarchy they were
        // given, while the sub-hierarchy call returns a new one that has to be destroyed, hence
        // the comparison with h.
        RpHAnimHierarchy *const ok = c.call(h, 1);
        ASSERT_NE(ok, nullptr) << c.what;
        if (ok != h) {
            RpHAnimHierarchyDestroy(ok);
        }
    }
    engine_test::TakeError();
    RpHAnimHierarchy *const sub = RpHAnimHierarchyCreateSubHierarchy(h, 0, 0, -1);
    ASSERT_NE(sub, nullptr);
    // Neither node inside the limit pops. A walk that went on through the array would meet the pop
    // at node 2 and count three nodes.
    EXPECT_EQ(sub->numNodes, 2);
    RpHAnimHierarchyDestroy(sub);
    // The true count is restored before the frame destroys the hierarchy, so the teardown sees the
    // number of nodes it was created with.
    h->numNodes = 4;
    RwFrameDestroy(frame);
}

// Creating a hierarchy reports no errors of its own, and neither does a frame extension of
// another version: the frame's read fails quietly.
TEST_F(HAnimTest, RefusedCreationsAndExtensionVersionsPostNoError)
{
    const std::vector<RwUInt32> deep(rpHANIMMAXSTACKDEPTH + 1, rpHANIMPUSHPARENTMATRIX);
    EXPECT_EQ(RpHAnimHierarchyCreate(-1, nullptr, nullptr, 0, rpHANIMSTDKEYFRAMESIZE), nullptr);
    EXPECT_NO_ENGINE_ERROR();
    EXPECT_EQ(RpHAnimHierarchyCreate(rpHANIMMAXSTACKDEPTH + 1, deep.data(), nullptr, 0, rpHANIMSTDKEYFRAMESIZE),
              nullptr);
    EXPECT_NO_ENGINE_ERROR();
    // The data is the id-only form with 0x101 as its version instead of 0x100, so the version
    // alone causes the refusal.
    EXPECT_EQ(ReadFrameExtension(FrameExtension(Bytes().u32(0x101).i32(7).u32(0))), nullptr);
    EXPECT_NO_ENGINE_ERROR();
}

// An engine started without the hierarchy plug-in: its frames have no extension to look at.
using HAnimDetachedTest = world_test::WorldTest;

// Built on the plain world fixture, without the animation one. The getters answer as for an empty
// frame, with null and -1, and the setters report failure with 0 and null instead of touching
// extension data that is not there.
TEST_F(HAnimDetachedTest, FramesHaveNoHierarchyOrIdWithoutThePlugin)
{
    RwFrame *const frame = RwFrameCreate();
    EXPECT_EQ(RpHAnimFrameGetHierarchy(frame), nullptr);
    EXPECT_EQ(RpHAnimFrameGetID(frame), -1);
    EXPECT_EQ(RpHAnimFrameSetID(frame, 7), 0);
    EXPECT_EQ(RpHAnimFrameSetHierarchy(frame, nullptr), nullptr);
    RwFrameDestroy(frame);
}

}  // namespace
