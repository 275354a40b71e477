// Shapes and node lists: building, compiling into world geometry, drawing, and their chunk.
#include "engine/toolkit2d/rt2d_shape.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_fields.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"

namespace {

constexpr RwUInt32 kListHint = rt2dHintEvent(rt2dID_SHAPE);
constexpr RwInt32 kNodeListVersion = 1;
constexpr RwInt32 kNodeFilled = 4;  // a node's contents flag when a path and a brush follow
constexpr RwUInt32 kGeometryFormat = 0x6F;
constexpr RwInt32 kMostVertices = 0xFFFF;

bool IsShape(const Rt2dObject *object) { return object && object->type == rt2DOBJECTTYPESHAPE; }

Rt2dShapeNode *Nodes(const Rt2dNodeList *list) { return static_cast<Rt2dShapeNode *>(list->nodes->entries); }

RwInt32 NodeCount(const Rt2dNodeList *list) { return list && list->nodes ? list->nodes->count : 0; }

// A colour channel 0..255 as a byte; NaN gives 0.
RwUInt8 Byte(RwReal value)
{
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<RwUInt8>(value);
}

Rt2dColour Lerp(const Rt2dColour &base, const Rt2dColour &delta, RwReal t)
{
    return Rt2dColour{base.red + t * delta.red, base.green + t * delta.green, base.blue + t * delta.blue,
                      base.alpha + t * delta.alpha};
}

RwRGBA Bytes(const Rt2dColour &c) { return RwRGBA{Byte(c.red), Byte(c.green), Byte(c.blue), Byte(c.alpha)}; }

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
        material->color = (brush->flags & rt2dBRUSHCOLOURVARIES) ? RwRGBA{255, 255, 255, 255} : brush->colour;
        brush->material = material;
    }
    return brush->material;
}

// One flattened sub-path ready to become geometry: its points and, for fills, its triangles.
struct Part {
    Rt2dShapeNode *node;
    std::vector<Rt2dPathPoint> points;
    std::vector<RwInt32> triangles;
    RwInt32 Vertices() const { return node->fill ? static_cast<RwInt32>(points.size()) : 2 * static_cast<RwInt32>(points.size()); }
    RwInt32 Triangles() const
    {
        return node->fill ? static_cast<RwInt32>(triangles.size() / 3) : 2 * (static_cast<RwInt32>(points.size()) - 1);
    }
};

// Flattens every usable sub-path of the list's nodes (fills take closed ones only). False when
// memory runs out or the parts would need more vertices than one geometry holds (checked before
// the triangulator, whose time grows with the square of the points, sees them).
bool CollectParts(const Rt2dNodeList *list, std::vector<Part> &parts)
{
    RwInt64 vertices = 0;
    Rt2dPath *const flat = Rt2dPathCreate();
    if (!flat) {
        return false;
    }
    for (RwInt32 i = 0; i < NodeCount(list); ++i) {
        Rt2dShapeNode *const node = &Nodes(list)[i];
        if (!node->path || !node->brush) {
            continue;
        }
        for (const Rt2dPath *record = node->path; record; record = record->next) {
            if (node->fill && !record->closed) {
                continue;
            }
            if (!Rt2dSubPathFlatten(record, flat)) {
                Rt2dPathDestroy(flat);
                return false;
            }
            RwInt32 count = 0;
            const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(flat, &count);
            vertices += node->fill ? count : 2 * static_cast<RwInt64>(count);
            if (vertices > kMostVertices) {
                rt2dRefuse(rwERRORBADARGUMENT, "shape: more vertices than one geometry holds");
                Rt2dPathDestroy(flat);
                return false;
            }
            Part part{node, std::vector<Rt2dPathPoint>(points, points + count), {}};
            if (node->fill) {
                const RwInt32 *triangles = nullptr;
                const RwInt32 n = Rt2dTriangulatePath(flat, &triangles);
                part.triangles.assign(triangles, triangles + 3 * n);
                if (n == 0) {
                    continue;
                }
            } else if (count < 2) {
                continue;
            }
            parts.push_back(std::move(part));
        }
    }
    Rt2dPathDestroy(flat);
    return true;
}

