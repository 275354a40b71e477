// Splines: curves through their user points, the closed wrap, the eased path, tangents,
// control-point access and the spline chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/chunk.h"
#include "tests/engine/world/anim_fixture.h"

namespace {

using anim_test::AnimTest;
using world_test::Bytes;

class SplineTest : public AnimTest {
protected:
    static constexpr RwV3d square[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 2}};
    static RwV3d At(const RpSpline *spline, float where, RwInt32 path = rpSPLINEPATHSMOOTH)
    {
        RwV3d p = {-99, -99, -99};
        EXPECT_NE(RpSplineFindPosition(spline, path, where, &p, nullptr), nullptr);
        return p;
    }
};

void ExpectNear(const RwV3d &a, const RwV3d &b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(SplineTest, AnOpenSplinePassesThroughEachUserPoint)
{
    RpSpline *const spline = RpSplineCreate(4, rpSPLINETYPEOPENLOOPBSPLINE, square);
    ASSERT_NE(spline, nullptr);
    const float where[4] = {0.0f, 1.0f / 3, 2.0f / 3, 1.0f};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(At(spline, where[i]), square[i], 1e-4f);
    }
    RpSplineDestroy(spline);
}

TEST_F(SplineTest, ALongOpenSplinePassesNearEachUserPointThroughItsWindow)
{
    RwV3d points[14];
    for (int i = 0; i < 14; ++i) {
        points[i] = RwV3d{float(i), std::sin(float(i)), 0};
    }
    RpSpline *const spline = RpSplineCreate(14, rpSPLINETYPEOPENLOOPBSPLINE, points);
    ASSERT_NE(spline, nullptr);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(At(spline, float(i) / 13), points[i], 2e-2f);
    }
    RpSplineDestroy(spline);
}

TEST_F(SplineTest, AClosedSplineWrapsAndPassesThroughItsPoints)
{
    for (const RwInt32 count : {3, 4, 5, 10, 12}) {
        SCOPED_TRACE(count);
        RwV3d points[12];
        for (int i = 0; i < count; ++i) {
            const float a = 2 * std::acos(-1.0f) * i / count;
            points[i] = RwV3d{std::cos(a), std::sin(a), float(i % 2)};
        }
        RpSpline *const spline = RpSplineCreate(count, rpSPLINETYPECLOSEDLOOPBSPLINE, points);
        ASSERT_NE(spline, nullptr);
        EXPECT_EQ(RpSplineGetNumControlPoints(spline), count);
        ExpectNear(At(spline, 1.25f), At(spline, 0.25f), 1e-5f);
        ExpectNear(At(spline, 0.0f), At(spline, 1.0f), 1e-5f);
        for (int i = 0; i < count; ++i) {
            // Longer than ten points the solution uses a window: close, not exact.
            ExpectNear(At(spline, float(i) / count), points[i], count <= 10 ? 1e-4f : 5e-3f);
        }
        RpSplineDestroy(spline);
    }
}

TEST_F(SplineTest, AnOpenSplinesParameterIsTakenByMagnitudeAndClampedToOne)
{
    RpSpline *const spline = RpSplineCreate(4, rpSPLINETYPEOPENLOOPBSPLINE, square);
    ExpectNear(At(spline, 1.5f), square[3], 1e-4f);
    ExpectNear(At(spline, -1.0f / 3), square[1], 1e-4f);
    RpSplineDestroy(spline);
}

