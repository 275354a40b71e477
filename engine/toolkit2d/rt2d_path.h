// Paths: sub-paths of points joined by lines and cubic Bezier curves, built with moveto,
// lineto, curveto and closepath in current 2-D coordinates. Each point carries its miter
// normal and the running length along its sub-path, so fills, strokes and outline glyphs work
// on the points directly. A path is the head of a chain of records, one per sub-path.
#pragma once

#include "engine/core/types.h"
#include "engine/core/vector.h"

struct RwStream;

enum Rt2dPathPointKind : RwInt32 {
    rt2dMOVETO = 0,
    rt2dLINETO = 1,   // also the line that closes a sub-path
    rt2dCURVETO = 2,  // two control points and the end point of a cubic are three such points
};

// 24 bytes in the stream: kind, position, normal, running length.
struct Rt2dPathPoint {
    RwInt32 kind;
    RwReal x, y;
    RwReal nx, ny;  // the miter vector used to offset the outline
    RwReal length;  // from the sub-path's first point along the straight segments
};

struct Rt2dPath {
    void *points;   // a plain Rt2dPathPoint array while unlocked, a RwGrowableArray while locked
    RwInt32 count;  // points while unlocked; -1 while locked
    RwInt32 closed;
    RwInt32 flat;  // 1 while the sub-path holds no curve points
    RwReal inset;  // fills and strokes move every point against its normal by this much
    Rt2dPath *next;
    Rt2dPath *current;  // in the head: the sub-path that receives new points
};

struct Rt2dBBox {
    RwReal x, y, w, h;
};

// Creation leaves the path locked (ready for building).
Rt2dPath *Rt2dPathCreate();
RwBool Rt2dPathDestroy(Rt2dPath *path);
Rt2dPath *Rt2dPathLock(Rt2dPath *path);
Rt2dPath *Rt2dPathUnlock(Rt2dPath *path);
RwBool Rt2dPathIsLocked(const Rt2dPath *path);

// Building (locked paths only; null for an unlocked one).
Rt2dPath *Rt2dPathMoveto(Rt2dPath *path, RwReal x, RwReal y);
Rt2dPath *Rt2dPathLineto(Rt2dPath *path, RwReal x, RwReal y);
Rt2dPath *Rt2dPathRLineto(Rt2dPath *path, RwReal dx, RwReal dy);
Rt2dPath *Rt2dPathCurveto(Rt2dPath *path, RwReal x1, RwReal y1, RwReal x2, RwReal y2, RwReal x3, RwReal y3);
Rt2dPath *Rt2dPathRCurveto(Rt2dPath *path, RwReal dx1, RwReal dy1, RwReal dx2, RwReal dy2, RwReal dx3, RwReal dy3);
Rt2dPath *Rt2dPathClosepath(Rt2dPath *path);
Rt2dPath *Rt2dPathRect(Rt2dPath *path, RwReal x, RwReal y, RwReal w, RwReal h);
Rt2dPath *Rt2dPathRoundRect(Rt2dPath *path, RwReal x, RwReal y, RwReal w, RwReal h, RwReal radius);
Rt2dPath *Rt2dPathOval(Rt2dPath *path, RwReal x, RwReal y, RwReal w, RwReal h);

Rt2dPath *Rt2dPathEmpty(Rt2dPath *path);
Rt2dPath *Rt2dPathCopy(Rt2dPath *destination, const Rt2dPath *source);
Rt2dPath *Rt2dPathDuplicate(const Rt2dPath *source);
Rt2dPath *Rt2dPathFlatten(Rt2dPath *path);
Rt2dPath *Rt2dPathGetBBox(Rt2dPath *path, Rt2dBBox *box);
Rt2dPath *Rt2dPathInset(Rt2dPath *path, RwReal inset);
Rt2dPath *Rt2dPathMorph(Rt2dPath *destination, const Rt2dPath *from, const Rt2dPath *to, RwReal t);
// Drops every sub-path that holds exactly one point (locked paths only).
Rt2dPath *Rt2dPathRemoveSinglePoints(Rt2dPath *path);
RwBool Rt2dSubPathIsInside(const Rt2dPath *subPath, const RwV2d *point);

// The points of one record, locked or not.
Rt2dPathPoint *Rt2dSubPathGetPoints(const Rt2dPath *subPath, RwInt32 *count);
// Flattens one record into the (locked) output path, which is emptied first.
Rt2dPath *Rt2dSubPathFlatten(const Rt2dPath *subPath, Rt2dPath *out);
// Appends the cubic curve P0..P3 to the output as lines (P0 is where the output ends): halved
// until its control points lie within the tolerance (a squared distance) of its chord, at most
// depth times.
Rt2dPath *Rt2dPathFlattenCurve(Rt2dPath *out, const RwV2d curve[4], RwInt32 depth, RwReal tolerance);
// Splits a cubic curve at t = 0.5 (de Casteljau) into its two halves.
void Rt2dBezierSplit(const RwV2d curve[4], RwV2d first[4], RwV2d second[4]);
// The toolkit's scratch path (locked), reused whenever a curved sub-path is flattened.
Rt2dPath *Rt2dPathGetScratch();
// Called by Rt2dOpen and Rt2dClose: the path freelist and the scratch path.
RwBool Rt2dPathOpen();
void Rt2dPathClose();

// The path chunk (type 0x1A1): a 16-byte struct and the points, then a nested chunk for each
// further sub-path. Its size field counts its own 12-byte header too.
RwUInt32 Rt2dPathStreamGetSize(const Rt2dPath *path);
Rt2dPath *Rt2dPathStreamWrite(Rt2dPath *path, RwStream *stream);
Rt2dPath *Rt2dPathStreamRead(RwStream *stream);
Rt2dPath *Rt2dPathStreamReadInto(Rt2dPath *path, RwStream *stream);
