// Shapes and the polygon triangulator: triangles that cover an outline, node lists compiled
// into geometry, shared node lists, drawing compiled and not, and the shape chunk.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/record_bytes.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_shape.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "tests/engine/toolkit2d/object_fixture.h"

using namespace toolkit_test;
using engine_test::WrittenBytes;

namespace {

// Checks shapes from path to drawn result, using the recording toolkit behind the fixture. Paths
// are first triangulated on their own, then added with brushes as nodes and compiled into one
// geometry, whose counts, positions, indices and materials are compared with values worked out by
// hand. Compiled shapes draw through an atomic, whose callback is swapped for one that stores the
// atomic and its frame matrix in file-level variables; uncompiled shapes are observed through the
// recorded batches. The chunk tests write a shape to bytes and read it back, whole or cut short.
class ShapeTest : public ObjectTest {};

// Gives twice the signed area of triangle o, a, b: positive when the turn is counter-clockwise,
// negative when clockwise, zero when the points lie on one line. For (0,0), (1,0), (0,1) it is 1.
RwReal Cross(const Rt2dPathPoint &o, const Rt2dPathPoint &a, const Rt2dPathPoint &b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Twice the area of the outline (shoelace), without its closing point.
RwReal OutlineArea(const std::vector<RwV2d> &points)
{
    RwReal area = 0.0f;
    for (size_t i = 0; i < points.size(); ++i) {
        const RwV2d &a = points[i];
        // The modulo pairs the last point with the first, so the closing edge counts although the
        // list does not repeat its first point.
        const RwV2d &b = points[(i + 1) % points.size()];
        area += a.x * b.y - b.x * a.y;
    }
    // The sum is negative for a clockwise outline; dropping the sign lets kL and its reversal both
    // give 6.
    return std::fabs(area);
}

const std::vector<RwV2d> kRectangle = {{0, 0}, {3, 0}, {3, 2}, {0, 2}};
// An L of area 3: the unit squares at (0,0), (1,0) and (0,1).
const std::vector<RwV2d> kL = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

// Flips the winding but keeps the first point in place, so the same outline is walked the other
// way from the same start. The argument is a copy, so the constant passed in is untouched.
std::vector<RwV2d> Reversed(std::vector<RwV2d> points)
{
    std::reverse(points.begin() + 1, points.end());
    return points;
}

TEST_F(ShapeTest, TriangulationCoversTheOutlineWithCounterClockwiseTriangles)
{
    struct Case {
        const char *what;
        std::vector<RwV2d> outline;
        // A simple outline of n corners splits into n - 2 triangles: 4 corners give 2, the L's 6
        // give 4 and the comb's 8 give 6.
        RwInt32 triangles;
    } cases[] = {
        {"a rectangle", kRectangle, 2},
        {"an L", kL, 4},
        {"an L drawn clockwise", Reversed(kL), 4},
        {"a triangle", {{0, 0}, {1, 0}, {0, 1}}, 1},
        {"a comb with a notch", {{0, 0}, {4, 0}, {4, 3}, {3, 3}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}, 6},
    };
    for (const Case &c : cases) {
        Rt2dPath *const path = Polygon(c.outline);
        // Receives a flat index array, three entries a triangle, so corner k of triangle t is at 3
        // * t + k. The test only reads it and does not free it.
        const RwInt32 *triangles = nullptr;
        const RwInt32 n = Rt2dTriangulatePath(path, &triangles);
        EXPECT_EQ(n, c.triangles) << c.what;
        RwInt32 count = 0;
        const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(path, &count);
        RwReal covered = 0.0f;
        for (RwInt32 t = 0; t < n; ++t) {
            for (RwInt32 k = 0; k < 3; ++k) {
                // These bounds are asserted, not just expected, because the indices subscript the
                // point array right below.
                ASSERT_GE(triangles[3 * t + k], 0) << c.what;
                ASSERT_LT(triangles[3 * t + k], count - 1) << c.what;  // the closing point is left out
            }
            const RwReal twice =
                Cross(points[triangles[3 * t]], points[triangles[3 * t + 1]], points[triangles[3 * t + 2]]);
            // Strictly positive also for the L drawn clockwise, so the triangulator must normalise
            // the winding; a sliver of zero area would fail as well.
            EXPECT_GT(twice, 0.0f) << c.what << " triangle " << t;
            // Doubled areas are summed because OutlineArea is doubled too: the rectangle must
            // reach 12, not 6.
            covered += twice;
        }
        // Triangles of one winding whose areas sum to the outline's cover it without overlap.
        EXPECT_FLOAT_EQ(covered, OutlineArea(c.outline)) << c.what;
        Rt2dPathDestroy(path);
    }
}

TEST_F(ShapeTest, DegenerateOutlinesGiveNoNaNAndNoTriangles)
{
    // Repeated points (zero-length segments) and a flat outline.
    Rt2dPath *const repeated = Polygon({{0, 0}, {0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}});
    const RwInt32 *triangles = nullptr;
    RwInt32 count = 0;
    const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(repeated, &count);
    for (RwInt32 i = 0; i < count; ++i) {
        // A zero-length segment has no direction, so normalising it would divide zero by zero; one
        // such normal would then spread into any stroke built from it.
        EXPECT_FALSE(std::isnan(points[i].nx) || std::isnan(points[i].ny)) << i;
    }
    const RwInt32 n = Rt2dTriangulatePath(repeated, &triangles);
    RwReal covered = 0.0f;
    for (RwInt32 t = 0; t < n; ++t) {
        covered += Cross(points[triangles[3 * t]], points[triangles[3 * t + 1]], points[triangles[3 * t + 2]]);
    }
    // Twice the area of the 2 by 2 square left once the repeated points are ignored. Only the sum
    // is checked, so the number of triangles is left open.
    EXPECT_FLOAT_EQ(covered, 8.0f);
    Rt2dPath *const flat = Polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    // All the points lie on y = 0, so there is no area to cover and the answer is a count of zero.
    EXPECT_EQ(Rt2dTriangulatePath(flat, &triangles), 0);
    Rt2dPathDestroy(repeated);
    Rt2dPathDestroy(flat);
}

TEST_F(ShapeTest, FilledRectangleCompilesToFiveVerticesAndTwoTriangles)
{
    Rt2dObject *const shape = FilledShape(1, 1, 2, 1, 200);
    ASSERT_FALSE(Rt2dShapeIsCompiled(shape));
    ASSERT_NE(Rt2dShapeCompile(shape), nullptr);
    EXPECT_TRUE(Rt2dShapeIsCompiled(shape));
    const RpGeometry *const geometry = Rt2dShapeGetNodeList(shape)->geometry;
    ASSERT_NE(geometry, nullptr);
    // Four corners plus the closing point, which gets a vertex even though no triangle uses it.
    EXPECT_EQ(geometry->numVertices, 5);
    EXPECT_EQ(geometry->numTriangles, 2);
    ASSERT_EQ(RpGeometryGetNumMaterials(geometry), 1);
    // The brush does not vary: its colour goes to the material, the vertices stay white.
    const RwRGBA colour = RpGeometryGetMaterial(geometry, 0)->color;
    EXPECT_EQ(colour.red, 200);
    EXPECT_EQ(geometry->preLitLum[0].red, 255);
    EXPECT_FLOAT_EQ(geometry->morphTarget[0].verts[0].z, 1.0f);  // the layer depth
    Rt2dObjectDestroy(shape);
}

TEST_F(ShapeTest, StrokedOpenLineGivesTwoVerticesPerPointAndTwoTrianglesPerSegment)
{
    Rt2dObject *const shape = Rt2dShapeCreate();
    Rt2dBrush *const brush = Brush(0, 0, 255, 255);
    // The false leaves the line open, so it keeps three points and two segments with no closing
    // point added.
    Rt2dShapeAddNode(shape, 0, Polygon({{0, 0}, {1, 0}, {2, 0}}, false), brush);
    // Gives up only the test's own hold. Compiling below still needs the brush, so the node has to
    // keep it alive; the path, by contrast, is handed over and not destroyed here.
    Rt2dBrushDestroy(brush);
    ASSERT_NE(Rt2dShapeCompile(shape), nullptr);
    const RpGeometry *const geometry = Rt2dShapeGetNodeList(shape)->geometry;
    ASSERT_NE(geometry, nullptr);
    // Three points times two vertices, and below two segments times two triangles.
    EXPECT_EQ(geometry->numVertices, 6);
    EXPECT_EQ(geometry->numTriangles, 4);
    // Half width 0.5 each side of the line (normal (0, -1) to the right of travel).
    EXPECT_FLOAT_EQ(geometry->morphTarget[0].verts[0].y, 0.5f);
    // Each pair starts with the vertex against the normal and ends with the one along it, so the
    // even vertex is at +0.5 and the odd one at -0.5.
    EXPECT_FLOAT_EQ(geometry->morphTarget[0].verts[1].y, -0.5f);
    Rt2dObjectDestroy(shape);
}

// The geometry functions on parts of their own: a fill part of a closed unit square (its
// triangles given) then a stroke part of an open line of three points, in one geometry.
TEST_F(ShapeTest, GeometryOfPartsTakesTheFillThenTheStrokeWithBasesRunningOn)
{
    Rt2dBrush *const red = Brush(255, 0, 0, 255);
    Rt2dBrush *const blue = Brush(0, 0, 255, 255);
    Rt2dPath *const square = Rect(0, 0, 1, 1);
    Rt2dPath *const line = Polygon({{0, 0}, {1, 0}, {2, 0}}, false);
    // The leading 1 marks a node to fill; the 0 in the next one marks a stroke. The parts below
    // only point at these locals, which must stay alive until the geometry is built.
    const Rt2dShapeNode fill = {1, square, red};
    const Rt2dShapeNode stroke = {0, line, blue};
    // After a first field left at 0, each row holds x, y, the normal and the length run so far.
    // The fifth point repeats the first at length 4; the normals can stay zero because a fill does
    // not offset its points.
    const Rt2dPathPoint squarePoints[] = {
        {0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 1}, {0, 1, 1, 0, 0, 2}, {0, 0, 1, 0, 0, 3}, {0, 0, 0, 0, 0, 4}};
    // Both triangles share the diagonal from 0 to 2, and neither uses the closing point 4.
    const RwInt32 squareTriangles[] = {0, 1, 2, 0, 2, 3};
    // Normals (0, -1), lengths along the line.
    const Rt2dPathPoint linePoints[] = {{0, 0, 0, 0, -1, 0}, {0, 1, 0, 0, -1, 1}, {0, 2, 0, 0, -1, 2}};
    // A stroke part brings no triangles of its own: they follow from its points, two for each
    // segment between neighbours.
    const Rt2dShapeGeometryPart parts[] = {{&fill, squarePoints, 5, squareTriangles, 2},
                                           {&stroke, linePoints, 3, nullptr, 0}};
    EXPECT_EQ(Rt2dShapeGeometryPartVertices(&parts[0]), 5);
    EXPECT_EQ(Rt2dShapeGeometryPartTriangles(&parts[0]), 2);
    EXPECT_EQ(Rt2dShapeGeometryPartVertices(&parts[1]), 6);
    EXPECT_EQ(Rt2dShapeGeometryPartTriangles(&parts[1]), 4);
    // No parts give null, not an empty geometry.
    EXPECT_EQ(Rt2dShapeGeometryCreate(parts, 0), nullptr);

    RpGeometry *const geometry = Rt2dShapeGeometryCreate(parts, 2);
    ASSERT_NE(geometry, nullptr);
    // The sums of the two parts: 5 + 6 vertices and 2 + 4 triangles, with one material for each
    // part.
    EXPECT_EQ(geometry->numVertices, 11);
    EXPECT_EQ(geometry->numTriangles, 6);
    EXPECT_EQ(RpGeometryGetNumMaterials(geometry), 2);
    // The fill's vertices are its points; the stroke's start at 5, half a unit each side.
    EXPECT_FLOAT_EQ(geometry->morphTarget[0].verts[2].x, 1.0f);
    EXPECT_FLOAT_EQ(geometry->morphTarget[0].verts[2].y, 1.0f);
    EXPECT_FLOAT_EQ(geometry->morphTarget[0].verts[5].y, 0.5f);
    EXPECT_FLOAT_EQ(geometry->morphTarget[0].verts[6].y, -0.5f);
    // Vertex 9 is 5 + 2 * 2, the first of the pair made for the stroke's third point.
    EXPECT_FLOAT_EQ(geometry->morphTarget[0].verts[9].x, 2.0f);
    // The fill's second triangle (0, 2, 3); the stroke's first triangle from vertex 5.
    RwUInt16 a = 0, b = 0, c = 0;
    RpGeometryTriangleGetVertexIndices(geometry, &geometry->triangles[1], &a, &b, &c);
    EXPECT_EQ(std::vector<RwUInt16>({a, b, c}), std::vector<RwUInt16>({0, 2, 3}));
    // Triangles 0 and 1 belong to the fill, so 2 is the stroke's first. Its local corners 0, 1, 2
    // are moved up by the five fill vertices; without that base they would point into the square.
    RpGeometryTriangleGetVertexIndices(geometry, &geometry->triangles[2], &a, &b, &c);
    EXPECT_EQ(std::vector<RwUInt16>({a, b, c}), std::vector<RwUInt16>({5, 6, 7}));
    EXPECT_EQ(RpGeometryTriangleGetMaterial(geometry, &geometry->triangles[0])->color.red, 255);
    EXPECT_EQ(RpGeometryTriangleGetMaterial(geometry, &geometry->triangles[2])->color.blue, 255);
    RpGeometryDestroy(geometry);
    Rt2dPathDestroy(square);
    Rt2dPathDestroy(line);
    Rt2dBrushDestroy(red);
    Rt2dBrushDestroy(blue);
}

TEST_F(ShapeTest, SharedNodeListLivesUntilItsLastShapeGoes)
{
    Rt2dObject *const first = FilledShape(0, 0, 1, 1, 1);
    Rt2dObject *const second = Rt2dShapeCreate();
    Rt2dNodeList *const list = Rt2dShapeGetNodeList(first);
    Rt2dShapeSetNodeList(second, 0, list);
    ASSERT_NE(Rt2dShapeCompile(first), nullptr);
    ASSERT_NE(Rt2dShapeCompile(second), nullptr);
    // One reference for each shape; the local pointer is not counted. Both shapes compile against
    // this one list, which holds a single geometry.
    EXPECT_EQ(list->refCount, 2);
    ASSERT_NE(list->geometry, nullptr);
    Rt2dObjectDestroy(first);
    // The list and its geometry must outlive the first shape, as the second still draws from them.
    EXPECT_EQ(list->refCount, 1);
    EXPECT_NE(list->geometry, nullptr);
    EXPECT_EQ(Rt2dShapeGetNodeCount(second), 1);
    // The && runs the two calls in order: the count goes to 2 and back to 1, and the destroy
    // returns false because the second shape still holds the list.
    EXPECT_TRUE(Rt2dNodeListAddRef(list) == list && !Rt2dNodeListDestroy(list));
    EXPECT_TRUE(Rt2dShapeDestroy(second));
}

RpAtomic *lastRendered = nullptr;
RwMatrix lastFrameMatrix;
// Stands in for an atomic's render callback, so nothing is drawn. The matrix is copied because the
// frame can change after the call.
RpAtomic *RecordAtomic(RpAtomic *atomic)
{
    lastRendered = atomic;
    lastFrameMatrix = *RwFrameGetMatrix(RpAtomicGetFrame(atomic));
    return atomic;
}

TEST_F(ShapeTest, CompiledShapeDrawsItsAtomicWithTransformedMaterialColours)
{
    Rt2dObject *const shape = FilledShape(0, 0, 1, 1, 255);
    ASSERT_NE(Rt2dShapeCompile(shape), nullptr);
    RpAtomic *const atomic = shape->data.shape.atomic;
    ASSERT_NE(atomic, nullptr);
    // Installed on this atomic only, after compiling has made it.
    atomic->renderCallBack = RecordAtomic;
    // Cleared so that a pointer left by an earlier render cannot satisfy the check below.
    lastRendered = nullptr;
    const Rt2dColour half = {1.0f, 1.0f, 1.0f, 0.5f};
    Rt2dObjectSetColourMultiplier(shape, &half);
    Rt2dObjectMTMTranslate(shape, 2, 0);
    Rt2dShapeRenderIdentity(shape);
    EXPECT_EQ(lastRendered, atomic);
    // This pointer is kept across both renders, so the checks further down read the colours
    // written by the second one.
    const RpMaterial *const material = RpGeometryGetMaterial(RpAtomicGetGeometry(atomic), 0);
    EXPECT_EQ(material->color.red, 255);
    EXPECT_EQ(material->color.alpha, 127);  // 127.5 truncated
    // The frame carries 2-D coordinates, the shape's matrix included, into the world.
    const RwV3d origin = Through(&lastFrameMatrix, 0, 0);
    RwMatrix expected = *Rt2dDeviceGetTransform();
    // The shape was translated by 2, so its own origin must land where the device transform alone
    // puts (2, 0).
    const RwV3d shifted = Through(&expected, 2, 0);
    EXPECT_NEAR(origin.x, shifted.x, 1e-5f);
    EXPECT_NEAR(origin.y, shifted.y, 1e-5f);
    // Rendering has to pop every matrix it pushed, or the next shape would inherit this one's
    // transform.
    EXPECT_EQ(Rt2dCTMGetDepth(), 0);

    // An offset that takes a channel past 254 gives 255; below 0 gives 0.
    const Rt2dColour full = {1.0f, 1.0f, 1.0f, 1.0f};
    // Offsets are in units of full intensity: red becomes 255 - 510, well below zero, and alpha
    // gains half a step.
    const Rt2dColour offset = {-2.0f, 0.0f, 0.0f, 0.5f / 255.0f};
    Rt2dObjectSetColourMultiplier(shape, &full);
    Rt2dObjectSetColourOffset(shape, &offset);
    const Rt2dColour none = {0, 0, 0, 0};
    const Rt2dColour lower = {1.0f, 1.0f, 1.0f, 254.2f / 255.0f};
    // The caller's multiplier scales the shape's own offset too. Alpha comes to about 254.7, which
    // plain truncation would leave at 254, so this shows the step up to 255.
    Rt2dShapeRender(shape, &lower, &none);
    EXPECT_EQ(material->color.red, 0);
    EXPECT_EQ(material->color.alpha, 255);  // 255 x 254.2/255 + 0.5 x 254.2/255, just above 254
    Rt2dObjectDestroy(shape);
}

// A copy of a compiled shape has an atomic on a frame of its own and the colours its materials
// are drawn from, as its source has.
TEST_F(ShapeTest, ACopyOfACompiledShapeDrawsWithItsOwnFrameAndColours)
{
    Rt2dObject *const shape = FilledShape(0, 0, 1, 1, 255);
    ASSERT_NE(Rt2dShapeCompile(shape), nullptr);
    // With null as the destination, the assignment makes a new object.
    Rt2dObject *const copy = Rt2dObjectAssign(nullptr, shape);
    ASSERT_NE(copy, nullptr);
    RpAtomic *const atomic = copy->data.shape.atomic;
    ASSERT_NE(atomic, nullptr);
    ASSERT_NE(atomic, shape->data.shape.atomic);
    ASSERT_NE(RpAtomicGetFrame(atomic), nullptr);
    EXPECT_NE(RpAtomicGetFrame(atomic), RpAtomicGetFrame(shape->data.shape.atomic));
    atomic->renderCallBack = RecordAtomic;
    // The source drawn at half alpha leaves the shared material so; the copy draws from its own
    // saved colours.
    const Rt2dColour half = {1.0f, 1.0f, 1.0f, 0.5f};
    Rt2dObjectSetColourMultiplier(shape, &half);
    Rt2dShapeRenderIdentity(shape);
    // Reached through the copy's atomic, yet it shows the alpha left by drawing the source: the
    // two share one geometry and its materials.
    const RpMaterial *const material = RpGeometryGetMaterial(RpAtomicGetGeometry(atomic), 0);
    ASSERT_EQ(material->color.alpha, 127);
    lastRendered = nullptr;
    Rt2dObjectMTMTranslate(copy, 3, 0);
    Rt2dShapeRenderIdentity(copy);
    EXPECT_EQ(lastRendered, atomic);
    // Had the copy started from the material's current colour, alpha would have stayed at 127.
    EXPECT_EQ(material->color.alpha, 255);
    const RwV3d origin = Through(&lastFrameMatrix, 0, 0);
    const RwV3d shifted = Through(Rt2dDeviceGetTransform(), 3, 0);
    EXPECT_NEAR(origin.x, shifted.x, 1e-5f);
    EXPECT_EQ(Rt2dCTMGetDepth(), 0);
    Rt2dObjectDestroy(copy);
    Rt2dObjectDestroy(shape);
}

// One geometry indexes its vertices with 16 bits: a node list needing more does not compile, and
// its chunk is refused.
TEST_F(ShapeTest, ANodeListNeedingMoreThan65535VerticesIsRefused)
{
    // A stroke takes two vertices a point: 32768 points need 65536.
    auto stroke = [](RwInt32 points) {
        Rt2dObject *const shape = Rt2dShapeCreate();
        Rt2dPath *const path = Rt2dPathCreate();
        Rt2dPathMoveto(path, 0, 0);
        // Starts at 1 because the moveto already placed the first point, so the path has exactly
        // the number asked for.
        for (RwInt32 i = 1; i < points; ++i) {
            Rt2dPathLineto(path, static_cast<RwReal>(i), static_cast<RwReal>(i % 2));
        }
        Rt2dBrush *const brush = Brush(1, 2, 3, 255);
        Rt2dShapeAddNode(shape, 0, path, brush);
        Rt2dBrushDestroy(brush);
        return shape;
    };
    // 32767 points need 65534 vertices, which still fits; one point more needs 65536 and does not.
    Rt2dObject *const fits = stroke(32767);
    EXPECT_NE(Rt2dShapeCompile(fits), nullptr) << Rt2dGetLastError();
    Rt2dObjectDestroy(fits);
    Rt2dObject *const shape = stroke(32768);
    EXPECT_EQ(Rt2dShapeCompile(shape), nullptr);
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "more vertices than one geometry holds"), nullptr) << Rt2dGetLastError();
    EXPECT_EQ(Rt2dShapeGetNodeList(shape)->geometry, nullptr);
    // Writing does not depend on the shape being compiled, so the oversized list still yields a
    // chunk. Reading builds the geometry and meets the same limit there.
    const std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { EXPECT_NE(Rt2dShapeStreamWrite(shape, s), nullptr); });
    EXPECT_EQ(ReadChunk(bytes, rt2dID_SHAPE, Rt2dShapeStreamRead), nullptr);
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "do not make a geometry"), nullptr) << Rt2dGetLastError();
    Rt2dObjectDestroy(shape);
}

