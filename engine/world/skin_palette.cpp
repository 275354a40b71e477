// Bone matrix palettes of skinned atomics in three layouts (vertex-shader constants, the row
// layout of the scalar kernels, the whole-row layout of the SSE kernels), kept while the
// hierarchy, the rendered frame and the atomic's frame stay the same; and the kernels that blend
// positions and normals on the processor.
#include <xmmintrin.h>

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/d3d9/cpu.h"
#include "engine/world/atomic.h"
#include "engine/world/d3d9_vs_render.h"
#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"

namespace {

// One slot serves the shader palette and both processor palettes, so only the last key is
// remembered. Two atomics with different hierarchies or frames that take turns evict each other on
// every lookup.
struct Cache {
    const RpHAnimHierarchy *hierarchy = nullptr;
    // Holds the rendered-frame number for the processor palettes and its bitwise complement for
    // the shader palette.
    RwUInt32 stamp = 0;
    const RwFrame *frame = nullptr;
};
Cache cache;

RwUInt32 Bits(RwReal value)
{
    // Copying through memcpy keeps within the aliasing rules, which reading a float through an
    // integer pointer would break.
    RwUInt32 bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Bit pattern of 1.0f. Non-negative floats sort in the same order as their bit patterns, so an
// integer compare is enough: 0.5f is 0x3F000000 and falls below. A set sign bit gives a larger
// pattern, so a negative first weight also counts as full.
constexpr RwUInt32 kOneBits = 0x3F800000u;

// Without an engine instance there is no global to read, so the stamp falls back to 0.
RwUInt32 FrameStamp() { return rwEngineInstance ? RWSRCGLOBAL(renderFrame) : 0; }

// A miss stores the new key at once, before anything is built. After false the caller must
// therefore fill the palette, or the next lookup would hit on stale matrices.
bool CacheHit(const RpHAnimHierarchy *hierarchy, RwUInt32 stamp, const RwFrame *frame)
{
    if (cache.hierarchy == hierarchy && cache.stamp == stamp && cache.frame == frame) {
        return true;
    }
    cache = {hierarchy, stamp, frame};
    return false;
}

RwMatrix Identity()
{
    RwMatrix m;
    // Clears the flags and padding words too, so no lane of the matrix is left undefined.
    std::memset(&m, 0, sizeof(m));
    m.right.x = m.up.y = m.at.z = 1.0f;
    return m;
}

RwUInt32 BoneCount(const RpHAnimHierarchy *hierarchy)
{
    const RwInt32 n = hierarchy->numNodes;
    // The sign is tested before the cast because -1 would turn into 0xFFFFFFFF and be clamped to
    // the maximum instead of to no bones.
    return n <= 0 ? 0 : (static_cast<RwUInt32>(n) > rpSKINMAXBONES ? rpSKINMAXBONES : static_cast<RwUInt32>(n));
}

// The matrix that takes bone b's bind-pose vertices to where the bone puts them now, in the
// atomic's space.
RwMatrix BoneMatrix(const RpSkin *skin, const RpHAnimHierarchy *hierarchy, RwUInt32 b, const RwMatrix *inverseWorld)
{
    // A hierarchy can have more nodes than the skin has bones; the extra ones get an identity bind
    // matrix rather than a read past the array.
    const RwMatrix s = b < skin->numBones ? skin->skinToBoneMatrices[b] : Identity();
    RwMatrix bone = Identity();
    // Stays false for matrices taken from frames, which are in world space, and for the identity
    // fallback; both still go through the inverse world matrix.
    bool local = false;
    if (hierarchy->flags & rpHANIMHIERARCHYNOMATRICES) {
        RwFrame *const frame = hierarchy->pNodeInfo ? hierarchy->pNodeInfo[b].pFrame : nullptr;
        if (frame) {
            bone = *RwFrameGetWorldMatrix(frame);
        }
    } else if (hierarchy->pMatrixArray) {
        bone = hierarchy->pMatrixArray[b];
        local = (hierarchy->flags & rpHANIMHIERARCHYLOCALSPACEMATRICES) != 0;
    }
    RwMatrix product, result;
    // The order matters: the skin-to-bone matrix is applied to the vertex first, then the bone's
    // current matrix.
    RwMatrixMultiply(&product, &s, &bone);
    // Local-space hierarchy matrices are already relative to the atomic, so applying the inverse
    // world matrix would remove its placement twice.
    if (local) {
        return product;
    }
    RwMatrixMultiply(&result, &product, inverseWorld);
    return result;
}

RwMatrix InverseWorld(RpAtomic *atomic)
{
    // Remains the result for an atomic without a frame, whose space is then the same as world
    // space.
    RwMatrix inverse = Identity();
    RwFrame *const frame = RpAtomicGetFrame(atomic);
    if (frame) {
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(frame));
    }
    return inverse;
}

inline void StoreVector(void *out, RwUInt32 i, RwUInt32 stride, float x, float y, float z)
{
    // The stride is in bytes, so the output can sit inside an interleaved vertex: with stride 32,
    // vertex 2 starts at byte 64. Just 12 bytes are written and the rest of the vertex is left
    // alone.
    float *const p = reinterpret_cast<float *>(static_cast<RwUInt8 *>(out) + size_t(i) * stride);
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

// Row layout: rows (right.x, up.x, at.x, pos.x), (right.y, ...), (right.z, ...).
inline void RowPoint(const RwMatrix &m, const RwV3d &p, float w, float out[3])
{
    // Adds to out instead of assigning, so the caller zeroes it before the first bone. The
    // translation is scaled by the weight as well, which makes the weighted sum a blend of fully
    // transformed points.
    const float *const r = reinterpret_cast<const float *>(&m);
    out[0] += w * (r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3]);
    out[1] += w * (r[4] * p.x + r[5] * p.y + r[6] * p.z + r[7]);
    out[2] += w * (r[8] * p.x + r[9] * p.y + r[10] * p.z + r[11]);
}

// As RowPoint, but the fourth column is skipped because a direction must not be translated. The
// result is not normalised again.
inline void RowVector(const RwMatrix &m, const RwV3d &n, float w, float out[3])
{
    const float *const r = reinterpret_cast<const float *>(&m);
    out[0] += w * (r[0] * n.x + r[1] * n.y + r[2] * n.z);
    out[1] += w * (r[4] * n.x + r[5] * n.y + r[6] * n.z);
    out[2] += w * (r[8] * n.x + r[9] * n.y + r[10] * n.z);
}

template <RwUInt32 N>
void BlendRows(RwUInt32 count, const RwReal *weights, const RwUInt32 *indices, const RwMatrix *palette, void *outP,
               const RwV3d *inP, void *outN, const RwV3d *inN, RwUInt32 stride)
{
    for (RwUInt32 i = 0; i < count; ++i) {
        // Weights take four slots per vertex whatever N is, so the two-weight kernel steps over
        // the unused pair.
        const RwReal *const w = weights + 4 * i;
        const RwUInt32 idx = indices[i];
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
        // A full first weight needs one bone only, the one in the lowest index byte, and it is
        // applied with exactly 1.0.
        if (Bits(w[0]) >= kOneBits) {
            RowPoint(palette[idx & 0xFF], inP[i], 1.0f, p);
            if (outN) {
                RowVector(palette[idx & 0xFF], inN[i], 1.0f, n);
            }
        } else {
            for (RwUInt32 k = 0; k < N; ++k) {
                // The first two influences are applied without a test; from the third on, a zero
                // weight ends the list. Weights of 0.5, 0.3, 0.2, 0 stop at k = 3, so non-zero
                // weights must be packed to the front.
                if (k >= 2 && Bits(w[k]) == 0) {
                    break;
                }
                // Four palette indices are packed in one word, lowest byte first: 0x00000503 gives
                // bone 3 for k = 0 and bone 5 for k = 1.
                const RwMatrix &m = palette[(idx >> (8 * k)) & 0xFF];
                RowPoint(m, inP[i], w[k], p);
                if (outN) {
                    RowVector(m, inN[i], w[k], n);
                }
            }
        }
        StoreVector(outP, i, stride, p[0], p[1], p[2]);
        if (outN) {
            StoreVector(outN, i, stride, n[0], n[1], n[2]);
        }
    }
}

// SSE layout: the matrix in engine order with a zero fourth lane in every row.
inline __m128 SsePoint(const RwMatrix &m, const RwV3d &p)
{
    // The aligned loads require the matrix to start on a 16-byte boundary. Floats 0, 4, 8 and 12
    // begin right, up, at and pos, so each load takes one whole row.
    const float *const r = reinterpret_cast<const float *>(&m);
    __m128 v = _mm_mul_ps(_mm_load_ps(r), _mm_set1_ps(p.x));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(r + 4), _mm_set1_ps(p.y)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(r + 8), _mm_set1_ps(p.z)));
    return _mm_add_ps(v, _mm_load_ps(r + 12));
}

