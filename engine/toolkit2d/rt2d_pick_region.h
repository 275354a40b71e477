// Pick regions: invisible 2-D objects whose outline answers whether a point (a pointer
// position) lies over a part of a scene.
#pragma once

#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "engine/toolkit2d/rt2d_object.h"

struct RwStream;
struct Rt2dPath;

// A pick region with an empty (locked) path; the caller builds the outline into it.
Rt2dObject *Rt2dPickRegionCreate();
Rt2dObject *Rt2dPickRegionInit(Rt2dObject *object);
RwBool Rt2dPickRegionDestroy(Rt2dObject *pickRegion);
Rt2dPath *Rt2dPickRegionGetPath(const Rt2dObject *pickRegion);
// The drawing entry of the type: the region's current matrix and its inverse are brought up
// to date; nothing is drawn.
Rt2dObject *Rt2dPickRegionUpdate(Rt2dObject *pickRegion);
// The point, in the coordinates the scene tree is drawn in with an identity CTM, lies inside
// the outline's first sub-path (even-odd); never for an invisible region.
RwBool Rt2dPickRegionIsPointIn(const Rt2dObject *pickRegion, const RwV2d *point);

// The pick-region chunk (type 0x1A6): the object header and a path chunk. Sizes count the
// chunk's own header.
RwUInt32 Rt2dPickRegionStreamGetSize(const Rt2dObject *pickRegion);
Rt2dObject *Rt2dPickRegionStreamWrite(Rt2dObject *pickRegion, RwStream *stream);
Rt2dObject *Rt2dPickRegionStreamRead(RwStream *stream);

// Toolkit-internal.
void rt2dPickRegionDestroyData(Rt2dObject *pickRegion);
RwUInt32 rt2dPickRegionBodyStreamGetSize(const Rt2dObject *pickRegion);
bool rt2dPickRegionBodyStreamWrite(const Rt2dObject *pickRegion, RwStream *stream);
bool rt2dPickRegionBodyStreamRead(Rt2dObject *pickRegion, RwStream *stream);
