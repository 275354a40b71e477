/*
 * Builds, combines, queries and applies rotation quaternions. RtQuatRotate turns an axis and an
 * angle in degrees into a quaternion and joins it to an existing one through RtQuatMultiply, where
 * the right-hand factor is the rotation applied first. RtQuatQueryRotate goes back to axis and
 * degrees, and RtQuatTransformVectors applies the result to vectors. No state is kept between
 * calls, and no function renormalises a quaternion.
 */
#include "engine/core/quat.h"

#include <cmath>

#include "engine/core/error.h"

namespace {

void PostQuatError(RwInt32 code)
{
    const RwError error = {rwID_QUATPLUGIN, code};
    RwErrorSet(&error);
}

// The unit quaternion of a rotation about the axis; a zero axis leaves only the real part
// (and the normalisation posts its zero-length error).
RtQuat AxisAngle(const RwV3d *axis, RwReal degrees)
{
    // The factor is pi / 360, degrees to half the angle in radians: 90 degrees gives 0.7854, so
    // real and s both come out as 0.7071.
    const RwReal half = degrees * 0.0087266462f;
    RtQuat r;
    r.real = static_cast<RwReal>(std::cos(static_cast<double>(half)));
    const RwReal s = static_cast<RwReal>(std::sin(static_cast<double>(half)));
    RwV3dNormalize(&r.imag, axis);
    RwV3dScale(&r.imag, &r.imag, s);
    return r;
}

}  // namespace

void RtQuatMultiply(RtQuat *out, const RtQuat *a, const RtQuat *b)
{
    // Both inputs are copied first because RtQuatRotate passes the same quaternion as out and as a
    // factor.
    const RtQuat qa = *a, qb = *b;
    RwV3d cross;
    RwV3dCrossProduct(&cross, &qa.imag, &qb.imag);
    out->real = qa.real * qb.real - RwV3dDotProduct(&qa.imag, &qb.imag);
    out->imag.x = qa.real * qb.imag.x + qb.real * qa.imag.x + cross.x;
    out->imag.y = qa.real * qb.imag.y + qb.real * qa.imag.y + cross.y;
    out->imag.z = qa.real * qb.imag.z + qb.real * qa.imag.z + cross.z;
}

RwBool RtQuatConvertFromMatrix(RtQuat *quat, const RwMatrix *matrix)
{
    if (!quat || !matrix) {
        return 0;
    }
    const RwV3d &r = matrix->right, &u = matrix->up, &a = matrix->at;
    const RwReal trace = a.z + r.x + u.y;
    RtQuat q;
    if (trace > 0.0f) {
        // For a rotation matrix s is twice the real part, and k divides the off-diagonal
        // differences by four times it. A quarter turn about z has trace 1, so s is 1.4142, real
        // 0.7071 and imag.z 2 * 0.35355 = 0.7071.
        const RwReal s = RwSqrt(trace + 1.0f);
        const RwReal k = 0.5f / s;
        q.real = 0.5f * s;
        q.imag = RwV3d{(u.z - a.y) * k, (a.x - r.z) * k, (r.y - u.x) * k};
    } else {
        // With a trace of 0 or less the real part may be near zero and unfit as a divisor, so the
        // largest diagonal element picks the imaginary component to solve first. A half turn about
        // x has diagonal 1, -1, -1, giving s = 2, imag.x = 1 and real = 0.
        enum { X, Y, Z } largest;
        if (r.x > u.y) {
            largest = r.x > a.z ? X : Z;
        } else {
            largest = u.y > a.z ? Y : Z;
        }
        if (largest == X) {
            const RwReal s = RwSqrt(r.x - (a.z + u.y) + 1.0f);
            const RwReal k = 0.5f / s;
            q.imag.x = 0.5f * s;
            q.real = (u.z - a.y) * k;
            q.imag.y = (u.x + r.y) * k;
            q.imag.z = (a.x + r.z) * k;
        } else if (largest == Y) {
            const RwReal s = RwSqrt(u.y - (a.z + r.x) + 1.0f);
            const RwReal k = 0.5f / s;
            q.imag.y = 0.5f * s;
            q.real = (a.x - r.z) * k;
            q.imag.z = (a.y + u.z) * k;
            q.imag.x = (u.x + r.y) * k;
        } else {
            const RwReal s = RwSqrt(a.z - (u.y + r.x) + 1.0f);
            const RwReal k = 0.5f / s;
            q.imag.z = 0.5f * s;
            q.real = (r.y - u.x) * k;
            q.imag.x = (a.x + r.z) * k;
            q.imag.y = (a.y + u.z) * k;
        }
    }
    *quat = q;
    return 1;
}

