// The SSE transform kernels. Inputs are read component by component (an RwV3d is 12 bytes,
// so a 16-byte load of the last element could run past the array) and broadcast; outputs
// are written only after the element's inputs were read, so out may be in.
#include "engine/d3d9/kernel.h"

#if defined(__SSE__)

#include <xmmintrin.h>

#include <cstdint>

namespace {

struct Rows {
    __m128 right, up, at, pos;
};

// The fourth lane of each row (the flag word among them) is replaced by the third, so no
// bit pattern there ever reaches the arithmetic.
__m128 CleanRow(__m128 row) { return _mm_shuffle_ps(row, row, _MM_SHUFFLE(2, 2, 1, 0)); }

Rows LoadRows(const RwMatrix *m)
{
    const float *const f = reinterpret_cast<const float *>(m);
    Rows rows;
    if ((reinterpret_cast<uintptr_t>(m) & 15) == 0) {
        rows.right = _mm_load_ps(f);
        rows.up = _mm_load_ps(f + 4);
        rows.at = _mm_load_ps(f + 8);
        rows.pos = _mm_load_ps(f + 12);
    } else {
        rows.right = _mm_loadu_ps(f);
        rows.up = _mm_loadu_ps(f + 4);
        rows.at = _mm_loadu_ps(f + 8);
        rows.pos = _mm_loadu_ps(f + 12);
    }
    rows.right = CleanRow(rows.right);
    rows.up = CleanRow(rows.up);
    rows.at = CleanRow(rows.at);
    rows.pos = CleanRow(rows.pos);
    return rows;
}

__m128 Point(const Rows &m, const RwV3d *in)
{
    const __m128 x = _mm_set1_ps(in->x);
    const __m128 y = _mm_set1_ps(in->y);
    const __m128 z = _mm_set1_ps(in->z);
    const __m128 zy = _mm_add_ps(_mm_mul_ps(z, m.at), _mm_mul_ps(y, m.up));
    return _mm_add_ps(zy, _mm_add_ps(_mm_mul_ps(x, m.right), m.pos));
}

__m128 Vector(const Rows &m, const RwV3d *in)
{
    const __m128 x = _mm_set1_ps(in->x);
    const __m128 y = _mm_set1_ps(in->y);
    const __m128 z = _mm_set1_ps(in->z);
    const __m128 yx = _mm_add_ps(_mm_mul_ps(y, m.up), _mm_mul_ps(x, m.right));
    return _mm_add_ps(_mm_mul_ps(z, m.at), yx);
}

void StorePaired(RwV3d *out, __m128 r)
{
    _mm_storel_pi(reinterpret_cast<__m64 *>(&out->x), r);
    _mm_store_ss(&out->z, _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2)));
}

void StoreScalar(RwV3d *out, __m128 r)
{
    _mm_store_ss(&out->x, r);
    _mm_store_ss(&out->y, _mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(&out->z, _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2)));
}

}  // namespace

void TransformPointSSE(RwV3d *out, const RwV3d *in, const RwMatrix *matrix)
{
    StorePaired(out, Point(LoadRows(matrix), in));
}

void TransformPointsSSE(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix)
{
    const Rows rows = LoadRows(matrix);
    for (RwInt32 i = 0; i < count; ++i) {
        StorePaired(out + i, Point(rows, in + i));
    }
}

void TransformVectorSSE(RwV3d *out, const RwV3d *in, const RwMatrix *matrix)
{
    StorePaired(out, Vector(LoadRows(matrix), in));
}

void TransformVectorsSSE(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix)
{
    const Rows rows = LoadRows(matrix);
    for (RwInt32 i = 0; i < count; ++i) {
        StorePaired(out + i, Vector(rows, in + i));
    }
}

void TransformPointSSEScalarStore(RwV3d *out, const RwV3d *in, const RwMatrix *matrix)
{
    StoreScalar(out, Point(LoadRows(matrix), in));
}

void TransformPointsSSEScalarStore(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix)
{
    const Rows rows = LoadRows(matrix);
    for (RwInt32 i = 0; i < count; ++i) {
        StoreScalar(out + i, Point(rows, in + i));
    }
}

void TransformVectorSSEScalarStore(RwV3d *out, const RwV3d *in, const RwMatrix *matrix)
{
    StoreScalar(out, Vector(LoadRows(matrix), in));
}

void TransformVectorsSSEScalarStore(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix)
{
    const Rows rows = LoadRows(matrix);
    for (RwInt32 i = 0; i < count; ++i) {
        StoreScalar(out + i, Vector(rows, in + i));
    }
}

#endif
