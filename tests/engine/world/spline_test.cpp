// Splines: curves through their user points, the closed wrap, the eased path, tangents,
// control-point access and the spline chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "tests/engine/world/anim_fixture.h"
#include "tests/support/scratch_drive.h"

#include <fstream>
#include <iterator>
#include <vector>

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

// 6 A^-1 for an m x m matrix A, by Gauss-Jordan elimination in double precision.
using Matrix = std::vector<std::vector<double>>;
Matrix SixTimesInverse(Matrix a)
{
    const size_t m = a.size();
    Matrix inverse(m, std::vector<double>(m, 0.0));
    for (size_t i = 0; i < m; ++i)
        inverse[i][i] = 6.0;
    for (size_t c = 0; c < m; ++c) {
        const double pivot = a[c][c];
        for (size_t k = 0; k < m; ++k) {
            a[c][k] /= pivot;
            inverse[c][k] /= pivot;
        }
        for (size_t r = 0; r < m; ++r) {
            if (r == c)
                continue;
            const double factor = a[r][c];
            for (size_t k = 0; k < m; ++k) {
                a[r][k] -= factor * a[c][k];
                inverse[r][k] -= factor * inverse[c][k];
            }
        }
    }
    return inverse;
}

struct Point3 {
    double x = 0, y = 0, z = 0;
};

Point3 Weighted(const std::vector<std::pair<double, RwV3d>> &terms)
{
    Point3 sum;
    for (const auto &[w, p] : terms) {
        sum.x += w * p.x;
        sum.y += w * p.y;
        sum.z += w * p.z;
    }
    return sum;
}

