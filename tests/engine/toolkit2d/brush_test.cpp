// Brushes, fills and strokes, seen through the recording immediate-mode pipelines.
#include <cmath>
#include <vector>

#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "tests/engine/toolkit2d/toolkit_fixture.h"

using namespace toolkit_test;

namespace {

// Starts each test with a new brush and an empty path. Draws pile up in Batches(), so a test that
// looks at a second draw clears it first.
class BrushTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        brush = Rt2dBrushCreate();
        path = Rt2dPathCreate();
        ASSERT_NE(brush, nullptr);
        ASSERT_NE(path, nullptr);
    }
    void TearDown() override
    {
        Rt2dPathDestroy(path);
        Rt2dBrushDestroy(brush);
        ToolkitTest::TearDown();
    }
    // Packs the channels with alpha in the top byte, so opaque red is 0xFFFF0000. Each value is
    // widened before its shift, because a byte promotes to signed int and an alpha of 128 or more
    // would reach the sign bit.
    static RwUInt32 Argb(RwUInt8 r, RwUInt8 g, RwUInt8 b, RwUInt8 a)
    {
        return RwUInt32(a) << 24 | RwUInt32(r) << 16 | RwUInt32(g) << 8 | b;
    }
    Rt2dBrush *brush = nullptr;
    Rt2dPath *path = nullptr;
};

TEST_F(BrushTest, NewBrushFillsWhiteAndEqualCornersDoNotVary)
{
    EXPECT_EQ(brush->flags & rt2dBRUSHCOLOURVARIES, 0u);
    // Half of the default width of 1: strokes reach this far to either side of the path.
    EXPECT_FLOAT_EQ(brush->halfWidth, 0.5f);
    Rt2dPathRect(path, 0, 0, 1, 1);
    Rt2dPathFill(path, brush);
    ASSERT_EQ(Batches().size(), 1u);
    for (const RwImmediate3DVertex &v : Batches()[0].vertices) {
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
    }
    const RwRGBA grey = {10, 20, 30, 40};
    // Setting four equal corners must leave the flag clear; it depends on the colours differing,
    // not on whether any were set.
    Rt2dBrushSetRGBA(brush, &grey, &grey, &grey, &grey);
    EXPECT_EQ(brush->flags & rt2dBRUSHCOLOURVARIES, 0u);
}

TEST_F(BrushTest, ClosedRectangleFillsAsAFiveVertexStripInZigZagOrder)
{
    Rt2dPathRect(path, 0, 0, 2, 1);
    Rt2dPathFill(path, brush);
    ASSERT_EQ(Batches().size(), 1u);
    const Batch &batch = Batches()[0];
    EXPECT_EQ(batch.primType, rwPRIMTYPETRISTRIP);
    const std::vector<RwImmediate3DVertex> v = batch.Visited();
    ASSERT_EQ(v.size(), 5u);
    // P4, P0, P3, P1, P2: P4 equals P0, so the first triangle is degenerate.
    const RwReal xs[] = {0, 0, 0, 2, 2};
    // The outline is P0 (0,0), P1 (2,0), P2 (2,1), P3 (0,1) and P4 back at P0. Taking points in
    // turn from the back and the front gives the coordinates in these two tables.
    const RwReal ys[] = {0, 0, 1, 0, 1};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, xs[i]) << i;
        EXPECT_FLOAT_EQ(v[i].y, ys[i]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 1.0f);
    }
    // The brush has no texture, so no texture coordinates are sent.
    EXPECT_EQ(batch.flags & rwIM3DVERTEXUV, 0u);
}

TEST_F(BrushTest, CornerColoursFollowTheBoundingBox)
{
    const RwRGBA red = {255, 0, 0, 255};
    const RwRGBA white = {255, 255, 255, 255};
    Rt2dBrushSetRGBA(brush, &red, &white, &white, &white);
    EXPECT_NE(brush->flags & rt2dBRUSHCOLOURVARIES, 0u);
    // The box lies away from the origin, so the corners are found only if colours are placed
    // relative to the path's bounds. The exact comparison below works because the box's minimum is
    // one of the path's own points.
    Rt2dPathRect(path, 10, 20, 4, 2);
    Rt2dPathFill(path, brush);
    ASSERT_EQ(Batches().size(), 1u);
    for (const RwImmediate3DVertex &v : Batches()[0].vertices) {
        const bool bottomLeft = v.x == 10.0f && v.y == 20.0f;
        EXPECT_EQ(v.color, bottomLeft ? Argb(255, 0, 0, 255) : Argb(255, 255, 255, 255)) << v.x << "," << v.y;
    }
}

