// Paths: building, normals and lengths, flattening, bounding boxes, the even-odd test and the
// path chunk.
#include <cmath>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "tests/engine/toolkit2d/toolkit_fixture.h"

using namespace toolkit_test;

namespace {

// Fixture for tests that build path chains. A path is a chain of records linked by next, one
// record per sub-path, and its head stands for the whole. New creates a head and lists it for
// destruction; a path got from Rt2dPathDuplicate or ReadBack has to be pushed onto the list by the
// test itself. Points looks at one record, Records at the chain.
class PathTest : public ToolkitTest {
protected:
    void TearDown() override
    {
        // The paths go first, while what ToolkitTest set up is still in place; the base class is
        // torn down after them.
        for (Rt2dPath *path : paths) {
            Rt2dPathDestroy(path);
        }
        ToolkitTest::TearDown();
    }
    Rt2dPath *New()
    {
        Rt2dPath *const path = Rt2dPathCreate();
        paths.push_back(path);
        return path;
    }
    // Copies the points of this one record, not of the records behind it. Being a copy, the result
    // keeps its values when the path is changed afterwards, which the morphing test relies on. A
    // record without points gives an empty vector.
    static std::vector<Rt2dPathPoint> Points(const Rt2dPath *record)
    {
        RwInt32 count = 0;
        const Rt2dPathPoint *const p = Rt2dSubPathGetPoints(record, &count);
        return std::vector<Rt2dPathPoint>(p, p + count);
    }
    // Counts from the given record to the end of the chain, so passing a record in the middle
    // counts only the rest, and null gives 0.
    static int Records(const Rt2dPath *path)
    {
        int n = 0;
        for (; path; path = path->next) {
            ++n;
        }
        return n;
    }
    // Heads only: a record reached through next is not listed, since it belongs to the chain of
    // its head.
    std::vector<Rt2dPath *> paths;
};

TEST_F(PathTest, RectangleHasFivePointsMiterCornersAndLengthSix)
{
    Rt2dPath *const path = New();
    ASSERT_NE(Rt2dPathRect(path, 0, 0, 2, 1), nullptr);
    EXPECT_EQ(Records(path), 1);
    EXPECT_TRUE(path->closed);
    const std::vector<Rt2dPathPoint> p = Points(path);
    ASSERT_EQ(p.size(), 5u);
    const RwReal xs[] = {0, 2, 2, 0, 0};
    const RwReal ys[] = {0, 0, 1, 1, 0};
    // Lengths are running totals from the start of the sub-path: sides of 2, 1, 2 and 1 give 0, 2,
    // 3, 5 and 6.
    const RwReal lengths[] = {0, 2, 3, 5, 6};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(p[i].kind, i == 0 ? rt2dMOVETO : rt2dLINETO);
        EXPECT_FLOAT_EQ(p[i].x, xs[i]);
        EXPECT_FLOAT_EQ(p[i].y, ys[i]);
        EXPECT_NEAR(p[i].length, lengths[i], 1e-4f);
        // Every corner's normal is a miter of length sqrt(2) pointing out of the rectangle
        // (the path runs anticlockwise, so right of travel is outside).
        EXPECT_NEAR(std::hypot(p[i].nx, p[i].ny), std::sqrt(2.0f), 1e-3f) << i;
    }
    // At (0, 0) the bottom side's outward normal (0, -1) and the left side's (-1, 0) add up to the
    // miter (-1, -1), whose length is sqrt(2). The corner at (2, 1) mirrors it.
    EXPECT_NEAR(p[0].nx, -1.0f, 1e-3f);
    EXPECT_NEAR(p[0].ny, -1.0f, 1e-3f);
    EXPECT_NEAR(p[2].nx, 1.0f, 1e-3f);
    EXPECT_NEAR(p[2].ny, 1.0f, 1e-3f);
    // The fifth point lies on the first, and closing gives both the same joined normal, so the
    // outline has no seam where it starts and ends.
    EXPECT_FLOAT_EQ(p[4].nx, p[0].nx);
    EXPECT_FLOAT_EQ(p[4].ny, p[0].ny);
}

