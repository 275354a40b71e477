// The reference arithmetic, written once per order of summation with nothing but scalar
// single-precision operations.
#include "engine/d3d9/kernel.h"

namespace {

RwReal Component(const RwV3d &v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

RwReal Transform(RwD3D9KernelOrder order, const RwV3d &in, const RwMatrix &m, int k, bool point)
{
    const RwReal xr = in.x * Component(m.right, k);
    const RwReal yu = in.y * Component(m.up, k);
    const RwReal za = in.z * Component(m.at, k);
    const RwReal p = Component(m.pos, k);
    // Single-precision addition is not associative, so the grouping is part of the result:
    // regrouping can change the last bits. This branch adds the products left to right and the
    // translation last, while the other pairs z with y and x with the translation.
    if (order == rwD3D9KERNELORDERX87) {
        const RwReal sum = (xr + yu) + za;
        return point ? sum + p : sum;
    }
    return point ? (za + yu) + (xr + p) : za + (yu + xr);
}

}  // namespace

void rwD3D9ReferenceTransformPoint(RwD3D9KernelOrder order, RwV3d *out, const RwV3d *in, const RwMatrix *m)
{
    // The input is copied first because all three components feed each output, so out may be in.
    const RwV3d v = *in;
    *out = RwV3d{Transform(order, v, *m, 0, true), Transform(order, v, *m, 1, true), Transform(order, v, *m, 2, true)};
}

void rwD3D9ReferenceTransformVector(RwD3D9KernelOrder order, RwV3d *out, const RwV3d *in, const RwMatrix *m)
{
    const RwV3d v = *in;
    *out =
        RwV3d{Transform(order, v, *m, 0, false), Transform(order, v, *m, 1, false), Transform(order, v, *m, 2, false)};
}

void rwD3D9ReferenceMatrixMultiply(RwMatrix *out, const RwMatrix *a, const RwMatrix *b)
{
    // Each row of a is transformed by b, so out may be a. It must not be b, which is read again
    // for every later row.
    rwD3D9ReferenceTransformVector(rwD3D9KERNELORDERX87, &out->right, &a->right, b);
    rwD3D9ReferenceTransformVector(rwD3D9KERNELORDERX87, &out->up, &a->up, b);
    rwD3D9ReferenceTransformVector(rwD3D9KERNELORDERX87, &out->at, &a->at, b);
    rwD3D9ReferenceTransformPoint(rwD3D9KERNELORDERX87, &out->pos, &a->pos, b);
}