TEST_F(BrushTest, OpenSubPathIsStrokedButNotFilled)
{
    Rt2dPathMoveto(path, 0, 0);
    Rt2dPathLineto(path, 1, 0);
    Rt2dPathLineto(path, 1, 1);
    // Three points without a close enclose nothing that can be filled, so no batch is sent, not
    // even an empty one.
    Rt2dPathFill(path, brush);
    EXPECT_TRUE(Batches().empty());
    Rt2dPathStroke(path, brush);
    EXPECT_EQ(Batches().size(), 1u);
}

TEST_F(BrushTest, SixHundredPointsFillInThreeJoinedBatches)
{
    // A closed convex outline of 600 points (the last equal to the first).
    const int n = 599;
    for (int i = 0; i < n; ++i) {
        const RwReal a = 2.0f * 3.14159265f * static_cast<RwReal>(i) / n;
        if (i == 0) {
            Rt2dPathMoveto(path, std::cos(a), std::sin(a));
        } else {
            Rt2dPathLineto(path, std::cos(a), std::sin(a));
        }
    }
    // Closing adds a point equal to the first: 599 + 1 = 600.
    Rt2dPathClosepath(path);
    RwInt32 count = 0;
    const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(path, &count);
    ASSERT_EQ(count, 600);
    Rt2dPathFill(path, brush);
    // At 255 vertices a batch and two repeated, two batches cover at most 255 + 253 = 508 points,
    // so 600 need a third.
    ASSERT_EQ(Batches().size(), 3u);
    // The strip continued across batches is the single strip over all points.
    std::vector<std::pair<RwReal, RwReal>> joined;
    for (size_t b = 0; b < Batches().size(); ++b) {
        const std::vector<RwImmediate3DVertex> v = Batches()[b].Visited();
        EXPECT_LE(v.size(), 255u);
        // Each later batch repeats the last two vertices of the one before.
        size_t from = 0;
        // Each triangle of a strip uses the two vertices before it, so without the repeated pair
        // there would be a gap in the fill at each join.
        if (b > 0) {
            ASSERT_GE(v.size(), 2u);
            EXPECT_EQ(joined[joined.size() - 2], std::make_pair(v[0].x, v[0].y));
            EXPECT_EQ(joined[joined.size() - 1], std::make_pair(v[1].x, v[1].y));
            from = 2;
        }
        for (size_t i = from; i < v.size(); ++i) {
            joined.emplace_back(v[i].x, v[i].y);
        }
    }
    ASSERT_EQ(joined.size(), 600u);
    // Even places count down from the last point and odd places up from the first: 599, 0, 598, 1
    // and so on. This is the rectangle's zigzag over a longer outline.
    int back = count - 1, front = 0;
    for (size_t i = 0; i < joined.size(); ++i) {
        const int index = i % 2 == 0 ? back-- : front++;
        EXPECT_EQ(joined[i], std::make_pair(points[index].x, points[index].y)) << i;
    }
}

TEST_F(BrushTest, StrokeBandIsCentredAndTheInsetMovesItLeft)
{
    Rt2dPathMoveto(path, 0, 0);
    Rt2dPathLineto(path, 4, 0);
    Rt2dPathStroke(path, brush);
    ASSERT_EQ(Batches().size(), 1u);
    const std::vector<RwImmediate3DVertex> v = Batches()[0].Visited();
    // Each path point gives two vertices, the outer one first.
    ASSERT_EQ(v.size(), 4u);
    // Travel along +x: the normal (0, -1) points right; outer vertices lie against it.
    EXPECT_FLOAT_EQ(v[0].y, 0.5f);
    EXPECT_FLOAT_EQ(v[1].y, -0.5f);
    EXPECT_FLOAT_EQ(v[2].x, 4.0f);
    EXPECT_FLOAT_EQ(v[2].y, 0.5f);
    Batches().clear();
    // Moves the whole band by 0.5 against the normal: -0.5..0.5 becomes 0..1, with the width
    // unchanged.
    Rt2dPathInset(path, 0.5f);
    Rt2dPathStroke(path, brush);
    const std::vector<RwImmediate3DVertex> w = Batches().at(0).Visited();
    EXPECT_FLOAT_EQ(w[0].y, 1.0f);
    EXPECT_FLOAT_EQ(w[1].y, 0.0f);
}

