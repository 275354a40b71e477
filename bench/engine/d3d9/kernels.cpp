// Transforming 1,000,000 points and normals by one matrix with each kernel set this build
// has, beside a plain loop the compiler is free to vectorise; the counter is time per point.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/d3d9/kernel.h"

namespace {

// Sizes both arrays and is also the count given to the kernels and to the counter, so one
// iteration handles exactly this many elements and no loop can run past an array.
constexpr RwInt32 pointCount = 1000000;

// The input and matrix are written only by the constructor; out is overwritten by each benchmark,
// so nothing may depend on what it held before.
struct Data {
    std::vector<RwV3d> in, out;
    RwMatrix matrix = {};
    Data() : in(pointCount), out(pointCount)
    {
        // A fixed seed makes repeated runs of one build transform the same points.
        std::mt19937 g(1);
        std::uniform_real_distribution<float> d(-100.0f, 100.0f);
        for (RwV3d &v : in) {
            v = {d(g), d(g), d(g)};
        }
        RwMatrix m = {};
        m.right = {0.8f, 0.2f, -0.5f};
        m.up = {-0.3f, 0.9f, 0.1f};
        m.at = {0.5f, -0.1f, 0.85f};
        m.pos = {10, 20, 30};
        matrix = m;
    }
};

// The static is built on the first call, and the callers make that call before their timed loop,
// so filling the arrays is not measured.
Data &Shared()
{
    static Data data;
    return data;
}

void PerPoint(benchmark::State &state)
{
    // The invariant rate multiplies the count by the iterations and divides by the time; the
    // invert flag turns points per second into seconds per point. An iteration of 2 ms over
    // 1,000,000 points shows as 2 ns.
    state.counters["per_point"] =
        benchmark::Counter(pointCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void KernelPoints(benchmark::State &state, RwD3D9KernelSetId id)
{
    const RwD3D9KernelSet *const set = rwD3D9KernelSetGet(id);
    if (!set) {
        state.SkipWithError("kernel set not in this build");
        return;
    }
    Data &d = Shared();
    for (auto _ : state) {
        set->points(d.out.data(), d.in.data(), pointCount, &d.matrix);
        // Makes the output pointer visible to the compiler as used, so that the stores behind it
        // are not dropped as dead.
        benchmark::DoNotOptimize(d.out.data());
    }
    PerPoint(state);
}

void KernelNormals(benchmark::State &state, RwD3D9KernelSetId id)
{
    const RwD3D9KernelSet *const set = rwD3D9KernelSetGet(id);
    if (!set) {
        state.SkipWithError("kernel set not in this build");
        return;
    }
    Data &d = Shared();
    for (auto _ : state) {
        set->vectors(d.out.data(), d.in.data(), pointCount, &d.matrix);
        benchmark::DoNotOptimize(d.out.data());
    }
    PerPoint(state);
}

void PlainLoopPoints(benchmark::State &state)
{
    Data &d = Shared();
    // A local copy lets the compiler keep the matrix in registers: stores through out cannot
    // change it, which they might for a matrix reached through the shared data.
    const RwMatrix m = d.matrix;
    for (auto _ : state) {
        RwV3d *const out = d.out.data();
        const RwV3d *const in = d.in.data();
        for (RwInt32 i = 0; i < pointCount; ++i) {
            const RwV3d p = in[i];
            // Points are row vectors and take the translation. For example (1, 0, 0) gives right +
            // pos = (10.8, 20.2, 29.5).
            out[i] = {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
                      p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
                      p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    PerPoint(state);
}

void PlainLoopNormals(benchmark::State &state)
{
    Data &d = Shared();
    const RwMatrix m = d.matrix;
    for (auto _ : state) {
        RwV3d *const out = d.out.data();
        const RwV3d *const in = d.in.data();
        for (RwInt32 i = 0; i < pointCount; ++i) {
            const RwV3d p = in[i];
            // The same product without pos, since directions do not move: (1, 0, 0) gives (0.8,
            // 0.2, -0.5). The result is not renormalised.
            out[i] = {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x, p.x * m.right.y + p.y * m.up.y + p.z * m.at.y,
                      p.x * m.right.z + p.y * m.up.z + p.z * m.at.z};
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    PerPoint(state);
}

BENCHMARK_CAPTURE(KernelPoints, x87, rwD3D9KERNELSETX87)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KernelPoints, sse_paired_store, rwD3D9KERNELSETSSEPAIREDSTORE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KernelPoints, sse_scalar_store, rwD3D9KERNELSETSSESCALARSTORE)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLoopPoints)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KernelNormals, x87, rwD3D9KERNELSETX87)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KernelNormals, sse_paired_store, rwD3D9KERNELSETSSEPAIREDSTORE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KernelNormals, sse_scalar_store, rwD3D9KERNELSETSSESCALARSTORE)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLoopNormals)->Unit(benchmark::kMillisecond);

}  // namespace