TEST_F(PathTest, SecondMovetoStartsASubPathAndTheFirstReusesTheHead)
{
    Rt2dPath *const path = New();
    Rt2dPathMoveto(path, 1, 1);
    // A new path already has one empty record, and the first moveto fills that one instead of
    // adding another.
    EXPECT_EQ(Records(path), 1);
    Rt2dPathLineto(path, 2, 1);
    Rt2dPathMoveto(path, 5, 5);
    EXPECT_EQ(Records(path), 2);
    // The head's current field names the record being built. The lineto below is called on the
    // head yet lands in the second record, so each record ends with two points.
    EXPECT_EQ(path->current, path->next);
    Rt2dPathLineto(path, 6, 5);
    EXPECT_EQ(Points(path).size(), 2u);
    EXPECT_EQ(Points(path->next).size(), 2u);
}

TEST_F(PathTest, ClosepathOnAClosedOutlineOnlyJoinsTheNormals)
{
    Rt2dPath *const path = New();
    Rt2dPathMoveto(path, 0, 0);
    Rt2dPathLineto(path, 1, 0);
    Rt2dPathLineto(path, 1, 1);
    Rt2dPathLineto(path, 0, 0);
    Rt2dPathClosepath(path);
    const std::vector<Rt2dPathPoint> p = Points(path);
    // The last lineto already came back to (0, 0), so closing adds no point: the count stays at 4
    // and the two coinciding ends share one normal.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_FLOAT_EQ(p[0].nx, p[3].nx);
    EXPECT_FLOAT_EQ(p[0].ny, p[3].ny);
}

TEST_F(PathTest, DuplicatePointsKeepAFiniteNormal)
{
    Rt2dPath *const path = New();
    Rt2dPathMoveto(path, 0, 0);
    Rt2dPathLineto(path, 1, 0);
    // The repeated point makes a segment of length zero, which has no direction; dividing by its
    // length would put NaN or infinity into the normals.
    Rt2dPathLineto(path, 1, 0);
    Rt2dPathLineto(path, 1, 1);
    for (const Rt2dPathPoint &p : Points(path)) {
        EXPECT_TRUE(std::isfinite(p.nx) && std::isfinite(p.ny));
    }
}

TEST_F(PathTest, StraightCurveFlattensToOneLineAndATightOneToAtMost128)
{
    Rt2dPath *const straight = New();
    Rt2dPathMoveto(straight, 0, 0);
    Rt2dPathCurveto(straight, 1, 0, 2, 0, 3, 0);
    // Adding a curve clears the flat flag even when the curve is straight; flattening sets it
    // again.
    EXPECT_FALSE(straight->flat);
    ASSERT_NE(Rt2dPathFlatten(straight), nullptr);
    EXPECT_TRUE(straight->flat);
    // All control points lie on the chord, so one line is enough: the moveto point and one line
    // point.
    EXPECT_EQ(Points(straight).size(), 2u);

    // The scale of 1000 makes the curve large compared with the flattening tolerance, so that the
    // limit on the number of lines ends the halving and not the tolerance.
    Rt2dDeviceSetMetric(0, 0, 1, 1);
    Rt2dCTMScale(1000.0f, 1000.0f);
    Rt2dPath *const tight = New();
    Rt2dPathMoveto(tight, 0, 0);
    Rt2dPathCurveto(tight, 0, 10, 10, 10, 10, 0);
    Rt2dPathFlatten(tight);
    // The moveto point is not a line, hence the minus one. Six levels of halving give at most 2^6
    // = 64 lines, so more than 64 shows that a seventh was used, and 128 = 2^7 is its ceiling.
    const size_t lines = Points(tight).size() - 1;
    EXPECT_GT(lines, 64u);
    EXPECT_LE(lines, 128u);
}