inline __m128 SseVector(const RwMatrix &m, const RwV3d &n)
{
    const float *const r = reinterpret_cast<const float *>(&m);
    __m128 v = _mm_mul_ps(_mm_load_ps(r), _mm_set1_ps(n.x));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(r + 4), _mm_set1_ps(n.y)));
    return _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(r + 8), _mm_set1_ps(n.z)));
}

inline void SseStore(void *out, RwUInt32 i, RwUInt32 stride, __m128 v)
{
    // Going through an aligned temporary lets the output have any stride, and dropping the fourth
    // lane keeps a 12-byte stride from overwriting the next vertex.
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    StoreVector(out, i, stride, f[0], f[1], f[2]);
}

template <RwUInt32 N>
void BlendSse(RwUInt32 count, const RwReal *weights, const RwUInt32 *indices, const RwMatrix *palette, void *outP,
              const RwV3d *inP, void *outN, const RwV3d *inN, RwUInt32 stride)
{
    for (RwUInt32 i = 0; i < count; ++i) {
        const RwReal *const w = weights + 4 * i;
        const RwUInt32 idx = indices[i];
        // The normal starts at zero for both paths; the position is set separately in each branch.
        __m128 p, n = _mm_setzero_ps();
        if (Bits(w[0]) >= kOneBits) {
            p = SsePoint(palette[idx & 0xFF], inP[i]);
            if (outN) {
                n = SseVector(palette[idx & 0xFF], inN[i]);
            }
        } else {
            p = _mm_setzero_ps();
            for (RwUInt32 k = 0; k < N; ++k) {
                // Same early end as in BlendRows, so both kernels pick the same bones for a
                // vertex.
                if (k >= 2 && Bits(w[k]) == 0) {
                    break;
                }
                const RwMatrix &m = palette[(idx >> (8 * k)) & 0xFF];
                const __m128 wk = _mm_set1_ps(w[k]);
                p = _mm_add_ps(p, _mm_mul_ps(wk, SsePoint(m, inP[i])));
                if (outN) {
                    n = _mm_add_ps(n, _mm_mul_ps(wk, SseVector(m, inN[i])));
                }
            }
        }
        SseStore(outP, i, stride, p);
        if (outN) {
            SseStore(outN, i, stride, n);
        }
    }
}

}  // namespace