RtQuat *RtQuatRotate(RtQuat *quat, const RwV3d *axis, RwReal angle, RwCombineType combine)
{
    if (!quat || !axis) {
        PostQuatError(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    if (combine != rwCOMBINEREPLACE && combine != rwCOMBINEPRECONCAT && combine != rwCOMBINEPOSTCONCAT) {
        PostQuatError(RwErrorMakeCode(rwERRORBADARGUMENT, "Invalid combination type"));
        return nullptr;
    }
    const RtQuat r = AxisAngle(axis, angle);
    switch (combine) {
    case rwCOMBINEREPLACE:
        *quat = r;
        break;
    case rwCOMBINEPRECONCAT:
        // The new rotation stands on the right, so it acts before the one already held.
        RtQuatMultiply(quat, quat, &r);
        break;
    default:
        RtQuatMultiply(quat, &r, quat);
        break;
    }
    return quat;
}

const RtQuat *RtQuatQueryRotate(const RtQuat *quat, RwV3d *unitAxis, RwReal *angle)
{
    if (!quat || !unitAxis || !angle) {
        PostQuatError(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    const RwV3d &v = quat->imag;
    const RwReal length = RwSqrt(RwV3dDotProduct(&v, &v));
    // Without an imaginary part there is no axis: the inverse of 0 makes unitAxis the zero vector
    // and the angle 0.
    const RwReal inverse = length > 0.0f ? 1.0f / length : 0.0f;
    const RwReal half = static_cast<RwReal>(std::atan2(static_cast<double>(length), static_cast<double>(quat->real)));
    // Past a quarter circle the real part is negative, so the same rotation is reported the short
    // way round the opposite axis: 270 degrees about z has a half angle of 135 degrees and comes
    // back as 90 about -z.
    if (half > 1.5707964f) {
        RwV3dScale(unitAxis, &v, -inverse);
        *angle = (3.1415927f - half) * 114.59155f;
    } else {
        RwV3dScale(unitAxis, &v, inverse);
        *angle = half * 114.59155f;
    }
    return quat;
}

RwV3d *RtQuatTransformVectors(RwV3d *out, const RwV3d *in, RwInt32 count, const RtQuat *quat)
{
    const RwReal x = quat->imag.x, y = quat->imag.y, z = quat->imag.z, w = quat->real;
    // Expands q * v * conjugate(q) into e * v + 2 * dot * imag + 2 * w * cross(imag, v). A
    // quaternion that is not of unit length also scales the vectors, by its squared length.
    const RwReal e = w * w - (x * x + y * y + z * z);
    const RwReal x2 = x + x, y2 = y + y, z2 = z + z;
    const RwReal wx2 = w * x2, wy2 = w * y2, wz2 = w * z2;
    for (RwInt32 i = 0; i < count; ++i) {
        // The copy lets in and out be the same array.
        const RwV3d v = in[i];
        const RwReal dot = x * v.x + y * v.y + z * v.z;
        out[i].x = e * v.x + dot * x2 + (wy2 * v.z - wz2 * v.y);
        out[i].y = e * v.y + dot * y2 + (wz2 * v.x - wx2 * v.z);
        out[i].z = e * v.z + dot * z2 + (wx2 * v.y - wy2 * v.x);
    }
    return out;
}
