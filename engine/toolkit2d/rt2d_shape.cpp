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

// Turns paths and brushes into drawable shapes. A node list, shared between shapes by a reference
// count, holds fill and stroke nodes; compiling it flattens the paths, triangulates the fills and
// builds one geometry, which each shape mounts on an atomic of its own. While its form flag is
// set, a shape draws node by node with brush colours changed for the moment; a compiled shape
// recolours the geometry's materials from its saved copy and renders the atomic. Streams carry
// nodes, not geometry, so reading a list compiles it again.
constexpr RwUInt32 kListHint = rt2dHintEvent(rt2dID_SHAPE);
// Leads each node list in a stream; the reader steps over the word without comparing it.
constexpr RwInt32 kNodeListVersion = 1;
constexpr RwInt32 kNodeFilled = 4;  // a node's contents flag when a path and a brush follow
constexpr RwInt32 kMostVertices = 0xFFFF;

bool IsShape(const Rt2dObject *object) { return object && object->type == rt2DOBJECTTYPESHAPE; }

// The list must have a node array; loops get that from NodeCount, which gives 0 without one.
// Adding a node may move the array, so an address from here should not be kept across an add.
Rt2dShapeNode *Nodes(const Rt2dNodeList *list) { return static_cast<Rt2dShapeNode *>(list->nodes->entries); }

RwInt32 NodeCount(const Rt2dNodeList *list) { return list && list->nodes ? list->nodes->count : 0; }

// A colour channel 0..255 as a byte; NaN gives 0.
RwUInt8 Byte(RwReal value)
{
    // The test is negated because every comparison with NaN is false, which sends NaN this way as
    // well. Converting a NaN or an out-of-range value to a byte would be undefined.
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<RwUInt8>(value);
}

// One flattened sub-path ready to become geometry: its points and, for fills, its triangles,
// kept here while the geometry is built from views of them.
struct Part {
    // Points into the node list and is not owned, so the list must not change while parts are in
    // use.
    Rt2dShapeNode *node;
    std::vector<Rt2dPathPoint> points;
    std::vector<RwInt32> triangles;
    Rt2dShapeGeometryPart View() const
    {
        // The view borrows the vectors' buffers and is good only while this part stays alive and
        // unchanged. Three indices make one triangle, hence the division.
        return Rt2dShapeGeometryPart{node, points.data(), static_cast<RwInt32>(points.size()), triangles.data(),
                                     static_cast<RwInt32>(triangles.size() / 3)};
    }
};

// Flattens every usable sub-path of the list's nodes (fills take closed ones only). False when
// memory runs out or the parts would need more vertices than one geometry holds (checked before
// the triangulator, whose time grows with the square of the points, sees them).
bool CollectParts(const Rt2dNodeList *list, std::vector<Part> &parts)
{
    RwInt64 vertices = 0;
    // One scratch path takes the flattened form of each sub-path in turn, and every way out of the
    // function has to destroy it.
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
            // An open outline has no inside to fill, so it is passed over without failing the
            // list.
            if (node->fill && !record->closed) {
                continue;
            }
            if (!Rt2dSubPathFlatten(record, flat)) {
                Rt2dPathDestroy(flat);
                return false;
            }
            RwInt32 count = 0;
            const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(flat, &count);
            // A fill counts one vertex per point, a stroke two. A fill of 100 points and a stroke
            // of 50 come to 100 + 100 = 200. The total is 64-bit so that the sum cannot overflow
            // before it is compared.
            vertices += node->fill ? count : 2 * static_cast<RwInt64>(count);
            if (vertices > kMostVertices) {
                rt2dRefuse(rwERRORBADARGUMENT, "shape: more vertices than one geometry holds");
                Rt2dPathDestroy(flat);
                return false;
            }
            // The points are copied because the scratch path is overwritten by the next sub-path.
            Part part{node, std::vector<Rt2dPathPoint>(points, points + count), {}};
            if (node->fill) {
                const RwInt32 *triangles = nullptr;
                const RwInt32 n = Rt2dTriangulatePath(flat, &triangles);
                part.triangles.assign(triangles, triangles + 3 * n);
                // A fill that yields no triangles is left out, though its points have already
                // counted towards the limit.
                if (n == 0) {
                    continue;
                }
            } else if (count < 2) {
                // A single point has no segment to stroke.
                continue;
            }
            parts.push_back(std::move(part));
        }
    }
    Rt2dPathDestroy(flat);
    return true;
}