// Forces the next lookup with a real hierarchy to miss. It is needed when bone matrices change
// while hierarchy, stamp and frame all stay equal, since the key can't see that.
void rpSkinPaletteCacheClear() { cache = Cache{}; }

void RpSkinD3D9BuildShaderPalette(float (*out)[4], RpAtomic *atomic, const RpSkin *skin)
{
    RpHAnimHierarchy *const hierarchy = RpSkinAtomicGetHAnimHierarchy(atomic);
    // The complemented stamp keeps this palette from matching a processor palette of the same
    // frame in the shared slot. On a hit nothing is written, so out must still hold the rows from
    // the earlier build.
    if (!hierarchy || CacheHit(hierarchy, ~FrameStamp(), RpAtomicGetFrame(atomic))) {
        return;
    }
    gfx::Matrix g;
    RpD3D9GetInverseWorldMatrix(&g);
    // Starting from identity gives defined flags and padding; the twelve values that matter are
    // then copied from the pipeline's inverse world matrix.
    RwMatrix inverse = Identity();
    inverse.right = {g.m[0][0], g.m[0][1], g.m[0][2]};
    inverse.up = {g.m[1][0], g.m[1][1], g.m[1][2]};
    inverse.at = {g.m[2][0], g.m[2][1], g.m[2][2]};
    inverse.pos = {g.m[3][0], g.m[3][1], g.m[3][2]};
    const RwUInt32 n = BoneCount(hierarchy);
    for (RwUInt32 b = 0; b < n; ++b) {
        const RwMatrix m = BoneMatrix(skin, hierarchy, b, &inverse);
        // Three constants per bone, so bone 5 starts at out[15]. Each holds one output
        // coordinate's factors with the translation last, ready for a dot product with (x, y, z,
        // 1).
        float(*r)[4] = out + 3 * b;
        r[0][0] = m.right.x, r[0][1] = m.up.x, r[0][2] = m.at.x, r[0][3] = m.pos.x;
        r[1][0] = m.right.y, r[1][1] = m.up.y, r[1][2] = m.at.y, r[1][3] = m.pos.y;
        r[2][0] = m.right.z, r[2][1] = m.up.z, r[2][2] = m.at.z, r[2][3] = m.pos.z;
    }
}

