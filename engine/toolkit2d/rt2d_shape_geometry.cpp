// Shape geometry: the flattened sub-paths of a node list made into one world geometry, a fill's
// triangles and a stroke's band of quads, each with its brush's material, colours and texture
// coordinates.
#include "engine/toolkit2d/rt2d_shape.h"

#include <cmath>

#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"

namespace {

// Turns flattened sub-paths into the vertices and triangles of a single geometry. A first pass
// adds up what the parts need so the geometry can be allocated once; a second writes each part at
// running vertex and triangle bases. Those bases advance by the same count functions that sized
// the geometry, so the counts and the fill and stroke writers must change together. Each brush
// keeps the material made for it, and parts painted with the same brush share it.
constexpr RwUInt32 kGeometryFormat = 0x6F;
// Triangle corners are stored as 16-bit indices, so a larger total would wrap in the casts below.
constexpr RwInt64 kMostVertices = 0xFFFF;

// A colour channel 0..255 as a byte; NaN gives 0.
RwUInt8 Byte(RwReal value)
{
    // The test is negated so that NaN, which fails every comparison, also ends here. Capping at
    // 255 before the cast matters because converting an out-of-range float to a byte is undefined;
    // fractions are dropped, so 127.9 gives 127.
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<RwUInt8>(value);
}

// Takes a start and a difference, not two end colours: base 100 with delta 50 at t 0.5 gives 125.
// t is not clamped; Bytes limits the result.
Rt2dColour Lerp(const Rt2dColour &base, const Rt2dColour &delta, RwReal t)
{
    return Rt2dColour{base.red + t * delta.red, base.green + t * delta.green, base.blue + t * delta.blue,
                      base.alpha + t * delta.alpha};
}

RwRGBA Bytes(const Rt2dColour &c) { return RwRGBA{Byte(c.red), Byte(c.green), Byte(c.blue), Byte(c.alpha)}; }

// A flat or empty extent gives 0, so every point gets coordinate 0 instead of a division by zero.
RwReal Reciprocal(RwReal extent) { return extent > 0.0f ? 1.0f / extent : 0.0f; }

// The material a brush paints geometry with, made the first time it is needed.
RpMaterial *BrushMaterial(Rt2dBrush *brush)
{
    if (!brush->material) {
        RpMaterial *const material = RpMaterialCreate();
        if (!material) {
            return nullptr;
        }
        if (brush->texture) {
            RpMaterialSetTexture(material, brush->texture);
        }
        // The brush colour travels either in the material or in the vertex colours, and the other
        // one is white. A varying brush therefore gets a white material here, and a plain brush
        // gets white vertices in the fill and stroke code.
        material->color = (brush->flags & rt2dBRUSHCOLOURVARIES) ? RwRGBA{255, 255, 255, 255} : brush->colour;
        brush->material = material;
    }
    return brush->material;
}

}  // namespace

RwInt32 Rt2dShapeGeometryPartVertices(const Rt2dShapeGeometryPart *part)
{
    return part->node->fill ? part->pointCount : 2 * part->pointCount;
}

// A stroke of 4 points has 3 segments, so 6 triangles over 8 vertices. The part needs at least one
// point, or the count goes negative.
RwInt32 Rt2dShapeGeometryPartTriangles(const Rt2dShapeGeometryPart *part)
{
    return part->node->fill ? part->triangleCount : 2 * (part->pointCount - 1);
}