TEST_F(BrushTest, StrokeColoursRunAlongThePath)
{
    const RwRGBA c0 = {0, 0, 0, 255}, c1 = {200, 0, 0, 255}, c2 = {0, 200, 0, 255}, c3 = {0, 0, 100, 255};
    Rt2dBrushSetRGBA(brush, &c0, &c1, &c2, &c3);
    Rt2dPathMoveto(path, 0, 0);
    // The middle point lies at half of the path's length, so its two vertices take the halfway
    // colours.
    Rt2dPathLineto(path, 2, 0);
    Rt2dPathLineto(path, 4, 0);
    Rt2dPathStroke(path, brush);
    const std::vector<RwImmediate3DVertex> v = Batches().at(0).vertices;
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].color, Argb(0, 0, 100, 255));   // outer start: corner 3
    EXPECT_EQ(v[1].color, Argb(0, 0, 0, 255));     // inner start: corner 0
    // The outer side runs from corner 3 to corner 2: halfway from (0, 0, 100) to (0, 200, 0) is
    // (0, 100, 50). The inner side runs from corner 0 to corner 1.
    EXPECT_EQ(v[2].color, Argb(0, 100, 50, 255));  // outer halfway
    EXPECT_EQ(v[5].color, Argb(200, 0, 0, 255));   // inner end: corner 1
}

TEST_F(BrushTest, LongStrokeBatchesRestartAtThePreviousPoint)
{
    Rt2dPathMoveto(path, 0, 0);
    for (int i = 1; i < 300; ++i) {
        Rt2dPathLineto(path, static_cast<RwReal>(i), 0);
    }
    Rt2dPathStroke(path, brush);
    // A batch holds 127 points, and each later one repeats a point: 127 + 126 + 47 new points make
    // the 300.
    ASSERT_EQ(Batches().size(), 3u);
    EXPECT_EQ(Batches()[0].vertices.size(), 254u);
    // The second batch starts at the last point of the first.
    EXPECT_FLOAT_EQ(Batches()[1].vertices[0].x, Batches()[0].vertices[252].x);
}

TEST_F(BrushTest, TwoReferencesNeedTwoDestroys)
{
    Rt2dBrush *const shared = Rt2dBrushCreate();
    Rt2dBrushAddRef(shared);
    // A new brush already has one reference, so the first destroy only lowers the count from 2 to
    // 1 and returns false. The brush can still be read on the next line, but not after the second
    // destroy.
    EXPECT_FALSE(Rt2dBrushDestroy(shared));
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_TRUE(Rt2dBrushDestroy(shared));
}

TEST_F(BrushTest, TransformColourClampsEachChannel)
{
    const Rt2dColour q = {100, 200, 300, -5};
    const Rt2dColour one = {2, 2, 1, 1};
    const Rt2dColour zero = {0, 0, 0, 0};
    // The fifth colour scales each channel before clamping: red is 100 * 2 = 200, green 200 * 2 =
    // 400 is held at 255, blue 300 * 1 at 255, and alpha -5 at 0.
    Rt2dBrushTransformColour(brush, &q, &q, &q, &q, &one, &zero);
    EXPECT_FLOAT_EQ(brush->colourABase.red, 200.0f);
    EXPECT_FLOAT_EQ(brush->colourABase.green, 255.0f);
    EXPECT_FLOAT_EQ(brush->colourABase.blue, 255.0f);
    EXPECT_FLOAT_EQ(brush->colourABase.alpha, 0.0f);
    EXPECT_EQ(brush->colour.red, 200);
}

// A filled vertex's channels are truncated toward zero; a channel beyond 0..255 (or no number)
// stands at the nearer end instead of spilling into its neighbours.
TEST_F(BrushTest, FillChannelsTruncateAndStayWithinAByte)
{
    // Not a number compares false with everything, so a clamp has to be written in a way that
    // sends it to 0.
    const RwReal nan = std::nanf("");
    // Values such as 1e10 do not fit an int, and converting them is undefined in C++, so a channel
    // has to be limited while it is still a real.
    struct Case {
        const char *what;
        Rt2dColour colour;
        RwUInt32 packed;
    } cases[] = {
        {"within the range", {254.7f, 0.9f, 128.5f, 255.0f}, Argb(254, 0, 128, 255)},
        {"between -1 and 0", {-0.5f, 1.0f, 255.9f, 12.3f}, Argb(0, 1, 255, 12)},
        {"beyond the range", {300.0f, -3.0f, 1e10f, -1e10f}, Argb(255, 0, 255, 0)},
        {"no number", {nan, 7.0f, nan, 200.0f}, Argb(0, 7, 0, 200)},
    };
    Rt2dPathRect(path, 0, 0, 1, 1);
    for (const Case &c : cases) {
        // Both edges hold the colour, so every vertex interpolates to it exactly.
        brush->colourABase = brush->colourBBase = c.colour;
        brush->colourADelta = brush->colourBDelta = Rt2dColour{0, 0, 0, 0};
        // The colours are written straight into the fields, past Rt2dBrushSetRGBA, so the flag
        // that makes the fill use them has to be set by hand.
        brush->flags |= rt2dBRUSHCOLOURVARIES;
        Batches().clear();
        Rt2dPathFill(path, brush);
        ASSERT_EQ(Batches().size(), 1u) << c.what;
        for (const RwImmediate3DVertex &v : Batches()[0].vertices) {
            EXPECT_EQ(v.color, c.packed) << c.what << std::hex << " 0x" << v.color;
        }
    }
}

