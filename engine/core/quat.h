// The quaternion toolkit: rotation quaternions from matrices, rotation about an axis with a
// combine type, the query of axis and angle, and the rotation of vector arrays.
#pragma once

#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"

// The toolkit's id, carried by its error records.
constexpr RwInt32 rwID_QUATPLUGIN = 0x195;

// imag = axis * sin(angle / 2), real = cos(angle / 2) for a unit quaternion.
struct RtQuat {
    RwV3d imag;
    RwReal real;
};

// The quaternion of the matrix's rotation, not renormalised; 1, or 0 for a null pointer.
RwBool RtQuatConvertFromMatrix(RtQuat *quat, const RwMatrix *matrix);
// Combines a rotation of angle degrees about the axis; pre-concatenation applies it before
// the existing rotation. Null (and an error) for a null argument or an invalid combine type.
RtQuat *RtQuatRotate(RtQuat *quat, const RwV3d *axis, RwReal angle, RwCombineType combine);
// Axis and angle in degrees, the angle between 0 and 180.
const RtQuat *RtQuatQueryRotate(const RtQuat *quat, RwV3d *unitAxis, RwReal *angle);
// out[i] = in[i] rotated by the quaternion (not normalised first).
RwV3d *RtQuatTransformVectors(RwV3d *out, const RwV3d *in, RwInt32 count, const RtQuat *quat);

// The Hamilton product a * b.
void RtQuatMultiply(RtQuat *out, const RtQuat *a, const RtQuat *b);