// Where the curve stands at user point i's knot: (C[i] + 4 C[i + 1] + C[i + 2]) / 6.
RwV3d AtKnot(const std::vector<Point3> &c, size_t i)
{
    const Point3 &a = c[i], &b = c[i + 1], &d = c[i + 2];
    return RwV3d{float((a.x + 4 * b.x + d.x) / 6), float((a.y + 4 * b.y + d.y) / 6), float((a.z + 4 * b.z + d.z) / 6)};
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
    // Each control point comes from the ten user points of its window, weighted by a row of
    // 6 A^-1 for the ten-point system: the first five rows at the start, the middle row (5)
    // along the run, the last rows at the end. The curve then stands at each knot where those
    // control points put it, closely.
    constexpr size_t n = 14, m = 10;
    Matrix a(m, std::vector<double>(m, 0.0));
    for (size_t i = 0; i < m; ++i) {
        a[i][i] = 4;
        if (i > 0)
            a[i][i - 1] = 1;
        if (i + 1 < m)
            a[i][i + 1] = 1;
    }
    a[0][1] = 2;
    a[m - 1][m - 2] = 2;
    const Matrix six = SixTimesInverse(a);
    std::vector<Point3> c(n + 2);
    for (size_t i = 0; i < n; ++i) {
        const size_t row = i < m / 2 ? i : i < n - m / 2 ? m / 2 : i + m - n;
        const size_t first = i < m / 2 ? 0 : i < n - m / 2 ? i - m / 2 : n - m;
        std::vector<std::pair<double, RwV3d>> terms;
        for (size_t j = 0; j < m; ++j)
            terms.emplace_back(six[row][j], points[first + j]);
        c[i + 1] = Weighted(terms);
    }
    c[0] = c[2];
    c[n + 1] = c[n - 1];
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(At(spline, float(i) / 13), AtKnot(c, i), 1e-4f);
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
        if (count > 10) {
            // The window: ten weights about each point, a row of 6 A^-1 for the cyclic ten-point
            // system, four behind the point and five ahead; the curve stands at each knot where
            // those control points put it, closely.
            constexpr int m = 10;
            Matrix a(m, std::vector<double>(m, 0.0));
            for (int i = 0; i < m; ++i) {
                a[i][i] = 4;
                a[i][(i + 1) % m] = 1;
                a[i][(i + m - 1) % m] = 1;
            }
            const Matrix six = SixTimesInverse(a);
            std::vector<Point3> d(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                std::vector<std::pair<double, RwV3d>> terms;
                for (int k = -4; k <= 5; ++k)
                    terms.emplace_back(six[0][size_t((k + m) % m)], points[(i + k + count) % count]);
                d[size_t(i)] = Weighted(terms);
            }
            std::vector<Point3> c(size_t(count) + 2);
            for (int i = 0; i < count + 2; ++i)
                c[size_t(i)] = d[size_t((i - 1 + count) % count)];
            for (int i = 0; i < count; ++i) {
                SCOPED_TRACE(i);
                ExpectNear(At(spline, float(i) / count), AtKnot(c, size_t(i)), 1e-4f);
            }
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

bool Finite(const RwV3d &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Any parameter gives a point of the curve. One that is NaN or infinite is taken as 0, the
// start; a huge finite one is clamped to the end of an open spline and wraps to the start of a
// closed one (a float that large has no fractional part). The rows name the user point each
// parameter lands on; every row lands where the eased path leaves the parameter as it is (0,
// one half, 1), so both paths give the same point.
TEST_F(SplineTest, EveryParameterNonFiniteAndHugeOnesAmongThemGivesAFinitePointOnTheCurve)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float largest = std::numeric_limits<float>::max();
    const struct {
        const char *name;
        float where;
        int openKnot;    // of five user points, at 0, 1/4, ..., 1
        int closedKnot;  // of four, at 0, 1/4, 1/2, 3/4 (and 1 back at the first)
    } cases[] = {
        {"+inf", inf, 0, 0},
        {"-inf", -inf, 0, 0},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {"-NaN", -std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {"1e30", 1e30f, 4, 0},
        {"-1e30", -1e30f, 4, 0},
        {"the largest float", largest, 4, 0},
        {"minus the largest float", -largest, 4, 0},
        {"0", 0.0f, 0, 0},
        {"a half", 0.5f, 2, 2},
        {"minus a half", -0.5f, 2, 2},
        {"1", 1.0f, 4, 0},
        {"1.5", 1.5f, 4, 2},
        {"7.5", 7.5f, 4, 2},
    };
    const RwV3d open[5] = {{0, 0, 0}, {4, 0, 1}, {4, 4, 0}, {0, 4, 2}, {-2, 6, 1}};
    const RwV3d closed[4] = {{3, 0, 0}, {0, 3, 1}, {-3, 0, 0}, {0, -3, -1}};
    RpSpline *const openSpline = RpSplineCreate(5, rpSPLINETYPEOPENLOOPBSPLINE, open);
    RpSpline *const closedSpline = RpSplineCreate(4, rpSPLINETYPECLOSEDLOOPBSPLINE, closed);
    ASSERT_NE(openSpline, nullptr);
    ASSERT_NE(closedSpline, nullptr);
    const RwV3d up = {0, 0, 1};
    for (const auto &c : cases) {
        for (const bool isOpen : {true, false}) {
            for (const RwInt32 path : {rpSPLINEPATHSMOOTH, rpSPLINEPATHNICEENDS}) {
                SCOPED_TRACE(std::string(c.name) + (isOpen ? ", open" : ", closed") +
                             (path == rpSPLINEPATHSMOOTH ? ", as given" : ", eased"));
                const RpSpline *const spline = isOpen ? openSpline : closedSpline;
                const RwV3d &knot = isOpen ? open[c.openKnot] : closed[c.closedKnot];
                RwV3d position = {-99, -99, -99};
                RwV3d tangent = {-99, -99, -99};
                ASSERT_NE(RpSplineFindPosition(spline, path, c.where, &position, &tangent), nullptr);
                ExpectNear(position, knot, 1e-4f);
                ASSERT_TRUE(Finite(tangent));
                EXPECT_NEAR(RwV3dDotProduct(&tangent, &tangent), 1.0f, 1e-5f);
                for (const RwV3d *given : {&up, static_cast<const RwV3d *>(nullptr)}) {
                    RwMatrix m = {};
                    const RwReal length = RpSplineFindMatrix(spline, path, c.where, given, &m);
                    EXPECT_TRUE(std::isfinite(length) && length >= 0.0f) << length;
                    ExpectNear(m.pos, knot, 1e-4f);
                    // Unit rows, up to the table square root of the engine's normalising.
                    for (const RwV3d *row : {&m.right, &m.up, &m.at}) {
                        ASSERT_TRUE(Finite(*row));
                        EXPECT_NEAR(RwV3dDotProduct(row, row), 1.0f, 1e-3f);
                    }
                }
            }
        }
    }
    RpSplineDestroy(openSpline);
    RpSplineDestroy(closedSpline);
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

// A spline goes to a file and comes back from it through the engine's file streams: the file holds
// the one spline chunk, and the spline read from it has the name, type and points written.
// A file without a spline chunk, or one that is missing, gives no spline.
TEST_F(SplineTest, ASplineWrittenToAFileReadsBackTheSame)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    RpSpline *const spline = RpSplineCreate(4, rpSPLINETYPECLOSEDLOOPBSPLINE, square);
    RpSplineSetName(spline, "loop");
    EXPECT_EQ(RpSplineWrite(spline, "T:\\loop.spl"), spline);
    std::ifstream file(drive / "loop.spl", std::ios::binary);
    const std::vector<RwUInt8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto streamed =
        engine_test::WrittenBytes([&](RwStream *s) { EXPECT_NE(RpSplineStreamWrite(spline, s), nullptr); });
    EXPECT_EQ(bytes, streamed);

    RpSpline *const read = RpSplineRead("T:\\loop.spl");
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(RpSplineGetName(read), "loop");
    EXPECT_EQ(read->nSplineType, rpSPLINETYPECLOSEDLOOPBSPLINE);
    ASSERT_EQ(RpSplineGetNumControlPoints(read), 4);
    for (RwInt32 i = 0; i < 4; ++i) {
        RwV3d p = {};
        ASSERT_NE(RpSplineGetControlPoint(read, i, &p), nullptr);
        ExpectNear(p, square[i], 0);
    }
    ExpectNear(At(read, 0.3f), At(spline, 0.3f), 0);
    RpSplineDestroy(read);
    RpSplineDestroy(spline);

    std::ofstream(drive / "empty.spl", std::ios::binary) << "not a chunk";
    EXPECT_EQ(RpSplineRead("T:\\empty.spl"), nullptr);
    EXPECT_EQ(RpSplineRead("T:\\missing.spl"), nullptr);
}

// A spline file read by name that gives no spline is named once on the standard error with the
// reason: no spline chunk, a spline cut short, or one its reader refuses.
TEST_F(SplineTest, ASplineFileThatGivesNoSplineIsNamedWithTheReason)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    const auto chunk = [](RwInt32 count, RwInt32 type) {
        Bytes body;
        for (int i = 0; i < 32; ++i) {
            body.u8(0);
        }
        body.i32(count).i32(type);
        for (RwInt32 i = 0; i < count; ++i) {
            body.f32(square[i % 4].x).f32(square[i % 4].y).f32(square[i % 4].z);
        }
        const Bytes bytes = world_test::Chunk(rwID_SPLINE, body);
        return std::string(bytes.v.begin(), bytes.v.end());
    };
    const std::string whole = chunk(4, rpSPLINETYPEOPENLOOPBSPLINE);
    const struct {
        const char *file;
        std::string bytes;
        std::string reason;  // empty: the spline is read
    } cases[] = {
        {"path.spl", whole, ""},
        {"noise.spl", "not a chunk", "holds no spline (chunk 12)"},
        {"cut.spl", whole.substr(0, 60), "cut short: its spline holds 88 bytes, 48 of them there"},
        {"kind.spl", chunk(4, 3), "its spline cannot be read"},
    };
    for (const auto &c : cases) {
        RpSpline *const spline = drive.ReadOrExpectNamed(
            c.file, c.bytes, c.reason, [&] { return RpSplineRead((std::string("T:\\") + c.file).c_str()); });
        if (spline) {
            EXPECT_EQ(RpSplineGetNumControlPoints(spline), 4);
            RpSplineDestroy(spline);
        }
        engine_test::TakeError();
    }
}

}  // namespace
