// Axis-aligned bounding boxes and the bounding-sphere record.
#pragma once

#include "engine/core/types.h"
#include "engine/core/vector.h"

struct RwBBox {
    RwV3d sup;  // component-wise maximum
    RwV3d inf;  // component-wise minimum
};

struct RwSphere {
    RwV3d center;
    RwReal radius;
};

// The smallest box holding the points; null (box untouched) when count is below 1.
RwBBox *RwBBoxCalculate(RwBBox *boundBox, const RwV3d *points, RwInt32 count);
RwBBox *RwBBoxInitialize(RwBBox *boundBox, const RwV3d *vertex);
RwBBox *RwBBoxAddPoint(RwBBox *boundBox, const RwV3d *vertex);
// 1 when inf <= point <= sup in every component, bounds included.
RwBool RwBBoxContainsPoint(const RwBBox *boundBox, const RwV3d *vertex);