TEST_F(PathTest, BezierSplitGivesTheDeCasteljauHalves)
{
    const RwV2d curve[4] = {{0, 0}, {0, 8}, {8, 8}, {8, 0}};
    RwV2d first[4], second[4];
    Rt2dBezierSplit(curve, first, second);
    // The sides' midpoints are (0, 4), (4, 8) and (8, 4), the midpoints of those are (2, 6) and
    // (6, 6), and the midpoint of these is (4, 6), where both halves meet. Each value is a small
    // whole number, so the comparison can be exact.
    const RwV2d expectedFirst[4] = {{0, 0}, {0, 4}, {2, 6}, {4, 6}};
    const RwV2d expectedSecond[4] = {{4, 6}, {6, 6}, {8, 4}, {8, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i].x, expectedFirst[i].x) << i;
        EXPECT_EQ(first[i].y, expectedFirst[i].y) << i;
        EXPECT_EQ(second[i].x, expectedSecond[i].x) << i;
        EXPECT_EQ(second[i].y, expectedSecond[i].y) << i;
    }
}

// Each level of depth may halve the curve once more: a curve far from its chord becomes
// 2^depth lines, ending on its last control point.
TEST_F(PathTest, FlattenCurveHalvesAtMostDepthTimes)
{
    const RwV2d curve[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    for (const RwInt32 depth : {0, 1, 3, 7}) {
        Rt2dPath *const out = New();
        Rt2dPathMoveto(out, 0, 0);
        // The tolerance is so small that depth alone stops the halving: depth 0 gives one line, 3
        // gives 8 and 7 gives 128. The curve's start is not added by the call, so the moveto has
        // to supply it.
        ASSERT_EQ(Rt2dPathFlattenCurve(out, curve, depth, 1e-6f), out);
        const std::vector<Rt2dPathPoint> points = Points(out);
        const size_t expected = size_t{1} << depth;
        EXPECT_EQ(points.size() - 1, expected) << depth;
        EXPECT_EQ(points.back().x, 100.0f);
        EXPECT_EQ(points.back().y, 0.0f);
    }
    // Within the tolerance of its chord, the curve is one line.
    Rt2dPath *const straight = New();
    Rt2dPathMoveto(straight, 0, 0);
    // The inner control points are only 0.01 off the chord, well inside the tolerance of 0.25, so
    // none of the seven allowed halvings is used.
    const RwV2d flat[4] = {{0, 0}, {1, 0.01f}, {2, -0.01f}, {3, 0}};
    Rt2dPathFlattenCurve(straight, flat, 7, 0.25f);
    EXPECT_EQ(Points(straight).size(), 2u);
}

TEST_F(PathTest, FlatteningBoundsTheOval)
{
    Rt2dDeviceSetMetric(0, 0, 640, 480);
    Rt2dPath *const path = New();
    Rt2dPathOval(path, 10, 20, 100, 50);
    Rt2dBBox box;
    Rt2dPathGetBBox(path, &box);
    EXPECT_NEAR(box.x, 10.0f, 0.01f);
    EXPECT_NEAR(box.y, 20.0f, 0.01f);
    // Twice the tolerance of the position, because the left and right edges may each be off by
    // 0.01.
    EXPECT_NEAR(box.w, 100.0f, 0.02f);
    EXPECT_NEAR(box.h, 50.0f, 0.02f);
    // Every flattened point lies within half a pixel of the ellipse.
    Rt2dPathFlatten(path);
    for (const Rt2dPathPoint &p : Points(path)) {
        // The oval is given by its box, so its centre is (10 + 100/2, 20 + 50/2) = (60, 45) and
        // its radii are 50 and 25. Divided by the radii, a point on the ellipse has distance 1
        // from the centre; the tolerance 0.5/25 is half a unit along the shorter radius.
        const RwReal u = (p.x - 60.0f) / 50.0f;
        const RwReal v = (p.y - 45.0f) / 25.0f;
        EXPECT_NEAR(std::sqrt(u * u + v * v), 1.0f, 0.5f / 25.0f) << p.x << " " << p.y;
    }
}

TEST_F(PathTest, RoundRectWithoutRadiusIsARectangle)
{
    Rt2dPath *const path = New();
    Rt2dPathRoundRect(path, 0, 0, 4, 2, 0);
    // With radius 0 no corner curves are added: the five points are those of a plain rectangle and
    // the path stays flat.
    EXPECT_EQ(Points(path).size(), 5u);
    EXPECT_TRUE(path->flat);
    Rt2dPath *const round = New();
    Rt2dPathRoundRect(round, 0, 0, 4, 2, 1);
    EXPECT_FALSE(round->flat);
    Rt2dBBox box;
    Rt2dPathGetBBox(round, &box);
    // Rounding cuts the corners but the sides still touch the box, so its size remains 4 by 2.
    EXPECT_NEAR(box.w, 4.0f, 1e-3f);
    EXPECT_NEAR(box.h, 2.0f, 1e-3f);
}

TEST_F(PathTest, EvenOddCountsAPointOnAHorizontalEdgeAsNotCrossing)
{
    Rt2dPath *const path = New();
    Rt2dPathRect(path, 0, 0, 2, 2);
    struct Case {
        RwV2d point;
        bool inside;
    };
    // A vertical edge counts when min(ya, yb) < py <= max(ya, yb); here both run from y = 0 to 2.
    // At (1, 2) the test 0 < 2 <= 2 holds and one edge lies to either side of the point, so the
    // count is odd. At (1, 0) the test 0 < 0 fails and nothing is counted.
    const Case cases[] = {
        {{1, 1}, true},   {{3, 1}, false},
        {{-1, 1}, false}, {{1, 2}, true},  // on the top edge: the vertical edges count it
        {{1, 0}, false},                   // on the bottom edge: min(ya, yb) < py fails for the vertical edges
        {{1, -1}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Rt2dSubPathIsInside(path, &c.point) != 0, c.inside) << c.point.x << "," << c.point.y;
    }
}

TEST_F(PathTest, CopyAndUnlockKeepEveryRecord)
{
    Rt2dPath *const source = New();
    Rt2dPathRect(source, 0, 0, 1, 1);
    Rt2dPathRect(source, 2, 2, 1, 1);
    Rt2dPath *const copy = Rt2dPathDuplicate(source);
    paths.push_back(copy);
    ASSERT_NE(copy, nullptr);
    // The source is still locked from being built, but its duplicate comes back unlocked and has
    // to be locked before it can be changed.
    EXPECT_FALSE(Rt2dPathIsLocked(copy));
    EXPECT_EQ(Records(copy), 2);
    EXPECT_EQ(Points(copy->next).size(), 5u);
    EXPECT_EQ(Rt2dPathMoveto(copy, 0, 0), nullptr);  // building needs a locked path
    Rt2dPathLock(copy);
    EXPECT_NE(Rt2dPathEmpty(copy), nullptr);
    // Emptying drops the further records and keeps the head, now without points, so the caller's
    // pointer stays valid.
    EXPECT_EQ(Records(copy), 1);
    EXPECT_EQ(Points(copy).size(), 0u);
}

TEST_F(PathTest, AFullReversalOrAOnePointClosepathKeepsFiniteNormals)
{
    // Straight back along the line just drawn: the incoming and outgoing normals cancel, and the
    // turning point takes the outgoing one.
    Rt2dPath *const back = New();
    Rt2dPathMoveto(back, 0, 0);
    Rt2dPathLineto(back, 1, 0);
    Rt2dPathLineto(back, 0, 0);
    const std::vector<Rt2dPathPoint> p = Points(back);
    ASSERT_EQ(p.size(), 3u);
    // The way out runs along (1, 0) with normal (0, -1), the way back along (-1, 0) with normal
    // (0, 1). Their sum is zero and cannot be normalised, so the result has to be the outgoing
    // one.
    EXPECT_FLOAT_EQ(p[1].nx, 0.0f);
    EXPECT_FLOAT_EQ(p[1].ny, 1.0f);
    // A sub-path of one point closed: both normals are zero.
    Rt2dPath *const dot = New();
    Rt2dPathMoveto(dot, 2, 2);
    Rt2dPathClosepath(dot);
    for (const Rt2dPath *path : {back, dot}) {
        for (const Rt2dPathPoint &q : Points(path)) {
            EXPECT_TRUE(std::isfinite(q.nx) && std::isfinite(q.ny)) << q.x << "," << q.y;
        }
    }
}

TEST_F(PathTest, SubPathsMadeByMovetoOrAppendedByACopyStartWithNoInset)
{
    Rt2dPath *const path = New();
    Rt2dPathRect(path, 0, 0, 1, 1);
    // The inset is set while the path has one record. The moveto after it adds a second, which
    // must not inherit the 0.5.
    Rt2dPathInset(path, 0.5f);
    Rt2dPathMoveto(path, 3, 3);
    ASSERT_EQ(Records(path), 2);
    EXPECT_FLOAT_EQ(path->inset, 0.5f);
    EXPECT_FLOAT_EQ(path->next->inset, 0.0f);

    Rt2dPath *const source = New();
    Rt2dPathRect(source, 0, 0, 1, 1);
    Rt2dPathRect(source, 2, 0, 1, 1);
    Rt2dPath *const copy = New();
    Rt2dPathInset(copy, 0.25f);
    // The destination has one record and the source two, so the copy fills the existing head and
    // appends one record.
    ASSERT_EQ(Rt2dPathCopy(copy, source), copy);
    ASSERT_EQ(Records(copy), 2);
    EXPECT_FLOAT_EQ(copy->inset, 0.25f);  // the destination's own stays
    EXPECT_FLOAT_EQ(copy->next->inset, 0.0f);
}

TEST_F(PathTest, APathCopiedIntoItselfIsEmptiedAndRecordsOfOneChainAreNotCopiedIntoEachOther)
{
    Rt2dPath *const path = New();
    Rt2dPathRect(path, 0, 0, 1, 1);
    Rt2dPathRect(path, 2, 0, 1, 1);
    // The destination is emptied before the source is read. When both are the same path nothing is
    // left to copy, yet the call succeeds and returns the path.
    EXPECT_EQ(Rt2dPathCopy(path, path), path);
    EXPECT_EQ(Records(path), 1);
    EXPECT_EQ(Points(path).size(), 0u);
    EXPECT_FALSE(path->closed);

    // The destination's emptying would free a source behind it, or append to the chain a source
    // before it is walking: refused, both left as they were.
    Rt2dPath *const chain = New();
    Rt2dPathRect(chain, 0, 0, 1, 1);
    Rt2dPathRect(chain, 2, 0, 1, 1);
    Rt2dPathRect(chain, 4, 0, 1, 1);
    EXPECT_EQ(Rt2dPathCopy(chain, chain->next), nullptr);
    EXPECT_EQ(Rt2dPathCopy(chain->next, chain), nullptr);
    ASSERT_EQ(Records(chain), 3);
    for (const Rt2dPath *record = chain; record; record = record->next) {
        EXPECT_EQ(Points(record).size(), 5u);
    }
}

TEST_F(PathTest, ACopyKeepsEachSubPathsFlagsAndBuildsOnItsLastSubPath)
{
    Rt2dPath *const source = New();
    Rt2dPathMoveto(source, 0, 0);
    Rt2dPathLineto(source, 1, 0);  // open and flat
    Rt2dPathRect(source, 2, 0, 1, 1);  // closed
    Rt2dPathMoveto(source, 5, 0);
    // The flags differ from one sub-path to the next, so a copy that gave the whole chain the
    // head's flags, or the last record's, would fail below.
    Rt2dPathCurveto(source, 6, 1, 7, 1, 8, 0);  // open, curved
    Rt2dPath *const copy = New();
    ASSERT_EQ(Rt2dPathCopy(copy, source), copy);
    ASSERT_EQ(Records(copy), 3);
    const Rt2dPath *const closed = copy->next;
    const Rt2dPath *const curved = closed->next;
    EXPECT_FALSE(copy->closed);
    EXPECT_TRUE(copy->flat);
    EXPECT_TRUE(closed->closed);
    EXPECT_TRUE(closed->flat);
    EXPECT_FALSE(curved->closed);
    EXPECT_FALSE(curved->flat);
    // Building goes on where the source left off: on the curve's sub-path.
    ASSERT_NE(Rt2dPathLineto(copy, 9, 0), nullptr);
    // The new point must not land on the head, which keeps its two points. The curve's record had
    // a moveto and three curve points, and the lineto makes five.
    EXPECT_EQ(Points(copy).size(), 2u);
    EXPECT_EQ(Points(curved).size(), 5u);
}

TEST_F(PathTest, RemoveSinglePointsDropsOnePointSubPaths)
{
    Rt2dPath *const path = New();
    Rt2dPathMoveto(path, 0, 0);
    Rt2dPathLineto(path, 1, 0);
    // This moveto is followed by nothing, so its record holds a single point and is the one
    // removed; the first record has two points and stays.
    Rt2dPathMoveto(path, 0.6f, 0);
    Rt2dPathRemoveSinglePoints(path);
    EXPECT_EQ(Records(path), 1);
}

// The chunk.

std::vector<RwUInt8> Written(Rt2dPath *path)
{
    // ASSERT_NE returns from the enclosing function without a value, so it can stand in this void
    // lambda but not directly in Written, which returns a vector.
    return engine_test::WrittenBytes([&](RwStream *s) { ASSERT_NE(Rt2dPathStreamWrite(path, s), nullptr); });
}

// Reads a path from bytes that begin with its chunk header. The result is null when the read is
// refused; otherwise the caller owns it and pushes it onto the fixture's list.
Rt2dPath *ReadBack(const std::vector<RwUInt8> &bytes, bool skipHeader = true)
{
    // RwMemory takes a non-const pointer; the stream is opened for reading only, so the caller's
    // bytes are not written to.
    RwMemory memory = {const_cast<RwUInt8 *>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (skipHeader) {
        // Past the header without checking its length: the body is what is under test.
        RwStreamSkip(stream, 12);
    }
    Rt2dPath *const path = Rt2dPathStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return path;
}

TEST_F(PathTest, ChunkRoundTripKeepsEverySubPath)
{
    Rt2dPath *const path = New();
    Rt2dPathRect(path, 0, 0, 2, 1);
    Rt2dPathMoveto(path, 5, 5);
    Rt2dPathCurveto(path, 6, 6, 7, 6, 8, 5);
    // Set after the second sub-path was begun, so that sub-path's record carries the 0.25 looked
    // for after reading.
    Rt2dPathInset(path, 0.25f);
    const std::vector<RwUInt8> bytes = Written(path);
    // Each record counts 28 bytes (its header included) and 24 per point.
    EXPECT_EQ(Rt2dPathStreamGetSize(path), 28u + 24u * 5 + 28u + 24u * 4);
    // Each record is a 12-byte header, 16 bytes of fields and 24 bytes per point: 148 bytes for
    // the rectangle and 124 for the curve, 272 together. The first header's length is therefore
    // 260 and covers the second record, header included.
    EXPECT_EQ(bytes.size(), 12u + 16u + 24u * 5 + 12u + 16u + 24u * 4);
    // The header's length field holds what follows the header, so the chunk can be found (and
    // skipped) at the end of a stream.
    EXPECT_EQ(rwRecordGetUInt32(bytes.data() + 4), Rt2dPathStreamGetSize(path) - 12);
    Rt2dPath *const read = ReadBack(bytes);
    paths.push_back(read);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(Rt2dPathIsLocked(read));
    ASSERT_EQ(Records(read), 2);
    EXPECT_TRUE(read->closed);
    EXPECT_FALSE(read->next->flat);
    EXPECT_FLOAT_EQ(read->next->inset, 0.25f);
    // In a chain that was read, current names the head in every record, unlike in a built one,
    // where it names the last sub-path.
    EXPECT_EQ(read->next->current, read);
    const std::vector<Rt2dPathPoint> a = Points(path->next), b = Points(read->next);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].ny, b[i].ny);
        EXPECT_EQ(a[i].length, b[i].length);
    }
}