RpGeometry *Rt2dShapeGeometryAddFill(RpGeometry *geometry, const Rt2dShapeGeometryPart *part, RpMaterial *material,
                                     RwInt32 vertexBase, RwInt32 triangleBase)
{
    const Rt2dBrush *const brush = part->node->brush;
    const RwReal z = Rt2dDeviceGetLayerDepth();
    // The box is taken from the outline before the inset is applied, and it sets the scale for
    // both colours and texture coordinates.
    RwReal minX = part->points[0].x, maxX = minX, minY = part->points[0].y, maxY = minY;
    for (RwInt32 i = 0; i < part->pointCount; ++i) {
        const Rt2dPathPoint &p = part->points[i];
        minX = std::fmin(minX, p.x);
        maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y);
        maxY = std::fmax(maxY, p.y);
    }
    const RwReal kx = Reciprocal(maxX - minX);
    const RwReal ky = Reciprocal(maxY - minY);
    const bool varies = (brush->flags & rt2dBRUSHCOLOURVARIES) != 0;
    const RwReal inset = part->node->path->inset;
    for (RwInt32 i = 0; i < part->pointCount; ++i) {
        const Rt2dPathPoint &p = part->points[i];
        const RwInt32 v = vertexBase + i;
        // The inset moves the point against its normal, and e and f are measured from the moved
        // position. On an outline spanning x 0 to 10, the point at 10 with normal x 1 and inset 1
        // lands on 9, so e is 0.9.
        const RwReal x = p.x - inset * p.nx;
        const RwReal y = p.y - inset * p.ny;
        geometry->morphTarget[0].verts[v] = RwV3d{x, y, z};
        const RwReal e = (x - minX) * kx;
        const RwReal f = (y - minY) * ky;
        if (varies) {
            // Blends in two steps: along x on the B edge (smallest y) and the A edge (largest y),
            // then between the two by f. The texture coordinates below follow the same scheme.
            const Rt2dColour bottom = Lerp(brush->colourBBase, brush->colourBDelta, e);
            const Rt2dColour top = Lerp(brush->colourABase, brush->colourADelta, e);
            const Rt2dColour up = {top.red - bottom.red, top.green - bottom.green, top.blue - bottom.blue,
                                   top.alpha - bottom.alpha};
            geometry->preLitLum[v] = Bytes(Lerp(bottom, up, f));
        } else {
            geometry->preLitLum[v] = RwRGBA{255, 255, 255, 255};
        }
        if (brush->texture) {
            const RwReal uB = brush->uvBBase.x + e * brush->uvBDelta.x;
            const RwReal uA = brush->uvABase.x + e * brush->uvADelta.x;
            const RwReal vB = brush->uvBBase.y + e * brush->uvBDelta.y;
            const RwReal vA = brush->uvABase.y + e * brush->uvADelta.y;
            geometry->texCoords[0][v] = RwTexCoords{uB + f * (uA - uB), vB + f * (vA - vB)};
        }
    }
    for (RwInt32 t = 0; t < part->triangleCount; ++t) {
        RpTriangle *const triangle = &geometry->triangles[triangleBase + t];
        // The triples count from the part's own first point, so each is shifted by the base: with
        // vertexBase 8, the triple 0, 1, 2 becomes 8, 9, 10.
        RpGeometryTriangleSetVertexIndices(geometry, triangle, static_cast<RwUInt16>(vertexBase + part->triangles[3 * t]),
                                           static_cast<RwUInt16>(vertexBase + part->triangles[3 * t + 1]),
                                           static_cast<RwUInt16>(vertexBase + part->triangles[3 * t + 2]));
        RpGeometryTriangleSetMaterial(geometry, triangle, material);
    }
    return geometry;
}

