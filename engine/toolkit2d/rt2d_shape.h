// Shapes: 2-D objects that paint a list of paths with brushes, each node filling or stroking
// one path. A shape draws node by node through the immediate fills and strokes, or compiled
// into world geometry whose triangles come from flattening each path and triangulating each
// closed sub-path. Node lists are shared between shapes by reference counting.
#pragma once

#include "engine/core/growable_array.h"
#include "engine/core/types.h"
#include "engine/toolkit2d/rt2d_object.h"

struct RpGeometry;
struct RpMaterial;
struct RwStream;
struct Rt2dPathPoint;
struct Rt2dBrush;
struct Rt2dPath;

struct Rt2dShapeNode {
    RwInt32 fill;       // 1 fill, 0 stroke
    Rt2dPath *path;     // owned
    Rt2dBrush *brush;   // one reference held
};

struct Rt2dNodeList {
    RwGrowableArray *nodes;  // of Rt2dShapeNode
    RwInt32 refCount;
    RpGeometry *geometry;  // the compiled form, or none
    RwInt32 streamIndex;   // its place in the node-list table while a scene is written
};

// Shapes. A new shape has an empty node list of its own and is not compiled.
Rt2dObject *Rt2dShapeCreate();
RwBool Rt2dShapeDestroy(Rt2dObject *shape);
// Shares the source's node list; the compiled atomic is cloned onto a frame of its own.
Rt2dObject *Rt2dShapeCopy(Rt2dObject *destination, const Rt2dObject *source);
// Appends a node: the shape takes the path and adds a reference to the brush.
Rt2dObject *Rt2dShapeAddNode(Rt2dObject *shape, RwInt32 fill, Rt2dPath *path, Rt2dBrush *brush);
RwInt32 Rt2dShapeGetNodeCount(const Rt2dObject *shape);
// Shares the given node list, or makes one of n empty nodes when none is given.
Rt2dObject *Rt2dShapeSetNodeList(Rt2dObject *shape, RwInt32 n, Rt2dNodeList *list);
Rt2dNodeList *Rt2dShapeGetNodeList(const Rt2dObject *shape);
Rt2dObject *Rt2dShapeCompile(Rt2dObject *shape);
Rt2dObject *Rt2dShapeUncompile(Rt2dObject *shape);
RwBool Rt2dShapeIsCompiled(const Rt2dObject *shape);
Rt2dObject *Rt2dShapeRender(Rt2dObject *shape, const Rt2dColour *multiplier, const Rt2dColour *offset);
Rt2dObject *Rt2dShapeRenderIdentity(Rt2dObject *shape);

// Node lists.
Rt2dNodeList *Rt2dNodeListCreate(RwInt32 n);
Rt2dNodeList *Rt2dNodeListAddRef(Rt2dNodeList *list);
// Drops one reference; true when that was the last and the list is gone.
RwBool Rt2dNodeListDestroy(Rt2dNodeList *list);
RwInt32 Rt2dNodeListGetNodeCount(const Rt2dNodeList *list);
Rt2dShapeNode *Rt2dNodeListGetNode(const Rt2dNodeList *list, RwInt32 index);
// Builds the list's geometry from its flattened paths (null when it cannot be built).
Rt2dNodeList *Rt2dNodeListCompile(Rt2dNodeList *list);
// A new array (freed with RwFree) of the colours of the geometry's materials, and their count.
RwRGBA *Rt2dNodeListGetMaterialColours(const Rt2dNodeList *list, RwInt32 *count);

// Shape geometry. A part is one flattened sub-path of a node: its points (a fill's closed, the
// last equal to the first) and, for a fill, the triangulator's index triples into them. A fill
// part adds a vertex a point and its triangles; a stroke part two vertices a point (outer and
// inner edge) and two triangles a segment.
struct Rt2dShapeGeometryPart {
    const Rt2dShapeNode *node;  // its fill flag, path (the inset) and brush
    const Rt2dPathPoint *points;
    RwInt32 pointCount;
    const RwInt32 *triangles;
    RwInt32 triangleCount;
};
RwInt32 Rt2dShapeGeometryPartVertices(const Rt2dShapeGeometryPart *part);
RwInt32 Rt2dShapeGeometryPartTriangles(const Rt2dShapeGeometryPart *part);
// One geometry (format 0x6F) of the parts in order, their vertex and triangle bases running on,
// each in its brush's material (made the first time a brush paints); its bounding sphere
// computed and unlocked. Null without parts, with more vertices than a geometry holds, or when
// memory runs out.
RpGeometry *Rt2dShapeGeometryCreate(const Rt2dShapeGeometryPart *parts, RwInt32 count);
// The part's vertices from vertexBase and triangles from triangleBase of a locked geometry.
RpGeometry *Rt2dShapeGeometryAddFill(RpGeometry *geometry, const Rt2dShapeGeometryPart *part, RpMaterial *material,
                                     RwInt32 vertexBase, RwInt32 triangleBase);
RpGeometry *Rt2dShapeGeometryAddStroke(RpGeometry *geometry, const Rt2dShapeGeometryPart *part, RpMaterial *material,
                                       RwInt32 vertexBase, RwInt32 triangleBase);

// The shape chunk (type 0x1A4): the object header and the node list. Sizes count the chunk's
// own header; a node list has none (it is part of a shape or scene body).
RwUInt32 Rt2dShapeStreamGetSize(const Rt2dObject *shape);
Rt2dObject *Rt2dShapeStreamWrite(Rt2dObject *shape, RwStream *stream);
Rt2dObject *Rt2dShapeStreamRead(RwStream *stream);
RwUInt32 Rt2dNodeListStreamGetSize(const Rt2dNodeList *list);
Rt2dNodeList *Rt2dNodeListStreamWrite(Rt2dNodeList *list, RwStream *stream);
// Reads and compiles a node list.
Rt2dNodeList *Rt2dNodeListStreamRead(RwStream *stream);

// The polygon triangulator. Called by Rt2dOpen and Rt2dClose: its node and polygon freelists.
RwBool Rt2dTriangulatorOpen();
void Rt2dTriangulatorClose();
// Triangulates the points of one closed sub-path (the last point, equal to the first, left
// out) by cutting ears and splitting along inner diagonals. The index triples (into the
// sub-path's points) land in the device's triangle scratch, which *triangles points at; the
// result is the triangle count. Triangles wind counter-clockwise whichever way the outline
// runs; an outline without a convex corner gives none.
RwInt32 Rt2dTriangulatePath(const Rt2dPath *subPath, const RwInt32 **triangles);

// Toolkit-internal.
void rt2dShapeDestroyData(Rt2dObject *shape);
RwUInt32 rt2dShapeBodyStreamGetSize(const Rt2dObject *shape, const rt2dNodeListTable *table);
bool rt2dShapeBodyStreamWrite(const Rt2dObject *shape, RwStream *stream, const rt2dNodeListTable *table);
bool rt2dShapeBodyStreamRead(Rt2dObject *shape, RwStream *stream, const rt2dNodeListTable *table);
