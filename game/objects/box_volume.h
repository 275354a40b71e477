// A box-shaped volume placed in a level, as those that steer by boxes see it: the box's centre
// and unscaled orientation, and its half sizes along its own right, up and at axes. The level's
// trigger boxes answer it; navigators choose their targets inside such boxes.
#pragma once

#include "engine/core/matrix.h"

class IBoxVolume {
public:
    virtual ~IBoxVolume() = default;
    // The centre and the orthonormal rotation of the box.
    virtual const RwMatrix *GetBoxMatrix() const = 0;
    // Half the edge lengths along the matrix's right, up and at axes, then a fourth word 0.
    virtual const float *GetHalfExtents() const = 0;
};
