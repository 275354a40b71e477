// Software skinning: vertices per second through the blending kernels (scalar and SSE) for
// four, two and one weights a vertex, positions and normals into a 32-byte vertex stream, with
// a palette of 64 bones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/world/skin.h"

namespace {

constexpr RwUInt32 kBones = 64;
constexpr RwUInt32 kStride = 32;

// Holds the same bones twice, transposed in rows for the scalar kernels and as plain matrices in
// sse for the SSE ones. Aligned SSE loads need the 16-byte alignment.
struct Data {
    std::vector<RwReal> weights;
    std::vector<RwUInt32> indices;
    std::vector<RwV3d> positions, normals;
    std::vector<RwUInt8> out;
    alignas(16) RwMatrix rows[kBones];
    alignas(16) RwMatrix sse[kBones];

    // Each vertex has four weight slots whatever perVertex is, so perVertex must be 1 to 4; a
    // larger value would spill into the next vertex and, at the last one, past the array.
    Data(RwUInt32 n, RwUInt32 perVertex)
        : weights(4 * n, 0.0f), indices(n), positions(n), normals(n), out(size_t(n) * kStride)
    {
        for (RwUInt32 v = 0; v < n; ++v) {
            const float f = float(v) * 0.01f;
            positions[v] = {std::sin(f), std::cos(f), f};
            normals[v] = {0, 0, 1};
            for (RwUInt32 k = 0; k < perVertex; ++k) {
                // Equal weights that sum to one: 0.25 each for four, or 1/3 three times and a zero
                // left in the last slot for three.
                weights[4 * v + k] = 1.0f / float(perVertex);
            }
            // Four bone indices, one per byte with the first lowest, wrapping at the palette's
            // end: vertex 63 gets bones 63, 0, 1 and 2, packed as 0x0201003F.
            indices[v] = (v % kBones) | ((v + 1) % kBones) << 8 | ((v + 2) % kBones) << 16 | ((v + 3) % kBones) << 24;
        }
        for (RwUInt32 b = 0; b < kBones; ++b) {
            const float a = float(b) * 0.1f;
            RwMatrix m;
            std::memset(&m, 0, sizeof(m));
            m.right = {std::cos(a), std::sin(a), 0};
            m.up = {-std::sin(a), std::cos(a), 0};
            m.at = {0, 0, 1};
            m.pos = {float(b), 0, 0};
            sse[b] = m;
            // Each group of four gathers one output coordinate's factors, with the translation
            // last, so that coordinate is a dot product with (x, y, z, 1).
            const float r[16] = {m.right.x, m.up.x, m.at.x, m.pos.x, m.right.y, m.up.y, m.at.y, m.pos.y,
                                 m.right.z, m.up.z, m.at.z, m.pos.z, 0,         0,      0,      0};
            std::memcpy(&rows[b], r, 64);
        }
    }
};

template <RpSkinBlendFunction Kernel, bool Sse>
void Blend(benchmark::State &state)
{
    const RwUInt32 n = 4096;
    Data d(n, static_cast<RwUInt32>(state.range(0)));
    for (auto _ : state) {
        // Sse must agree with the kernel's palette layout, as the types would accept either array.
        // Position goes to byte 0 and normal to byte 12 of each 32-byte vertex.
        Kernel(n, d.weights.data(), d.indices.data(), Sse ? d.sse : d.rows, d.out.data(), d.positions.data(),
               d.out.data() + 12, d.normals.data(), kStride);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// Three weights have no kernel of their own here and run through the four-weight one.
BENCHMARK(Blend<RpSkinBlendFourWeights, false>)->Arg(4)->Arg(3);
BENCHMARK(Blend<RpSkinBlendFourWeightsSSE, true>)->Arg(4)->Arg(3);
BENCHMARK(Blend<RpSkinBlendTwoWeights, false>)->Arg(2);
BENCHMARK(Blend<RpSkinBlendTwoWeightsSSE, true>)->Arg(2);
BENCHMARK(Blend<RpSkinBlendOneBone, false>)->Arg(1);
BENCHMARK(Blend<RpSkinBlendOneBoneSSE, true>)->Arg(1);

}  // namespace