RpGeometry *Rt2dShapeGeometryAddStroke(RpGeometry *geometry, const Rt2dShapeGeometryPart *part, RpMaterial *material,
                                       RwInt32 vertexBase, RwInt32 triangleBase)
{
    const Rt2dBrush *const brush = part->node->brush;
    const RwReal z = Rt2dDeviceGetLayerDepth();
    const RwReal inset = part->node->path->inset;
    const RwReal hw = brush->halfWidth;
    // Scales distance along the path to 0..1, taking the last point's length as the total; a path
    // of zero length keeps t at 0.
    const RwReal l = Reciprocal(part->points[part->pointCount - 1].length);
    const bool varies = (brush->flags & rt2dBRUSHCOLOURVARIES) != 0;
    const bool textured = (brush->flags & rt2dBRUSHTEXTURED) != 0;
    const RwRGBA white = {255, 255, 255, 255};
    for (RwInt32 i = 0; i < part->pointCount; ++i) {
        const Rt2dPathPoint &p = part->points[i];
        const RwReal t = p.length * l;
        const RwInt32 outer = vertexBase + 2 * i;
        const RwInt32 inner = outer + 1;
        // The band is 2 * hw wide and centred inset behind the path. With hw 2 and inset 1, the
        // outer edge lies at -3 and the inner at +1 along the normal. The A colours and
        // coordinates go to the outer edge, the B ones to the inner.
        geometry->morphTarget[0].verts[outer] = RwV3d{p.x - (inset + hw) * p.nx, p.y - (inset + hw) * p.ny, z};
        geometry->morphTarget[0].verts[inner] = RwV3d{p.x + (hw - inset) * p.nx, p.y + (hw - inset) * p.ny, z};
        geometry->preLitLum[outer] = varies ? Bytes(Lerp(brush->colourABase, brush->colourADelta, t)) : white;
        geometry->preLitLum[inner] = varies ? Bytes(Lerp(brush->colourBBase, brush->colourBDelta, t)) : white;
        if (textured) {
            geometry->texCoords[0][outer] =
                RwTexCoords{brush->uvABase.x + t * brush->uvADelta.x, brush->uvABase.y + t * brush->uvADelta.y};
            geometry->texCoords[0][inner] =
                RwTexCoords{brush->uvBBase.x + t * brush->uvBDelta.x, brush->uvBBase.y + t * brush->uvBDelta.y};
        }
    }
    // Each segment's quad uses its own outer and inner pair and the next point's, split into two
    // triangles of the same winding. With base 10 and 3 points, the last quad starts at 12 and
    // ends at vertex 15. No quad joins the last point back to the first.
    for (RwInt32 i = 0; i + 1 < part->pointCount; ++i) {
        const auto v = static_cast<RwUInt16>(vertexBase + 2 * i);
        RpTriangle *const first = &geometry->triangles[triangleBase + 2 * i];
        RpGeometryTriangleSetVertexIndices(geometry, first, v, static_cast<RwUInt16>(v + 1), static_cast<RwUInt16>(v + 2));
        RpGeometryTriangleSetMaterial(geometry, first, material);
        RpGeometryTriangleSetVertexIndices(geometry, first + 1, static_cast<RwUInt16>(v + 1),
                                           static_cast<RwUInt16>(v + 3), static_cast<RwUInt16>(v + 2));
        RpGeometryTriangleSetMaterial(geometry, first + 1, material);
    }
    return geometry;
}

RpGeometry *Rt2dShapeGeometryCreate(const Rt2dShapeGeometryPart *parts, RwInt32 count)
{
    if (!parts || count <= 0) {
        return nullptr;
    }
    // Summed in 64 bits so that many large parts cannot overflow before the limit is checked.
    RwInt64 vertices = 0, triangles = 0;
    for (RwInt32 i = 0; i < count; ++i) {
        vertices += Rt2dShapeGeometryPartVertices(&parts[i]);
        triangles += Rt2dShapeGeometryPartTriangles(&parts[i]);
    }
    if (vertices > kMostVertices) {
        return nullptr;
    }
    RpGeometry *const geometry =
        RpGeometryCreate(static_cast<RwInt32>(vertices), static_cast<RwInt32>(triangles), kGeometryFormat);
    if (!geometry) {
        return nullptr;
    }
    RwInt32 vertexBase = 0, triangleBase = 0;
    for (RwInt32 i = 0; i < count; ++i) {
        const Rt2dShapeGeometryPart *const part = &parts[i];
        RpMaterial *const material = BrushMaterial(part->node->brush);
        if (!material) {
            // Materials already made for earlier parts stay with their brushes; only the geometry
            // is dropped.
            RpGeometryDestroy(geometry);
            return nullptr;
        }
        if (part->node->fill) {
            Rt2dShapeGeometryAddFill(geometry, part, material, vertexBase, triangleBase);
        } else {
            Rt2dShapeGeometryAddStroke(geometry, part, material, vertexBase, triangleBase);
        }
        vertexBase += Rt2dShapeGeometryPartVertices(part);
        triangleBase += Rt2dShapeGeometryPartTriangles(part);
    }
    RpMorphTarget *const target = RpGeometryGetMorphTarget(geometry, 0);
    // The sphere is computed from the vertices, so this has to come after every part is written.
    RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
    if (!RpGeometryUnlock(geometry)) {
        RpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}