TEST_F(ShapeTest, UncompiledShapeFillsWithTransformedCornersAndRestoresTheBrush)
{
    Rt2dObject *const shape = FilledShape(0, 0, 1, 1, 200);
    const Rt2dColour half = {0.5f, 1.0f, 1.0f, 1.0f};
    Rt2dObjectSetColourMultiplier(shape, &half);
    Rt2dShapeRenderIdentity(shape);
    ASSERT_EQ(Batches().size(), 1u);
    // Red sits in bits 16 to 23 of the packed colour; 200 times the multiplier 0.5 gives 100.
    EXPECT_EQ((Batches()[0].vertices[0].color >> 16) & 0xFF, 100u);
    const Rt2dBrush *const brush = Rt2dNodeListGetNode(Rt2dShapeGetNodeList(shape), 0)->brush;
    // The brush must keep its own colours after the draw; if the halved red stayed in it, a second
    // draw would give 50.
    EXPECT_FLOAT_EQ(brush->colourABase.red, 200.0f);
    EXPECT_FLOAT_EQ(brush->colourADelta.red, 0.0f);
    EXPECT_EQ(brush->colour.red, 200);
    Rt2dObjectDestroy(shape);
}

TEST_F(ShapeTest, ShapeChunkRoundTripsCompiled)
{
    Rt2dObject *const shape = FilledShape(0, 0, 2, 2, 9);
    Rt2dBrush *const brush = Brush(1, 2, 3, 4);
    Rt2dShapeAddNode(shape, 0, Rect(1, 1, 1, 1), brush);
    // Keeps its place in the list, so the count below is 3, but adds no vertices, triangles or
    // material.
    Rt2dShapeAddNode(shape, 1, nullptr, nullptr);  // an empty node
    Rt2dBrushDestroy(brush);
    Rt2dObjectSetDepth(shape, 12);
    const std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { EXPECT_NE(Rt2dShapeStreamWrite(shape, s), nullptr); });
    EXPECT_EQ(bytes.size(), Rt2dShapeStreamGetSize(shape));
    Rt2dObject *const read = ReadChunk(bytes, rt2dID_SHAPE, Rt2dShapeStreamRead);
    ASSERT_NE(read, nullptr);
    // The source was never compiled, so it is reading that builds the geometry and the atomic.
    EXPECT_TRUE(Rt2dShapeIsCompiled(read));
    EXPECT_EQ(Rt2dObjectGetDepth(read), 12);
    ASSERT_EQ(Rt2dShapeGetNodeCount(read), 3);
    EXPECT_EQ(Rt2dNodeListGetNode(Rt2dShapeGetNodeList(read), 2)->path, nullptr);
    const RpGeometry *const geometry = Rt2dShapeGetNodeList(read)->geometry;
    ASSERT_NE(geometry, nullptr);
    // The stroked rectangle has five points with its closing one, hence 10 vertices, and four
    // segments, hence 8 triangles.
    EXPECT_EQ(geometry->numVertices, 5 + 10);  // a filled rectangle and a stroked one
    EXPECT_EQ(geometry->numTriangles, 2 + 8);
    EXPECT_EQ(RpGeometryGetNumMaterials(geometry), 2);
    ASSERT_NE(read->data.shape.atomic, nullptr);
    EXPECT_EQ(RpAtomicGetGeometry(read->data.shape.atomic), geometry);
    Rt2dObjectDestroy(read);
    Rt2dObjectDestroy(shape);
}

TEST_F(ShapeTest, NodeListWithoutItsBrushIsRefused)
{
    Rt2dObject *const shape = FilledShape(0, 0, 1, 1, 9);
    std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { Rt2dShapeStreamWrite(shape, s); });
    // Cut the brush chunk off.
    bytes.resize(bytes.size() - Rt2dBrushStreamGetSize(Rt2dNodeListGetNode(Rt2dShapeGetNodeList(shape), 0)->brush));
    // The length at offset 4 excludes the 12-byte header. Matching it to the shortened data keeps
    // the outer chunk consistent, so the read fails on the missing brush.
    rwRecordPutUInt32(bytes.data() + 4, static_cast<RwUInt32>(bytes.size() - 12));
    EXPECT_EQ(ReadChunk(bytes, rt2dID_SHAPE, Rt2dShapeStreamRead), nullptr);
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "lacks a readable path or brush"), nullptr) << Rt2dGetLastError();
    Rt2dObjectDestroy(shape);
}

}  // namespace