TEST_F(SplineTest, TheEasedPathMapsAQuarterToAnEighthAndThreeQuartersToSevenEighths)
{
    RpSpline *const spline = RpSplineCreate(4, rpSPLINETYPEOPENLOOPBSPLINE, square);
    ExpectNear(At(spline, 0.25f, rpSPLINEPATHNICEENDS), At(spline, 0.125f), 1e-6f);
    ExpectNear(At(spline, 0.75f, rpSPLINEPATHNICEENDS), At(spline, 0.875f), 1e-6f);
    RwV3d p;
    EXPECT_EQ(RpSplineFindPosition(spline, 12, 0.5f, &p, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(rwID_SPLINEPLUGIN, rpSPLINEERRORBADTYPE);
    RwMatrix m;
    EXPECT_EQ(RpSplineFindMatrix(spline, 9, 0.5f, nullptr, &m), -1.0f);
    RpSplineDestroy(spline);
}

TEST_F(SplineTest, TheTangentOfCoincidentPointsIsUp)
{
    const RwV3d same[4] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    RpSpline *const spline = RpSplineCreate(4, rpSPLINETYPEOPENLOOPBSPLINE, same);
    RwV3d p, t;
    ASSERT_NE(RpSplineFindPosition(spline, rpSPLINEPATHSMOOTH, 0.5f, &p, &t), nullptr);
    ExpectNear(t, RwV3d{0, 1, 0}, 0);
    RpSplineDestroy(spline);
}

TEST_F(SplineTest, TheMatrixLooksAlongTheCurve)
{
    const RwV3d line[4] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    RpSpline *const spline = RpSplineCreate(4, rpSPLINETYPEOPENLOOPBSPLINE, line);
    const RwV3d up = {0, 1, 0};
    RwMatrix m;
    RpSplineFindMatrix(spline, rpSPLINEPATHSMOOTH, 0.5f, &up, &m);
    ExpectNear(m.at, RwV3d{0, 0, 1}, 1e-5f);
    ExpectNear(m.up, RwV3d{0, 1, 0}, 1e-5f);
    ExpectNear(m.right, RwV3d{1, 0, 0}, 1e-5f);
    ExpectNear(m.pos, RwV3d{0, 0, 1.5f}, 1e-4f);
    RpSplineDestroy(spline);
}

TEST_F(SplineTest, TooFewOrNegativePointsAndUnknownTypesAreRefused)
{
    EXPECT_EQ(RpSplineCreate(3, rpSPLINETYPEOPENLOOPBSPLINE, square), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_EQ(RpSplineCreate(2, rpSPLINETYPECLOSEDLOOPBSPLINE, square), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_EQ(RpSplineCreate(-4, rpSPLINETYPECLOSEDLOOPBSPLINE, square), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_EQ(RpSplineCreate(4, 3, square), nullptr);
    EXPECT_ENGINE_ERROR(rwID_SPLINEPLUGIN, rpSPLINEERRORBADTYPE);
}

TEST_F(SplineTest, ControlPointsOutsideTheUserPointsAreOutOfRange)
{
    RpSpline *const spline = RpSplineCreate(4, rpSPLINETYPEOPENLOOPBSPLINE, square);
    RwV3d p;
    EXPECT_EQ(RpSplineGetControlPoint(spline, 4, &p), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    const RwV3d moved = {9, 9, 9};
    EXPECT_NE(RpSplineSetControlPoint(spline, 2, &moved), nullptr);
    ExpectNear(At(spline, 2.0f / 3), moved, 1e-3f);
    ASSERT_NE(RpSplineGetControlPoint(spline, 2, &p), nullptr);
    ExpectNear(p, moved, 0);
    RpSplineDestroy(spline);
}

TEST_F(SplineTest, TheChunkHoldsNameCountTypeAndPointsAndReadsBackTheSameCurve)
{
    RpSpline *const spline = RpSplineCreate(4, rpSPLINETYPECLOSEDLOOPBSPLINE, square);
    RpSplineSetName(spline, "rail");
    Bytes body;
    const char name[32] = "rail";
    for (char c : name) {
        body.u8(static_cast<uint8_t>(c));
    }
    body.i32(4).i32(2);
    for (const RwV3d &p : square) {
        body.f32(p.x).f32(p.y).f32(p.z);
    }
    const Bytes expected = world_test::Chunk(rwID_SPLINE, body);
    EXPECT_EQ(RpSplineStreamGetSize(spline), 40u + 48u);
    const auto written =
        engine_test::WrittenBytes([&](RwStream *s) { EXPECT_NE(RpSplineStreamWrite(spline, s), nullptr); });
    EXPECT_EQ(written, expected.v);
    RpSpline *const read = world_test::ReadBody(expected.v, RpSplineStreamRead);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(RpSplineGetName(read), "rail");
    EXPECT_EQ(read->nSplineType, rpSPLINETYPECLOSEDLOOPBSPLINE);
    EXPECT_EQ(std::memcmp(read->vPts, spline->vPts, sizeof(RwV3d) * spline->numCtrlPoints), 0);
    RpSpline *const clone = RpSplineClone(read);
    EXPECT_STREQ(RpSplineGetName(clone), "rail");
    RpSplineDestroy(clone);
    RpSplineDestroy(read);
    RpSplineDestroy(spline);
}

TEST_F(SplineTest, AChunkWithMorePointsThanItHoldsIsRefused)
{
    Bytes body;
    for (int i = 0; i < 32; ++i) {
        body.u8('n');  // no terminator either
    }
    body.i32(1000000).i32(1);
    EXPECT_EQ(world_test::ReadBody(world_test::Chunk(rwID_SPLINE, body).v, RpSplineStreamRead), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORREADSHORT);
}

}  // namespace