TEST_F(PathTest, OldVersionStreamGivesAnEmptyPathAndLeavesTheBodyUnread)
{
    Rt2dPath *const path = New();
    Rt2dPathRect(path, 0, 0, 2, 1);
    std::vector<RwUInt8> bytes = Written(path);
    rwRecordPutUInt32(bytes.data() + 12, 2);  // the body's version
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwUInt32 length = 0;
    ASSERT_TRUE(RwStreamFindChunk(stream, rt2dID_PATH, &length, nullptr));
    Rt2dPath *const read = Rt2dPathStreamRead(stream);
    paths.push_back(read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Points(read).size(), 0u);
    // The 16 bytes of fields have been read, the version among them, but the five points of 24
    // bytes have not. An old version is thus no failure: the caller gets a path without points and
    // a stream standing before them.
    EXPECT_EQ(RwStreamBytesRemaining(stream), 24u * 5);
    RwStreamClose(stream, nullptr);
}

TEST_F(PathTest, HostileChunksAreRefused)
{
    Rt2dPath *const path = New();
    Rt2dPathRect(path, 0, 0, 2, 1);
    Rt2dPathRect(path, 3, 0, 2, 1);
    const std::vector<RwUInt8> good = Written(path);
    struct Case {
        const char *what;
        size_t offset;
        RwUInt32 value;
        size_t cut;  // bytes kept (0: all)
    };
    // Offset 16 is the point count (12 bytes of header, then the version) and offset 20 the flags,
    // whose bit 2 announces a further sub-path. The two cuts write the true count of 5, so only
    // the cut is wrong: 100 bytes hold 28 + 3 * 24, three whole points, and 20 bytes end within
    // the fields. The last case keeps 12 + 16 + 120 = 148 bytes, exactly the first record.
    const Case cases[] = {
        {"a point count beyond the stream", 16, 1000000, 0},
        {"a negative point count", 16, 0x80000000u, 0},
        {"a cut inside the points", 16, 5, 100},
        {"a cut inside the header", 16, 5, 20},
        {"a further sub-path announced but missing", 20, 1 | 4, 12 + 16 + 120},
    };
    for (const Case &c : cases) {
        std::vector<RwUInt8> bytes = good;
        rwRecordPutUInt32(bytes.data() + c.offset, c.value);
        if (c.cut) {
            bytes.resize(c.cut);
        }
        Rt2dPath *const read = ReadBack(bytes);
        EXPECT_EQ(read, nullptr) << c.what;
        // A path returned against expectation is still handed to the fixture, so a failing case
        // does not leak it.
        if (read) {
            paths.push_back(read);
        }
        EXPECT_STRNE(Rt2dGetLastError(), "") << c.what;
    }
}