// Puts the node list's geometry on a new atomic carried to the 2-D-to-world matrix.
bool AttachGeometry(Rt2dObject *shape)
{
    Rt2dShapeData &data = shape->data.shape;
    RpGeometry *const geometry = data.nodeList ? data.nodeList->geometry : nullptr;
    // Having no geometry is not a failure: a list with nothing to draw leaves the shape compiled
    // but without an atomic, and rendering then draws nothing.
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
        // Rendering overwrites the colours in the geometry's materials, so the shape keeps its own
        // copy of them to compute from.
        data.materialColours = Rt2dNodeListGetMaterialColours(data.nodeList, &data.materialCount);
    }
    // Cleared only once everything is in place; from here the shape counts as compiled.
    shape->flags &= ~rt2dOBJECTFORM;
    return true;
}

// The node owns its path and holds a reference to its brush. It is emptied afterwards so that it
// keeps no pointer to either.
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

// The brush stores two corners as bases and the other two as differences from them, while the
// colour transform works on four whole corners, so they are converted there and back. A base of
// 100 with a delta of 50 goes in as corners 100 and 150; if these come back as 60 and 85, the
// stored delta becomes 25. The change is made in place, so a caller that wants the old colours
// must save them first.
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
        rt2dErrorPost(RwErrorMakeCode(rwERRORNOMEMORY));
        return nullptr;
    }
    if (n > 0) {
        // Zeroed nodes have no path or brush, so loops skip them and a list that is only partly
        // read can be destroyed.
        std::memset(nodes, 0, sizeof(Rt2dShapeNode) * static_cast<size_t>(n));
    }
    // The caller holds the one starting reference. The stream index of -1 means the list has no
    // place in a table yet.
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
    // Gives 0 both for null and while other references remain; 1 means that the list is gone.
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
    // A null list counts as having no nodes, so it needs no test of its own.
    return index >= 0 && index < NodeCount(list) ? &Nodes(list)[index] : nullptr;
}

Rt2dNodeList *Rt2dNodeListCompile(Rt2dNodeList *list)
{
    if (!list) {
        return nullptr;
    }
    // Dropped first, so a failed compile leaves no geometry rather than one that no longer matches
    // the nodes.
    if (list->geometry) {
        RpGeometryDestroy(list->geometry);
        list->geometry = nullptr;
    }
    std::vector<Part> parts;
    if (!CollectParts(list, parts)) {
        return nullptr;
    }
    // Nothing to draw is still a success, with a null geometry that AttachGeometry accepts.
    if (parts.empty()) {
        return list;
    }
    // The views point into the buffers held by parts, so they are made once parts is complete, and
    // parts has to outlive the call that builds the geometry.
    std::vector<Rt2dShapeGeometryPart> views;
    views.reserve(parts.size());
    for (const Part &part : parts) {
        views.push_back(part.View());
    }
    list->geometry = Rt2dShapeGeometryCreate(views.data(), static_cast<RwInt32>(views.size()));
    return list->geometry ? list : nullptr;
}

// The caller owns the returned array and releases it with RwFree. Without geometry, materials or
// memory the result is null and the count 0, so the count can be relied on to bound the array.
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
    // A new shape starts uncompiled, with an empty list ready for nodes.
    shape->flags |= rt2dOBJECTFORM;
    return shape;
}

RwBool Rt2dShapeDestroy(Rt2dObject *shape) { return Rt2dObjectDestroy(shape); }