TEST_F(BrushTest, ChunkRoundTripAndRefusals)
{
    const RwRGBA c0 = {1, 2, 3, 4}, c1 = {5, 6, 7, 8}, c2 = {9, 10, 11, 12}, c3 = {13, 14, 15, 16};
    Rt2dBrushSetRGBA(brush, &c0, &c1, &c2, &c3);
    Rt2dBrushSetWidth(brush, 3.0f);
    const std::vector<RwUInt8> bytes =
        engine_test::WrittenBytes([&](RwStream *s) { ASSERT_NE(Rt2dBrushStreamWrite(brush, s), nullptr); });
    // 12 bytes of chunk header and 112 of body.
    ASSERT_EQ(bytes.size(), 124u);
    EXPECT_EQ(Rt2dBrushStreamGetSize(brush), 124u);
    // Takes the bytes by value, so the memory stream has its own buffer, which lives until the
    // stream is closed.
    auto read = [](std::vector<RwUInt8> b) {
        RwMemory memory = {b.data(), static_cast<RwUInt32>(b.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        // Rt2dBrushStreamRead begins at the chunk's body, so the header is skipped first.
        RwStreamSkip(stream, 12);
        Rt2dBrush *const result = Rt2dBrushStreamRead(stream);
        RwStreamClose(stream, nullptr);
        return result;
    };
    Rt2dBrush *const copy = read(bytes);
    ASSERT_NE(copy, nullptr);
    // Colour A starts at corner 3, and its red is 13.
    EXPECT_EQ(copy->colour.red, 13);
    // Colour B runs from corner 0 to corner 1, so its green changes by 6 - 2 = 4.
    EXPECT_FLOAT_EQ(copy->colourBDelta.green, 4.0f);
    EXPECT_FLOAT_EQ(copy->halfWidth, 1.5f);
    EXPECT_NE(copy->flags & rt2dBRUSHCOLOURVARIES, 0u);
    Rt2dBrushDestroy(copy);

    // The byte colour is the truncated colour A base, each channel held within 0..255.
    std::vector<RwUInt8> outOfRange = bytes;
    const RwReal base[] = {300.0f, 254.7f, -3.0f, std::nanf("")};
    // The four reals of colour A's base follow the 12-byte header and the 4-byte version word.
    for (size_t i = 0; i < 4; ++i) {
        rwRecordPutReal(outOfRange.data() + 12 + 4 + 4 * i, base[i]);
    }
    Rt2dBrush *const clamped = read(outOfRange);
    ASSERT_NE(clamped, nullptr);
    EXPECT_EQ(clamped->colour.red, 255);
    EXPECT_EQ(clamped->colour.green, 254);
    EXPECT_EQ(clamped->colour.blue, 0);
    EXPECT_EQ(clamped->colour.alpha, 0);
    EXPECT_FLOAT_EQ(clamped->colourABase.red, 300.0f);  // the stored colour stays as read
    Rt2dBrushDestroy(clamped);

    std::vector<RwUInt8> wrongVersion = bytes;
    // The version is the first word of the body. Here another value is refused, whereas a keyframe
    // list accepts one.
    rwRecordPutUInt32(wrongVersion.data() + 12, 2);
    EXPECT_EQ(read(wrongVersion), nullptr);
    std::vector<RwUInt8> missingTexture = bytes;
    // Byte 120 starts the last word of the 124. Set to 1 it announces a texture, but the bytes end
    // there, so the read has to fail.
    rwRecordPutUInt32(missingTexture.data() + 12 + 108, 1);
    EXPECT_EQ(read(missingTexture), nullptr);
    // The header still promises 112 bytes of body, but only 48 are left, so the read runs out
    // partway through the colours and must return null.
    std::vector<RwUInt8> shortBody(bytes.begin(), bytes.begin() + 60);
    EXPECT_EQ(read(shortBody), nullptr);
}

}  // namespace