RwMatrix *RpSkinD3D9GetX87Palette(RpAtomic *atomic, const RpSkin *skin, RpHAnimHierarchy *hierarchy)
{
    RwMatrix *const palette = RpSkinGetMatrixPalette();
    // The null test comes first so that a missing palette never records a key for matrices that
    // were not built.
    if (!palette || CacheHit(hierarchy, FrameStamp(), RpAtomicGetFrame(atomic))) {
        return palette;
    }
    const RwMatrix inverse = InverseWorld(atomic);
    const RwUInt32 n = BoneCount(hierarchy);
    for (RwUInt32 b = 0; b < n; ++b) {
        const RwMatrix m = BoneMatrix(skin, hierarchy, b, &inverse);
        // The rows overlay the matrix's own members, with r[3] landing on flags. These entries are
        // for the row kernels only and must not be passed to matrix functions.
        float *const r = reinterpret_cast<float *>(&palette[b]);
        r[0] = m.right.x, r[1] = m.up.x, r[2] = m.at.x, r[3] = m.pos.x;
        r[4] = m.right.y, r[5] = m.up.y, r[6] = m.at.y, r[7] = m.pos.y;
        r[8] = m.right.z, r[9] = m.up.z, r[10] = m.at.z, r[11] = m.pos.z;
    }
    return palette;
}

RwMatrix *RpSkinD3D9GetSSEPalette(RpAtomic *atomic, const RpSkin *skin, RpHAnimHierarchy *hierarchy)
{
    RwMatrix *const palette = RpSkinGetMatrixPalette();
    if (!palette || CacheHit(hierarchy, FrameStamp(), RpAtomicGetFrame(atomic))) {
        return palette;
    }
    const RwMatrix inverse = InverseWorld(atomic);
    const RwUInt32 n = BoneCount(hierarchy);
    for (RwUInt32 b = 0; b < n; ++b) {
        palette[b] = BoneMatrix(skin, hierarchy, b, &inverse);
        // These words are the fourth lanes of the four rows and take part in the float arithmetic,
        // so they are zeroed to keep flag bits from being treated as numbers.
        palette[b].flags = palette[b].pad1 = palette[b].pad2 = palette[b].pad3 = 0;
    }
    return palette;
}

void RpSkinBlendFourWeights(RwUInt32 count, const RwReal *w, const RwUInt32 *i, const RwMatrix *palette, void *op,
                            const RwV3d *ip, void *on, const RwV3d *in, RwUInt32 stride)
{
    BlendRows<4>(count, w, i, palette, op, ip, on, in, stride);
}

void RpSkinBlendTwoWeights(RwUInt32 count, const RwReal *w, const RwUInt32 *i, const RwMatrix *palette, void *op,
                           const RwV3d *ip, void *on, const RwV3d *in, RwUInt32 stride)
{
    BlendRows<2>(count, w, i, palette, op, ip, on, in, stride);
}

// Weights are ignored: each vertex follows the bone in its lowest index byte at full strength.
void RpSkinBlendOneBone(RwUInt32 count, const RwReal *, const RwUInt32 *indices, const RwMatrix *palette, void *op,
                        const RwV3d *ip, void *on, const RwV3d *in, RwUInt32 stride)
{
    for (RwUInt32 v = 0; v < count; ++v) {
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
        const RwMatrix &m = palette[indices[v] & 0xFF];
        RowPoint(m, ip[v], 1.0f, p);
        StoreVector(op, v, stride, p[0], p[1], p[2]);
        if (on) {
            RowVector(m, in[v], 1.0f, n);
            StoreVector(on, v, stride, n[0], n[1], n[2]);
        }
    }
}

// Here m is the one matrix to use, not the palette's base, and the per-vertex weights and indices
// are ignored. The unused parameters keep the signature equal to the other kernels so that
// rpSkinBlend can choose between them.
void RpSkinBlendSingleMatrix(RwUInt32 count, const RwReal *, const RwUInt32 *, const RwMatrix *m, void *op,
                             const RwV3d *ip, void *on, const RwV3d *in, RwUInt32 stride)
{
    for (RwUInt32 v = 0; v < count; ++v) {
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
        RowPoint(*m, ip[v], 1.0f, p);
        StoreVector(op, v, stride, p[0], p[1], p[2]);
        if (on) {
            RowVector(*m, in[v], 1.0f, n);
            StoreVector(on, v, stride, n[0], n[1], n[2]);
        }
    }
}