void rt2dShapeDestroyData(Rt2dObject *shape)
{
    // The atomic goes before the node list, since it draws the geometry that belongs to the list.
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
    // The node list is shared, not duplicated, so a node added through either shape is in the list
    // of both. The atomic and the colours start empty and are made separately below.
    Rt2dShapeData to = {from.nodeList, nullptr, 0, nullptr};
    if (from.atomic) {
        // The copy needs a frame of its own, because each shape writes its matrix into its frame
        // when it renders.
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
            // Lack of memory for the colours does not fail the copy: the count stays 0, and
            // rendering then leaves the material colours alone.
            if (to.materialColours) {
                std::memcpy(to.materialColours, from.materialColours, bytes);
                to.materialCount = from.materialCount;
            }
        }
    }
    *destination = *source;
    // Replaces the source's atomic and colour pointers, which the record assignment has just
    // copied and which two shapes must not both own.
    destination->data.shape = to;
    // Taken last, when nothing can fail any more, so the early returns have no reference to give
    // back.
    Rt2dNodeListAddRef(to.nodeList);
    return destination;
}

// On success the list takes over the path and adds a reference to the brush, so the caller gives
// up the path but keeps its own brush reference. On a null return both stay with the caller. A
// shape that is already compiled keeps drawing its old geometry until it is compiled again.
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
    // With a list given, n is ignored and the list is shared; otherwise n empty nodes are made.
    // The new reference is taken before the old one is dropped, so setting the list the shape
    // already has cannot free it in between.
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
    // The old atomic is dropped before its geometry is replaced. If either step below fails, the
    // shape stays uncompiled and is still drawn node by node.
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
        // Detached before the frame is destroyed, so that the atomic is not left pointing at a
        // freed frame.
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
    // Set even when there was no atomic, so that uncompiling a shape twice is harmless.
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
    // The incoming offset is in 0..1 and is scaled up, while the shape's own is already in 0..255.
    // An own offset of 20 under a multiplier of 0.5 and an incoming 0.2 gives 10 + 51 = 61.
    const Rt2dColour o = {so.red * multiplier->red + offset->red * 255.0f,
                          so.green * multiplier->green + offset->green * 255.0f,
                          so.blue * multiplier->blue + offset->blue * 255.0f,
                          so.alpha * multiplier->alpha + offset->alpha * 255.0f};
    Rt2dShapeData &data = shape->data.shape;
    if (!(shape->flags & rt2dOBJECTFORM)) {
        RpGeometry *const geometry = data.atomic ? RpAtomicGetGeometry(data.atomic) : nullptr;
        const RwInt32 materials = geometry ? RpGeometryGetNumMaterials(geometry) : 0;
        // Bounded by both counts: materialColours is null when materialCount is 0.
        for (RwInt32 i = 0; i < materials && i < data.materialCount; ++i) {
            const RwRGBA &saved = data.materialColours[i];
            // Just below 255 rounds up, so a full colour times 1 stays full.
            auto channel = [](RwReal value) -> RwUInt8 {
                // So 254.5 becomes 255, while 254.0 gives 254 and 200.7 gives 200.
                return value > 254.0f ? 255 : Byte(value);
            };
            // Worked out from the saved colour, not from the material's present one; otherwise a
            // multiplier of 0.5 would turn 200 into 100 on one draw and 50 on the next. Shapes
            // sharing the list share these materials, so the colours are set again before each
            // render.
            RpGeometryGetMaterial(geometry, i)->color =
                RwRGBA{channel(saved.red * m.red + o.red), channel(saved.green * m.green + o.green),
                       channel(saved.blue * m.blue + o.blue), channel(saved.alpha * m.alpha + o.alpha)};
        }
        shape->flags &= ~rt2dOBJECTCOLOURCHANGED;
        if (rt2dObjectMatrixStep(shape) < 0) {
            return shape;
        }
        if (data.atomic && RpAtomicGetFrame(data.atomic)) {
            // Read again for each draw, after the matrix step, instead of relying on the transform
            // stored when the geometry was attached.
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
        // The transform below changes the brush in place, and other nodes may refer to the same
        // brush. Without the saved copy the colours would drift a little further on each draw.
        const BrushColours saved(node->brush);
        rt2dBrushTransformCorners(node->brush, &m, &o);
        if (node->fill) {
            Rt2dPathFill(node->path, node->brush);
        } else {
            Rt2dPathStroke(node->path, node->brush);
        }
        saved.Restore(node->brush);
    }
    // Pairs with the matrix step before the loop; the negative result there returned without a
    // pop.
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
    // The version and count words. Each node adds 4 bytes for its contents flag, and a filled one
    // 4 more for its fill word plus its two chunks. One filled and one empty node make 8 + 8 + 4 =
    // 20 bytes and the chunks.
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
        // A node with only a path or only a brush is written as empty, so it comes back with
        // neither. Rt2dNodeListStreamGetSize makes the same test, and the two must stay in step.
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
    in.Int32();  // the version word, written as 1
    const RwInt32 n = in.Int32();
    if (!in.ok) {
        rt2dRefuseChunk("node list", rwERRORREADSHORT, "the stream ends inside its 8-byte header");
        return nullptr;
    }
    // Each node takes at least its 4-byte contents flag, so 10 nodes need 40 bytes to be left. The
    // test comes before memory is reserved for them.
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
        // A flag with any other value leaves the node empty, and no further fields are read for
        // it.
        if (in.ok && contents == kNodeFilled) {
            node.fill = in.Int32();
            if (in.ok && RwStreamFindChunk(stream, rt2dID_PATH, nullptr, nullptr)) {
                node.path = Rt2dPathStreamRead(stream);
            }
            // The brush is looked for only after its path was read, since the writer puts them in
            // that order.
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
    // The geometry is not in the stream, so it is built here, once for all the shapes that will
    // share the list.
    if (!Rt2dNodeListCompile(list)) {
        rt2dRefuseChunk("node list", rwERRORBADARGUMENT, "its paths do not make a geometry");
        Rt2dNodeListDestroy(list);
        return nullptr;
    }
    return list;
}

RwUInt32 rt2dShapeBodyStreamGetSize(const Rt2dObject *shape, const rt2dNodeListTable *table)
{
    // Inside a scene a shape is just its 4-byte index into the table; on its own it carries the
    // whole list.
    return table ? 4 : Rt2dNodeListStreamGetSize(shape->data.shape.nodeList);
}

bool rt2dShapeBodyStreamWrite(const Rt2dObject *shape, RwStream *stream, const rt2dNodeListTable *table)
{
    Rt2dNodeList *const list = shape->data.shape.nodeList;
    if (!table) {
        return Rt2dNodeListStreamWrite(list, stream) != nullptr;
    }
    const RwInt32 index = list ? list->streamIndex : -1;
    // The index on the list may be left from writing another scene, so it counts only if the table
    // holds this very list at that place.
    if (index < 0 || index >= table->count || table->lists[index] != list) {
        return false;
    }
    return rt2dFieldWriter{stream}.Int32(index);
}

bool rt2dShapeBodyStreamRead(Rt2dObject *shape, RwStream *stream, const rt2dNodeListTable *table)
{
    // Reset before the first read that can fail, so that destroying the shape after a refusal
    // meets no stale pointers.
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
        // The shape takes a reference of its own, because the scene reader gives up the table's
        // references when it has finished.
        shape->data.shape.nodeList = Rt2dNodeListAddRef(table->lists[index]);
    } else {
        // The starting reference of a freshly read list passes straight to the shape, so none is
        // added.
        shape->data.shape.nodeList = Rt2dNodeListStreamRead(stream);
        if (!shape->data.shape.nodeList) {
            return false;
        }
    }
    // The list was compiled when it was read, so the shape needs only an atomic; success also
    // marks it as compiled.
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
