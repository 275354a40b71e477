/*
 * Checks vector, matrix and frame helpers on a started engine, and sphere casts against a plane
 * whose answers can be worked out by hand. The frame tests create RwFrame objects and destroy them
 * in the same test. The cast tests install a PlaneWorld with SetSphereCastWorld; SphereCast and
 * SlideSphereCast then call its CastSphere, which records its arguments, so a test can check the
 * result and the casts that led to it. The installed world is shared state outside the fixture and
 * has to be reset after each test.
 */
#include "framework/maths/frame_helpers.h"

#include "framework/maths/shared_maths.h"
#include "framework/maths/sphere_cast.h"
#include "tests/support/fake_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The engine's maths and frames need it started (square-root tables, free lists).
class FrameHelpersTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test creates frames on an
    // engine that did not start.
    void SetUp() override { ASSERT_TRUE(engine.ok); }
    engine_test::StartedEngine engine;
};

// Compares component by component. A tolerance of 0 demands equal values, which suits positions
// that are copied and not computed.
void ExpectNear(const RwV3d &actual, const RwV3d &expected, float tolerance, const char *what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST_F(FrameHelpersTest, NormalisedVectorsUseTheEngineLength)
{
    const RwV3d axis = {0, 3, 4};
    RwV3d out;
    ExpectNear(*V3dNormalized(&out, &axis), RwV3d{0, 0.6f, 0.8f}, 1e-3f, "normalised");
    // The points differ by 3 in x and 4 in z, hence 5. The height difference of 10 must not count;
    // with it the result would be about 11.2.
    const RwV3d a = {1, 5, 1}, b = {4, -5, 5};
    EXPECT_NEAR(HorizontalDistance(&a, &b), 5.0f, 1e-3f);
}

TEST_F(FrameHelpersTest, MatrixFromAtAndUpIsOrthonormalAndKeepsThePosition)
{
    RwMatrix matrix = {};
    matrix.pos = RwV3d{7, 8, 9};
    const RwV3d at = {0, 0, 2};
    const RwV3d up = {0, 1, 0.5f};  // not perpendicular to at: the up row is rebuilt
    // With at scaled to (0, 0, 1), the part of up along it is dropped, which leaves (0, 1, 0);
    // right is up cross at, (1, 0, 0).
    SetMatrixFromAtAndUp(&matrix, &at, &up);
    ExpectNear(matrix.at, RwV3d{0, 0, 1}, 1e-3f, "at");
    ExpectNear(matrix.up, RwV3d{0, 1, 0}, 1e-3f, "up");
    ExpectNear(matrix.right, RwV3d{1, 0, 0}, 1e-3f, "right");
    ExpectNear(matrix.pos, RwV3d{7, 8, 9}, 0.0f, "position");
    EXPECT_TRUE(IsMatrixOrthonormal(&matrix));
    matrix.right.x = 1.5f;
    EXPECT_FALSE(IsMatrixOrthonormal(&matrix));
}

TEST_F(FrameHelpersTest, FrameLookingAtAPointStandsAtTheEyeWithWorldUpKept)
{
    RwFrame *const frame = RwFrameCreate();
    ASSERT_NE(frame, nullptr);
    FrameLookAt(frame, RwV3d{0, 7, -20}, RwV3d{0, 7, 2});
    const RwMatrix *const matrix = RwFrameGetMatrix(frame);
    ExpectNear(matrix->pos, RwV3d{0, 7, -20}, 0.0f, "position");
    ExpectNear(matrix->at, RwV3d{0, 0, 1}, 1e-5f, "at");
    ExpectNear(matrix->up, RwV3d{0, 1, 0}, 1e-5f, "up");
    ExpectNear(matrix->right, RwV3d{1, 0, 0}, 1e-5f, "right");
    EXPECT_TRUE(IsMatrixOrthonormal(matrix));
    // RenderWare refreshes the world matrices of dirty frames, so a helper that writes the frame's
    // matrix must also mark the frame.
    EXPECT_NE(RwFrameIsDirty(frame), 0u);
    RwFrameDestroy(frame);
}

TEST_F(FrameHelpersTest, FrameMatrixInRootSpaceLeavesTheRootOut)
{
    RwFrame *const root = RwFrameCreate();
    RwFrame *const child = RwFrameCreate();
    ASSERT_TRUE(root && child);
    RwFrameAddChild(root, child);
    // The root's offset is large on purpose: if it leaked into the result, x would be 101 instead
    // of 1.
    const RwV3d rootAt = {100, 0, 0}, childAt = {1, 2, 3};
    RwFrameTranslate(root, &rootAt, rwCOMBINEREPLACE);
    RwFrameTranslate(child, &childAt, rwCOMBINEREPLACE);
    RwMatrix out;
    ASSERT_TRUE(GetFrameMatrixInRootSpace(&out, child));
    ExpectNear(out.pos, childAt, 1e-4f, "child in root space");
    EXPECT_FALSE(GetFrameMatrixInRootSpace(&out, nullptr));
    EXPECT_EQ(CountFrameObjects(child), 0);
    RwFrameRemoveChild(child);
    EXPECT_TRUE(DestroyFrame(child));
    EXPECT_TRUE(DestroyFrame(root));
}

TEST_F(FrameHelpersTest, MatrixToPhysicsTransform)
{
    RwMatrix matrix = {};
    RwMatrixSetIdentity(&matrix);
    const RwV3d axis = {0, 1, 0};
    RwMatrixRotate(&matrix, &axis, 90.0f, rwCOMBINEREPLACE);
    // rwCOMBINEREPLACE overwrites the whole matrix, position included, so the position has to be
    // set after the rotation.
    matrix.pos = RwV3d{1, 2, 3};
    PhysicsTransform transform;
    RwMatrixToHkTransform(&transform, &matrix);
    EXPECT_EQ(transform.translation[1], 2.0f);
    EXPECT_EQ(transform.translation[3], 0.0f);
    // A turn of 90 degrees about y has the quaternion parts sin 45 and cos 45. Taking absolute
    // values leaves the signs open, since q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(transform.rotation.imag.y), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(std::fabs(transform.rotation.real), std::sqrt(0.5f), 1e-4f);
}

// A physics world of one infinite plane: a sphere meets it when its centre comes within the
// radius of the plane.
class PlaneWorld : public ISphereCastWorld {
public:
    // The plane is the set of points whose dot product with the normal equals the offset. The
    // normal must have unit length, or the distances in CastSphere are scaled wrongly.
    PlaneWorld(RwV3d normal, float offset) : m_normal(normal), m_offset(offset) {}
    // Records the call first, so misses are counted too. On a miss, fraction and normal are left
    // unwritten.
    bool CastSphere(const RwV3d &start, const RwV3d &target, float radius, uint32_t filter, float &fraction,
                    RwV3d &normal) override
    {
        casts.push_back({start, target, radius, filter});
        // The gaps between the sphere's surface and the plane at both ends of the motion. For the
        // plane z = 5, radius 1 and a move from z = 0 to 10 they are 4 and -6, so the fraction is
        // 4 / 10.
        const float s0 = RwV3dDotProduct(&start, &m_normal) - m_offset - radius;
        const float s1 = RwV3dDotProduct(&target, &m_normal) - m_offset - radius;
        // The tolerances let a sphere that rests on the plane, give or take rounding, move along
        // it without a new hit.
        if (s0 < -1e-4f || s1 >= -1e-5f)
            return false;  // behind the plane already, or never reaching it
        fraction = s0 <= 0.0f ? 0.0f : s0 / (s0 - s1);
        normal = m_normal;
        return true;
    }
    struct Cast {
        RwV3d start, target;
        float radius;
        uint32_t filter;
    };
    std::vector<Cast> casts;

private:
    RwV3d m_normal;
    float m_offset;
};

class SphereCastTest : public ::testing::Test {
protected:
    // The worlds are locals of the test bodies and are gone by now; a pointer left installed would
    // dangle in the next test.
    void TearDown() override { SetSphereCastWorld(nullptr); }
};

TEST_F(SphereCastTest, WithoutAWorldEveryCastMisses)
{
    const SphereCastResult result = SphereCast(RwV3d{0, 0, 0}, RwV3d{0, 0, 10}, 0.5f, 3);
    EXPECT_FALSE(result.hit);
    EXPECT_EQ(result.fraction, 1.0f);
    ExpectNear(result.position, RwV3d{0, 0, 10}, 0.0f, "target");
    ExpectNear(result.normal, RwV3d{0, 0, 0}, 0.0f, "no normal");
}

TEST_F(SphereCastTest, AHitStopsAtItsFraction)
{
    PlaneWorld wall(RwV3d{0, 0, -1}, -5.0f);  // the plane z = 5, facing back
    SetSphereCastWorld(&wall);
    const SphereCastResult result = SphereCast(RwV3d{0, 0, 0}, RwV3d{0, 0, 10}, 1.0f, 0x1234);
    ASSERT_TRUE(result.hit);
    EXPECT_FLOAT_EQ(result.fraction, 0.4f);
    ExpectNear(result.position, RwV3d{0, 0, 4}, 1e-5f, "stop");
    ExpectNear(result.normal, RwV3d{0, 0, -1}, 0.0f, "normal");
    ASSERT_EQ(wall.casts.size(), 1u);
    EXPECT_EQ(wall.casts[0].filter, 0x1234u);
}

// A wall at 45 degrees to the motion: the sphere slides along it and keeps all of its climb.
TEST_F(SphereCastTest, SlideAlongAWallKeepsTheVerticalMotion)
{
    const float h = std::sqrt(0.5f);
    PlaneWorld wall(RwV3d{-h, 0, -h}, -5.0f * h);  // x + z = 5
    SetSphereCastWorld(&wall);
    const RwV3d start = {0, 0, 0}, target = {0, 4, 8};
    RwV3d out;
    SlideSphereCast(&out, start, target, 0.0f, 4, 0);
    // Fatal, because casts[1] is read below. The second cast starts on the wall and runs parallel
    // to it, so both gaps are about zero and it misses.
    ASSERT_EQ(wall.casts.size(), 2u);  // the hit, then a miss along the wall
    // Hit at z = 5 (fraction 5/8, y 2.5); the remaining 3/8 of (0, 4, 8) turned along the
    // wall is 3/8 of (-4, 4, 4).
    const float rest = 3.0f / 8.0f;
    ExpectNear(wall.casts[1].start, RwV3d{0, 2.5f, 5}, 1e-4f, "hit");
    ExpectNear(out, RwV3d{-4 * rest, 2.5f + 4 * rest, 5 + 4 * rest}, 1e-4f, "slid");
    EXPECT_NEAR(out.y - start.y, target.y - start.y, 1e-4f);
    EXPECT_NEAR(out.x + out.z, 5.0f, 1e-4f);      // on the wall
    EXPECT_FLOAT_EQ(wall.casts[1].radius, 0.0f);  // never below zero
}

TEST_F(SphereCastTest, AFloorStopsTheSlide)
{
    PlaneWorld floor(RwV3d{0, 1, 0}, 0.0f);  // y = 0
    SetSphereCastWorld(&floor);
    RwV3d out;
    SlideSphereCast(&out, RwV3d{0, 3, 0}, RwV3d{2, -1, 0}, 1.0f, 8, 0);
    // The sphere of radius 1 meets the floor halfway; nothing is left to slide.
    ExpectNear(out, RwV3d{1, 1, 0}, 1e-5f, "stopped");
    // The gaps are 2 and -2, so the hit is at one half. The rest of the motion, (1, -2, 0), is
    // dropped with its sideways part, although eight steps were allowed.
    EXPECT_EQ(floor.casts.size(), 1u);
}

TEST_F(SphereCastTest, SlideMissReachesTheTargetAndZeroStepsStayPut)
{
    PlaneWorld far(RwV3d{0, 1, 0}, -100.0f);
    SetSphereCastWorld(&far);
    RwV3d out;
    SlideSphereCast(&out, RwV3d{0, 0, 0}, RwV3d{1, 2, 3}, 0.5f, 3, 0);
    ExpectNear(out, RwV3d{1, 2, 3}, 0.0f, "target");
    // With no steps allowed the output is still written: it becomes the start, not the target.
    SlideSphereCast(&out, RwV3d{0, 0, 0}, RwV3d{1, 2, 3}, 0.5f, 0, 0);
    ExpectNear(out, RwV3d{0, 0, 0}, 0.0f, "no step");
}

}  // namespace
