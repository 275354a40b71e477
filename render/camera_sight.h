// Whether the camera sees a point: nothing solid on the line from the eye to it. Solid is the
// level's static collision, met by a thin cast on the camera's layer, and the triangles of
// every model drawn in the level's opaque world (props, gates, arches, crates, doors, figures),
// each where its frame puts it now; a skinned figure counts in its rest pose.
#pragma once

#include "engine/core/bbox.h"
#include "engine/core/matrix.h"

#include <cstddef>

// A box in a frame whose inside the line may cross: what the camera looks at and what it carries
// (the board and its rider), which would otherwise hide themselves.
struct SightIgnoredBox {
    RwMatrix frame;  // orthonormal
    RwBBox box;      // in the frame's space
};

// True when something solid stands on the segment from `from` to `to` before it enters any of
// the ignored boxes (`count` of them from `ignored`; none when 0). The segment is cut where it
// first enters one; an eye within one sees its target.
bool SightLineBlocked(const RwV3d &from, const RwV3d &to, const SightIgnoredBox *ignored, size_t count);

// The segment from `from` to `to` against one triangle, from either side: the fraction of the way
// at the crossing, or a negative value without one.
float SegmentCrossesTriangle(const RwV3d &from, const RwV3d &to, const RwV3d &a, const RwV3d &b, const RwV3d &c);