TEST_F(PathTest, AMovetoOnAReadPathKeepsEverySubPathItRead)
{
    Rt2dPath *const path = New();
    Rt2dPathRect(path, 0, 0, 1, 1);
    Rt2dPathRect(path, 2, 0, 1, 1);
    Rt2dPathRect(path, 4, 0, 1, 1);
    Rt2dPath *const read = ReadBack(Written(path));
    ASSERT_NE(read, nullptr);
    paths.push_back(read);
    // Every record read names the head as current: the new sub-path goes in behind the head,
    // and the two read after it stay in the chain.
    ASSERT_NE(Rt2dPathLock(read), nullptr);
    ASSERT_NE(Rt2dPathMoveto(read, 9, 9), nullptr);
    // The order is now the rectangle at 0, the new sub-path at (9, 9), then the rectangles at 2
    // and 4.
    ASSERT_EQ(Records(read), 4);
    EXPECT_EQ(Points(read->next).size(), 1u);
    EXPECT_FLOAT_EQ(Points(read->next->next)[0].x, 2.0f);
    EXPECT_FLOAT_EQ(Points(read->next->next->next)[0].x, 4.0f);
}

// A curve point is the first of three after the point it starts from; a chunk whose curve
// points lack those neighbours is flattened with them taken as line points.
TEST_F(PathTest, CurvePointsWithoutTheirNeighboursFlattenAsLinePoints)
{
    struct Case {
        const char *what;
        int curvePoint;  // of the five of a rectangle from (10, 10) to (12, 11)
    } cases[] = {
        {"the last point", 4},
        {"the point before the last", 3},
        {"the first point", 0},
    };
    for (const Case &c : cases) {
        Rt2dPath *const path = New();
        // The rectangle lies away from the origin, so a zero or stray coordinate taken for a
        // missing neighbour would show in the box.
        Rt2dPathRect(path, 10, 10, 2, 1);
        std::vector<RwUInt8> bytes = Written(path);
        // Not flat (the flags' bit 1 clear), with the one point made a curve point.
        rwRecordPutUInt32(bytes.data() + 12 + 8, 1);
        // Each point starts with its kind, at 28 + 24 * index. As a curve point, point 4 would
        // need points 5 and 6, which do not exist, point 3 would need point 5, and point 0 has no
        // point before it to start from.
        rwRecordPutUInt32(bytes.data() + 12 + 16 + 24 * c.curvePoint, rt2dCURVETO);
        Rt2dPath *const read = ReadBack(bytes);
        ASSERT_NE(read, nullptr) << c.what;
        paths.push_back(read);
        ASSERT_FALSE(read->flat) << c.what;
        Rt2dBBox box = {};
        ASSERT_NE(Rt2dPathGetBBox(read, &box), nullptr) << c.what;
        EXPECT_FLOAT_EQ(box.x, 10.0f) << c.what;
        EXPECT_FLOAT_EQ(box.y, 10.0f) << c.what;
        EXPECT_FLOAT_EQ(box.w, 2.0f) << c.what;
        EXPECT_FLOAT_EQ(box.h, 1.0f) << c.what;
        // A path comes back from the chunk unlocked. The bounding box could be taken that way, but
        // flattening changes the path, so it is locked first.
        Rt2dPathLock(read);
        ASSERT_NE(Rt2dPathFlatten(read), nullptr) << c.what;
        const std::vector<Rt2dPathPoint> p = Points(read);
        // Five points in and five out: the changed point became one line point and was neither
        // dropped nor split into several.
        ASSERT_EQ(p.size(), 5u) << c.what;
        for (const Rt2dPathPoint &q : p) {
            EXPECT_TRUE(q.x >= 10.0f && q.x <= 12.0f && q.y >= 10.0f && q.y <= 11.0f) << c.what;
        }
    }
}