void Rt2dShapeGeometryAddFill(RpGeometry *geometry, const Part &part, RpMaterial *material, RwInt32 vertexBase, RwInt32 triangleBase)
{
    const Rt2dBrush *const brush = part.node->brush;
    const RwReal z = Rt2dDeviceGetLayerDepth();
    RwReal minX = part.points[0].x, maxX = minX, minY = part.points[0].y, maxY = minY;
    for (const Rt2dPathPoint &p : part.points) {
        minX = std::fmin(minX, p.x);
        maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y);
        maxY = std::fmax(maxY, p.y);
    }
    const RwReal kx = Reciprocal(maxX - minX);
    const RwReal ky = Reciprocal(maxY - minY);
    const bool varies = (brush->flags & rt2dBRUSHCOLOURVARIES) != 0;
    const RwReal inset = part.node->path->inset;
    for (size_t i = 0; i < part.points.size(); ++i) {
        const Rt2dPathPoint &p = part.points[i];
        const RwInt32 v = vertexBase + static_cast<RwInt32>(i);
        const RwReal x = p.x - inset * p.nx;
        const RwReal y = p.y - inset * p.ny;
        geometry->morphTarget[0].verts[v] = RwV3d{x, y, z};
        const RwReal e = (x - minX) * kx;
        const RwReal f = (y - minY) * ky;
        if (varies) {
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
    for (size_t t = 0; t < part.triangles.size() / 3; ++t) {
        RpTriangle *const triangle = &geometry->triangles[triangleBase + static_cast<RwInt32>(t)];
        RpGeometryTriangleSetVertexIndices(geometry, triangle, static_cast<RwUInt16>(vertexBase + part.triangles[3 * t]),
                                           static_cast<RwUInt16>(vertexBase + part.triangles[3 * t + 1]),
                                           static_cast<RwUInt16>(vertexBase + part.triangles[3 * t + 2]));
        RpGeometryTriangleSetMaterial(geometry, triangle, material);
    }
}

void Rt2dShapeGeometryAddStroke(RpGeometry *geometry, const Part &part, RpMaterial *material, RwInt32 vertexBase,
               RwInt32 triangleBase)
{
    const Rt2dBrush *const brush = part.node->brush;
    const RwReal z = Rt2dDeviceGetLayerDepth();
    const RwReal inset = part.node->path->inset;
    const RwReal hw = brush->halfWidth;
    const RwReal l = Reciprocal(part.points.back().length);
    const bool varies = (brush->flags & rt2dBRUSHCOLOURVARIES) != 0;
    const bool textured = (brush->flags & rt2dBRUSHTEXTURED) != 0;
    const RwRGBA white = {255, 255, 255, 255};
    for (size_t i = 0; i < part.points.size(); ++i) {
        const Rt2dPathPoint &p = part.points[i];
        const RwReal t = p.length * l;
        const RwInt32 outer = vertexBase + 2 * static_cast<RwInt32>(i);
        const RwInt32 inner = outer + 1;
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
    for (size_t i = 0; i + 1 < part.points.size(); ++i) {
        const auto v = static_cast<RwUInt16>(vertexBase + 2 * static_cast<RwInt32>(i));
        RpTriangle *const first = &geometry->triangles[triangleBase + 2 * static_cast<RwInt32>(i)];
        RpGeometryTriangleSetVertexIndices(geometry, first, v, static_cast<RwUInt16>(v + 1), static_cast<RwUInt16>(v + 2));
        RpGeometryTriangleSetMaterial(geometry, first, material);
        RpGeometryTriangleSetVertexIndices(geometry, first + 1, static_cast<RwUInt16>(v + 1),
                                           static_cast<RwUInt16>(v + 3), static_cast<RwUInt16>(v + 2));
        RpGeometryTriangleSetMaterial(geometry, first + 1, material);
    }
}

// One geometry for all the parts, each adding its vertices and triangles in node order.
RpGeometry *Rt2dShapeGeometryCreate(const std::vector<Part> &parts)
{
    RwInt64 vertices = 0, triangles = 0;
    for (const Part &part : parts) {
        vertices += part.Vertices();
        triangles += part.Triangles();
    }
    RpGeometry *const geometry =
        RpGeometryCreate(static_cast<RwInt32>(vertices), static_cast<RwInt32>(triangles), kGeometryFormat);
    if (!geometry) {
        return nullptr;
    }
    RwInt32 vertexBase = 0, triangleBase = 0;
    for (const Part &part : parts) {
        RpMaterial *const material = BrushMaterial(part.node->brush);
        if (!material) {
            RpGeometryDestroy(geometry);
            return nullptr;
        }
        if (part.node->fill) {
            Rt2dShapeGeometryAddFill(geometry, part, material, vertexBase, triangleBase);
        } else {
            Rt2dShapeGeometryAddStroke(geometry, part, material, vertexBase, triangleBase);
        }
        vertexBase += part.Vertices();
        triangleBase += part.Triangles();
    }
    RpMorphTarget *const target = RpGeometryGetMorphTarget(geometry, 0);
    RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
    if (!RpGeometryUnlock(geometry)) {
        RpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

// Puts the node list's geometry on a new atomic carried to the 2-D-to-world matrix.
bool AttachGeometry(Rt2dObject *shape)
{
    Rt2dShapeData &data = shape->data.shape;
    RpGeometry *const geometry = data.nodeList ? data.nodeList->geometry : nullptr;
    if (geometry) {
        RwFrame *const frame = RwFrameCreate();
        RpAtomic *const atomic = frame ? RpAtomicCreate() : nullptr;
        if (!atomic) {
            if (frame) {
                RwFrameDestroy(frame);
            }
            return false;
        }
        RwFrameTransform(frame, Rt2dDeviceGetTransform(), rwCOMBINEREPLACE);
        RpAtomicSetFrame(atomic, frame);
        RpAtomicSetGeometry(atomic, geometry, 0);
        data.atomic = atomic;
        data.materialColours = Rt2dNodeListGetMaterialColours(data.nodeList, &data.materialCount);
    }
    shape->flags &= ~rt2dOBJECTFORM;
    return true;
}

void DestroyNodeContents(Rt2dShapeNode *node)
{
    if (node->path) {
        Rt2dPathDestroy(node->path);
    }
    if (node->brush) {
        Rt2dBrushDestroy(node->brush);
    }
    *node = Rt2dShapeNode{0, nullptr, nullptr};
}

// The brush's colour fields, and writing a transformed copy of its corners back as bases and
// deltas.
struct BrushColours {
    Rt2dColour aBase, aDelta, bBase, bDelta;
    RwRGBA colour;

    explicit BrushColours(const Rt2dBrush *brush)
        : aBase(brush->colourABase), aDelta(brush->colourADelta), bBase(brush->colourBBase),
          bDelta(brush->colourBDelta), colour(brush->colour)
    {
    }
    void Restore(Rt2dBrush *brush) const
    {
        brush->colourABase = aBase;
        brush->colourADelta = aDelta;
        brush->colourBBase = bBase;
        brush->colourBDelta = bDelta;
        brush->colour = colour;
    }
};

}  // namespace

void rt2dBrushTransformCorners(Rt2dBrush *brush, const Rt2dColour *multiplier, const Rt2dColour *offset)
{
    auto plus = [](const Rt2dColour &a, const Rt2dColour &b) {
        return Rt2dColour{a.red + b.red, a.green + b.green, a.blue + b.blue, a.alpha + b.alpha};
    };
    auto minus = [](const Rt2dColour &a, const Rt2dColour &b) {
        return Rt2dColour{a.red - b.red, a.green - b.green, a.blue - b.blue, a.alpha - b.alpha};
    };
    const Rt2dColour q0 = brush->colourBBase;
    const Rt2dColour q1 = plus(brush->colourBBase, brush->colourBDelta);
    const Rt2dColour q2 = plus(brush->colourABase, brush->colourADelta);
    const Rt2dColour q3 = brush->colourABase;
    Rt2dBrushTransformColour(brush, &q0, &q1, &q2, &q3, multiplier, offset);
    // The transform leaves the far corners where the deltas belong.
    brush->colourADelta = minus(brush->colourADelta, brush->colourABase);
    brush->colourBDelta = minus(brush->colourBDelta, brush->colourBBase);
}

// Node lists.

Rt2dNodeList *Rt2dNodeListCreate(RwInt32 n)
{
    if (n < 0) {
        return nullptr;
    }
    auto *const list = static_cast<Rt2dNodeList *>(RwMalloc(sizeof(Rt2dNodeList), kListHint));
    if (!list) {
        return nullptr;
    }
    *list = Rt2dNodeList{RwGrowableArrayCreate(sizeof(Rt2dShapeNode), kListHint), 1, nullptr, -1};
    void *const nodes = list->nodes && n > 0 ? RwGrowableArrayGetNewEntries(list->nodes, n, kListHint) : nullptr;
    if (!list->nodes || (n > 0 && !nodes)) {
        if (list->nodes) {
            RwGrowableArrayDestroy(list->nodes);
        }
        RwFree(list);
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY));
        return nullptr;
    }
    if (n > 0) {
        std::memset(nodes, 0, sizeof(Rt2dShapeNode) * static_cast<size_t>(n));
    }
    return list;
}

Rt2dNodeList *Rt2dNodeListAddRef(Rt2dNodeList *list)
{
    if (list) {
        ++list->refCount;
    }
    return list;
}

RwBool Rt2dNodeListDestroy(Rt2dNodeList *list)
{
    if (!list || --list->refCount > 0) {
        return 0;
    }
    for (RwInt32 i = 0; i < NodeCount(list); ++i) {
        DestroyNodeContents(&Nodes(list)[i]);
    }
    if (list->nodes) {
        RwGrowableArrayDestroy(list->nodes);
    }
    if (list->geometry) {
        RpGeometryDestroy(list->geometry);
    }
    RwFree(list);
    return 1;
}

RwInt32 Rt2dNodeListGetNodeCount(const Rt2dNodeList *list) { return NodeCount(list); }

Rt2dShapeNode *Rt2dNodeListGetNode(const Rt2dNodeList *list, RwInt32 index)
{
    return index >= 0 && index < NodeCount(list) ? &Nodes(list)[index] : nullptr;
}

Rt2dNodeList *Rt2dNodeListCompile(Rt2dNodeList *list)
{
    if (!list) {
        return nullptr;
    }
    if (list->geometry) {
        RpGeometryDestroy(list->geometry);
        list->geometry = nullptr;
    }
    std::vector<Part> parts;
    if (!CollectParts(list, parts)) {
        return nullptr;
    }
    if (parts.empty()) {
        return list;
    }
    list->geometry = Rt2dShapeGeometryCreate(parts);
    return list->geometry ? list : nullptr;
}

RwRGBA *Rt2dNodeListGetMaterialColours(const Rt2dNodeList *list, RwInt32 *count)
{
    *count = 0;
    if (!list || !list->geometry) {
        return nullptr;
    }
    const RwInt32 n = RpGeometryGetNumMaterials(list->geometry);
    if (n <= 0) {
        return nullptr;
    }
    auto *const colours = static_cast<RwRGBA *>(RwMalloc(sizeof(RwRGBA) * static_cast<size_t>(n), kListHint));
    if (!colours) {
        return nullptr;
    }
    for (RwInt32 i = 0; i < n; ++i) {
        colours[i] = RpGeometryGetMaterial(list->geometry, i)->color;
    }
    *count = n;
    return colours;
}

// Shapes.

Rt2dObject *Rt2dShapeCreate()
{
    Rt2dObject *const shape = Rt2dObjectInit(rt2dObjectAlloc(), rt2DOBJECTTYPESHAPE);
    if (!shape) {
        return nullptr;
    }
    shape->data.shape.nodeList = Rt2dNodeListCreate(0);
    if (!shape->data.shape.nodeList) {
        rt2dObjectFree(shape);
        return nullptr;
    }
    shape->flags |= rt2dOBJECTFORM;
    return shape;
}

RwBool Rt2dShapeDestroy(Rt2dObject *shape) { return Rt2dObjectDestroy(shape); }

void rt2dShapeDestroyData(Rt2dObject *shape)
{
    Rt2dShapeUncompile(shape);
    Rt2dNodeListDestroy(shape->data.shape.nodeList);
    shape->data.shape = Rt2dShapeData{};
}

Rt2dObject *Rt2dShapeCopy(Rt2dObject *destination, const Rt2dObject *source)
{
    if (!destination || !IsShape(source) || destination == source) {
        return nullptr;
    }
    const Rt2dShapeData &from = source->data.shape;
    Rt2dShapeData to = {from.nodeList, nullptr, 0, nullptr};
    if (from.atomic) {
        RwFrame *const frame = RwFrameCreate();
        RpAtomic *const atomic = frame ? RpAtomicClone(from.atomic) : nullptr;
        if (!atomic) {
            if (frame) {
                RwFrameDestroy(frame);
            }
            return nullptr;
        }
        if (RwFrame *const original = RpAtomicGetFrame(from.atomic)) {
            RwFrameTransform(frame, RwFrameGetMatrix(original), rwCOMBINEREPLACE);
        }
        RpAtomicSetFrame(atomic, frame);
        to.atomic = atomic;
        if (from.materialColours && from.materialCount > 0) {
            const size_t bytes = sizeof(RwRGBA) * static_cast<size_t>(from.materialCount);
            to.materialColours = static_cast<RwRGBA *>(RwMalloc(bytes, kListHint));
            if (to.materialColours) {
                std::memcpy(to.materialColours, from.materialColours, bytes);
                to.materialCount = from.materialCount;
            }
        }
    }
    *destination = *source;
    destination->data.shape = to;
    Rt2dNodeListAddRef(to.nodeList);
    return destination;
}

Rt2dObject *Rt2dShapeAddNode(Rt2dObject *shape, RwInt32 fill, Rt2dPath *path, Rt2dBrush *brush)
{
    if (!IsShape(shape) || !shape->data.shape.nodeList) {
        return nullptr;
    }
    Rt2dNodeList *const list = shape->data.shape.nodeList;
    auto *const node = static_cast<Rt2dShapeNode *>(RwGrowableArrayGetNewEntry(list->nodes, kListHint));
    if (!node) {
        return nullptr;
    }
    *node = Rt2dShapeNode{fill, path, Rt2dBrushAddRef(brush)};
    return shape;
}

RwInt32 Rt2dShapeGetNodeCount(const Rt2dObject *shape)
{
    return IsShape(shape) ? NodeCount(shape->data.shape.nodeList) : 0;
}

Rt2dObject *Rt2dShapeSetNodeList(Rt2dObject *shape, RwInt32 n, Rt2dNodeList *list)
{
    if (!IsShape(shape)) {
        return nullptr;
    }
    Rt2dNodeList *const next = list ? Rt2dNodeListAddRef(list) : Rt2dNodeListCreate(n);
    if (!next) {
        return nullptr;
    }
    Rt2dShapeUncompile(shape);
    Rt2dNodeListDestroy(shape->data.shape.nodeList);
    shape->data.shape.nodeList = next;
    return shape;
}

Rt2dNodeList *Rt2dShapeGetNodeList(const Rt2dObject *shape) { return IsShape(shape) ? shape->data.shape.nodeList : nullptr; }

Rt2dObject *Rt2dShapeCompile(Rt2dObject *shape)
{
    if (!IsShape(shape) || !shape->data.shape.nodeList) {
        return nullptr;
    }
    Rt2dShapeUncompile(shape);
    if (!Rt2dNodeListCompile(shape->data.shape.nodeList) || !AttachGeometry(shape)) {
        return nullptr;
    }
    return shape;
}

Rt2dObject *Rt2dShapeUncompile(Rt2dObject *shape)
{
    if (!IsShape(shape)) {
        return nullptr;
    }
    Rt2dShapeData &data = shape->data.shape;
    if (data.atomic) {
        RwFrame *const frame = RpAtomicGetFrame(data.atomic);
        RpAtomicSetFrame(data.atomic, nullptr);
        if (frame) {
            RwFrameDestroy(frame);
        }
        RpAtomicDestroy(data.atomic);
        data.atomic = nullptr;
    }
    RwFree(data.materialColours);
    data.materialColours = nullptr;
    data.materialCount = 0;
    shape->flags |= rt2dOBJECTFORM;
    return shape;
}

RwBool Rt2dShapeIsCompiled(const Rt2dObject *shape) { return IsShape(shape) && !(shape->flags & rt2dOBJECTFORM); }

Rt2dObject *Rt2dShapeRender(Rt2dObject *shape, const Rt2dColour *multiplier, const Rt2dColour *offset)
{
    if (!IsShape(shape)) {
        return nullptr;
    }
    if (!Rt2dObjectIsVisible(shape)) {
        return shape;
    }
    const Rt2dColour &sm = shape->colourMultiplier;
    const Rt2dColour &so = shape->colourOffset;
    const Rt2dColour m = {sm.red * multiplier->red, sm.green * multiplier->green, sm.blue * multiplier->blue,
                          sm.alpha * multiplier->alpha};
    const Rt2dColour o = {so.red * multiplier->red + offset->red * 255.0f,
                          so.green * multiplier->green + offset->green * 255.0f,
                          so.blue * multiplier->blue + offset->blue * 255.0f,
                          so.alpha * multiplier->alpha + offset->alpha * 255.0f};
    Rt2dShapeData &data = shape->data.shape;
    if (!(shape->flags & rt2dOBJECTFORM)) {
        RpGeometry *const geometry = data.atomic ? RpAtomicGetGeometry(data.atomic) : nullptr;
        const RwInt32 materials = geometry ? RpGeometryGetNumMaterials(geometry) : 0;
        for (RwInt32 i = 0; i < materials && i < data.materialCount; ++i) {
            const RwRGBA &saved = data.materialColours[i];
            // Just below 255 rounds up, so a full colour times 1 stays full.
            auto channel = [](RwReal value) -> RwUInt8 {
                return value > 254.0f ? 255 : Byte(value);
            };
            RpGeometryGetMaterial(geometry, i)->color =
                RwRGBA{channel(saved.red * m.red + o.red), channel(saved.green * m.green + o.green),
                       channel(saved.blue * m.blue + o.blue), channel(saved.alpha * m.alpha + o.alpha)};
        }
        shape->flags &= ~rt2dOBJECTCOLOURCHANGED;
        if (rt2dObjectMatrixStep(shape) < 0) {
            return shape;
        }
        if (data.atomic && RpAtomicGetFrame(data.atomic)) {
            RwFrameTransform(RpAtomicGetFrame(data.atomic), Rt2dDeviceGetTransform(), rwCOMBINEREPLACE);
            RpAtomicRender(data.atomic);
        }
        Rt2dCTMPop();
        return shape;
    }
    if (rt2dObjectMatrixStep(shape) < 0) {
        return shape;
    }
    for (RwInt32 i = 0; i < NodeCount(data.nodeList); ++i) {
        Rt2dShapeNode *const node = &Nodes(data.nodeList)[i];
        if (!node->path || !node->brush) {
            continue;
        }
        const BrushColours saved(node->brush);
        rt2dBrushTransformCorners(node->brush, &m, &o);
        if (node->fill) {
            Rt2dPathFill(node->path, node->brush);
        } else {
            Rt2dPathStroke(node->path, node->brush);
        }
        saved.Restore(node->brush);
    }
    Rt2dCTMPop();
    return shape;
}

Rt2dObject *Rt2dShapeRenderIdentity(Rt2dObject *shape)
{
    const Rt2dColour one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Rt2dColour zero = {0.0f, 0.0f, 0.0f, 0.0f};
    return Rt2dShapeRender(shape, &one, &zero);
}

// The chunks.

RwUInt32 Rt2dNodeListStreamGetSize(const Rt2dNodeList *list)
{
    RwUInt32 size = 8;
    for (RwInt32 i = 0; i < NodeCount(list); ++i) {
        const Rt2dShapeNode &node = Nodes(list)[i];
        size += 4;
        if (node.path && node.brush) {
            size += 4 + Rt2dPathStreamGetSize(node.path) + Rt2dBrushStreamGetSize(node.brush);
        }
    }
    return size;
}

Rt2dNodeList *Rt2dNodeListStreamWrite(Rt2dNodeList *list, RwStream *stream)
{
    if (!list || !stream) {
        return nullptr;
    }
    rt2dFieldWriter out{stream};
    out.Int32(kNodeListVersion);
    out.Int32(NodeCount(list));
    for (RwInt32 i = 0; out.ok && i < NodeCount(list); ++i) {
        const Rt2dShapeNode &node = Nodes(list)[i];
        if (node.path && node.brush) {
            out.Int32(kNodeFilled);
            out.Int32(node.fill);
            out.ok = out.ok && Rt2dPathStreamWrite(node.path, stream) && Rt2dBrushStreamWrite(node.brush, stream);
        } else {
            out.Int32(0);
        }
    }
    return out.ok ? list : nullptr;
}

Rt2dNodeList *Rt2dNodeListStreamRead(RwStream *stream)
{
    rt2dFieldReader in{stream};
    const RwInt32 version = in.Int32();
    const RwInt32 n = in.Int32();
    if (!in.ok) {
        rt2dRefuseChunk("node list", rwERRORREADSHORT, "the stream ends inside its 8-byte header");
        return nullptr;
    }
    if (version != kNodeListVersion) {
        rt2dRefuseChunk("node list", rwERRORBADVERSION, "version " + std::to_string(version) + " is not 1");
        return nullptr;
    }
    if (!in.Fits(n, 4)) {
        rt2dRefuseChunk("node list", rwERRORBADARGUMENT, std::to_string(n) + " nodes do not fit in the bytes left");
        return nullptr;
    }
    Rt2dNodeList *const list = Rt2dNodeListCreate(n);
    if (!list) {
        rt2dRefuseChunk("node list", rwERRORNOMEMORY, "no memory for its nodes");
        return nullptr;
    }
    for (RwInt32 i = 0; i < n; ++i) {
        Rt2dShapeNode &node = Nodes(list)[i];
        const RwInt32 contents = in.Int32();
        if (in.ok && contents == kNodeFilled) {
            node.fill = in.Int32();
            if (in.ok && RwStreamFindChunk(stream, rt2dID_PATH, nullptr, nullptr)) {
                node.path = Rt2dPathStreamRead(stream);
            }
            if (node.path && RwStreamFindChunk(stream, rt2dID_BRUSH, nullptr, nullptr)) {
                node.brush = Rt2dBrushStreamRead(stream);
            }
            if (!node.path || !node.brush) {
                rt2dRefuseChunk("node list", rwERRORREADSHORT,
                                "node " + std::to_string(i) + " lacks a readable path or brush chunk");
                Rt2dNodeListDestroy(list);
                return nullptr;
            }
        }
        if (!in.ok) {
            rt2dRefuseChunk("node list", rwERRORREADSHORT, "the stream ends inside node " + std::to_string(i));
            Rt2dNodeListDestroy(list);
            return nullptr;
        }
    }
    if (!Rt2dNodeListCompile(list)) {
        rt2dRefuseChunk("node list", rwERRORBADARGUMENT, "its paths do not make a geometry");
        Rt2dNodeListDestroy(list);
        return nullptr;
    }
    return list;
}

RwUInt32 rt2dShapeBodyStreamGetSize(const Rt2dObject *shape, const rt2dNodeListTable *table)
{
    return table ? 4 : Rt2dNodeListStreamGetSize(shape->data.shape.nodeList);
}

bool rt2dShapeBodyStreamWrite(const Rt2dObject *shape, RwStream *stream, const rt2dNodeListTable *table)
{
    Rt2dNodeList *const list = shape->data.shape.nodeList;
    if (!table) {
        return Rt2dNodeListStreamWrite(list, stream) != nullptr;
    }
    const RwInt32 index = list ? list->streamIndex : -1;
    if (index < 0 || index >= table->count || table->lists[index] != list) {
        return false;
    }
    return rt2dFieldWriter{stream}.Int32(index);
}

bool rt2dShapeBodyStreamRead(Rt2dObject *shape, RwStream *stream, const rt2dNodeListTable *table)
{
    shape->data.shape = Rt2dShapeData{};
    shape->flags |= rt2dOBJECTFORM;
    if (table) {
        rt2dFieldReader in{stream};
        const RwInt32 index = in.Int32();
        if (!in.ok || index < 0 || index >= table->count) {
            rt2dRefuseChunk("scene chunk", in.ok ? rwERRORBADARGUMENT : rwERRORREADSHORT,
                            in.ok ? "a shape names node list " + std::to_string(index) + " of " +
                                        std::to_string(table->count)
                                  : "the stream ends inside a shape");
            return false;
        }
        shape->data.shape.nodeList = Rt2dNodeListAddRef(table->lists[index]);
    } else {
        shape->data.shape.nodeList = Rt2dNodeListStreamRead(stream);
        if (!shape->data.shape.nodeList) {
            return false;
        }
    }
    if (!AttachGeometry(shape)) {
        rt2dRefuseChunk("shape chunk", rwERRORNOMEMORY, "no atomic for its geometry");
        return false;
    }
    return true;
}

RwUInt32 Rt2dShapeStreamGetSize(const Rt2dObject *shape) { return rt2dObjectStreamGetSize(shape); }

Rt2dObject *Rt2dShapeStreamWrite(Rt2dObject *shape, RwStream *stream)
{
    return rt2dObjectStreamWrite(shape, stream, rt2DOBJECTTYPESHAPE);
}

Rt2dObject *Rt2dShapeStreamRead(RwStream *stream) { return rt2dObjectStreamRead(stream, rt2DOBJECTTYPESHAPE); }