void RpSkinBlendFourWeightsSSE(RwUInt32 count, const RwReal *w, const RwUInt32 *i, const RwMatrix *palette, void *op,
                               const RwV3d *ip, void *on, const RwV3d *in, RwUInt32 stride)
{
    BlendSse<4>(count, w, i, palette, op, ip, on, in, stride);
}

void RpSkinBlendTwoWeightsSSE(RwUInt32 count, const RwReal *w, const RwUInt32 *i, const RwMatrix *palette, void *op,
                              const RwV3d *ip, void *on, const RwV3d *in, RwUInt32 stride)
{
    BlendSse<2>(count, w, i, palette, op, ip, on, in, stride);
}

// SSE form of the one-bone kernel; no accumulation is needed, so each result is stored directly.
void RpSkinBlendOneBoneSSE(RwUInt32 count, const RwReal *, const RwUInt32 *indices, const RwMatrix *palette, void *op,
                           const RwV3d *ip, void *on, const RwV3d *in, RwUInt32 stride)
{
    for (RwUInt32 v = 0; v < count; ++v) {
        const RwMatrix &m = palette[indices[v] & 0xFF];
        SseStore(op, v, stride, SsePoint(m, ip[v]));
        if (on) {
            SseStore(on, v, stride, SseVector(m, in[v]));
        }
    }
}

void RpSkinBlendSingleMatrixSSE(RwUInt32 count, const RwReal *, const RwUInt32 *, const RwMatrix *m, void *op,
                                const RwV3d *ip, void *on, const RwV3d *in, RwUInt32 stride)
{
    for (RwUInt32 v = 0; v < count; ++v) {
        SseStore(op, v, stride, SsePoint(*m, ip[v]));
        if (on) {
            SseStore(on, v, stride, SseVector(*m, in[v]));
        }
    }
}

void rpSkinBlend(RpAtomic *atomic, const RpSkin *skin, RpHAnimHierarchy *hierarchy, void *outPositions,
                 void *outNormals, RwUInt32 stride)
{
    const RpGeometry *const geometry = atomic->geometry;
    const RpMorphTarget *const target = &geometry->morphTarget[0];
    // The smaller count keeps the loops inside both the geometry's vertices and the skin's weight
    // and index arrays.
    const RwUInt32 count = std::min<RwUInt32>(static_cast<RwUInt32>(geometry->numVertices), skin->numVertices);
    const RwV3d *const normals = outNormals ? target->normals : nullptr;
    // Normals are blended only if the caller wants them and the morph target has them. Clearing
    // outNormals is what stops the kernels from reading a null source.
    if (!normals) {
        outNormals = nullptr;
    }
    // One flag picks both the palette layout and the kernel. They must agree, because the two
    // layouts are transposed relative to each other.
    const bool sse = RwD3D9CPUSupportsSSE() != 0;
    const RwMatrix *const palette =
        sse ? RpSkinD3D9GetSSEPalette(atomic, skin, hierarchy) : RpSkinD3D9GetX87Palette(atomic, skin, hierarchy);
    if (!palette) {
        return;
    }
    const RwUInt32 w = skin->maxNumWeightsForVertex;
    const RwReal *const weights = skin->vertexBoneWeights;
    const RwUInt32 *const indices = skin->vertexBoneIndices;
    // Three weights share the four-weight kernel, which stops at a zero fourth weight.
    if (w >= 3) {
        (sse ? RpSkinBlendFourWeightsSSE : RpSkinBlendFourWeights)(count, weights, indices, palette, outPositions,
                                                                   target->verts, outNormals, normals, stride);
    } else if (w == 2) {
        (sse ? RpSkinBlendTwoWeightsSSE : RpSkinBlendTwoWeights)(count, weights, indices, palette, outPositions,
                                                                 target->verts, outNormals, normals, stride);
    } else if (skin->numBoneIds == 1) {
        (sse ? RpSkinBlendSingleMatrixSSE : RpSkinBlendSingleMatrix)(count, weights, indices,
                                                                     &palette[skin->boneIds[0]], outPositions,
                                                                     target->verts, outNormals, normals, stride);
    } else {
        (sse ? RpSkinBlendOneBoneSSE : RpSkinBlendOneBone)(count, weights, indices, palette, outPositions,
                                                           target->verts, outNormals, normals, stride);
    }
}