TEST_F(PathTest, MorphingBlendsOnlyThePointsAllThreePathsHold)
{
    Rt2dPath *const destination = New();
    Rt2dPathRect(destination, 100, 100, 1, 1);
    Rt2dPath *const shortFrom = New();
    Rt2dPathMoveto(shortFrom, 0, 0);
    Rt2dPathLineto(shortFrom, 2, 0);
    Rt2dPathUnlock(shortFrom);
    Rt2dPath *const to = New();
    Rt2dPathRect(to, 10, 10, 4, 4);
    Rt2dPathUnlock(to);
    // Taken before the morph as a copy, so it still holds the old values of points 2 to 4.
    const std::vector<Rt2dPathPoint> before = Points(destination);
    ASSERT_EQ(Rt2dPathMorph(destination, shortFrom, to, 0.5f), destination);
    const std::vector<Rt2dPathPoint> after = Points(destination);
    ASSERT_EQ(after.size(), 5u);
    // The shorter source has two points, so only two are blended: halfway from 0 to 10 is 5, and
    // halfway from 2 to 14 is 8. The rest of the destination keeps its positions and lengths.
    EXPECT_FLOAT_EQ(after[0].x, 5.0f);
    EXPECT_FLOAT_EQ(after[1].x, 8.0f);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(after[i].x, before[i].x) << i;
        EXPECT_EQ(after[i].y, before[i].y) << i;
        EXPECT_EQ(after[i].length, before[i].length) << i;
    }
}

}  // namespace
