// Software DXT decoding of a 1024 x 1024 texture of random blocks; the rate is in pixels
// per second (Mpixels/s as reported by the items/s counter divided by a million).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/d3d9/dxt.h"

namespace {

constexpr RwInt32 side = 1024;

std::vector<RwUInt8> RandomBlocks(RwInt32 blockBytes)
{
    std::vector<RwUInt8> blocks(RwD3D9DXTSourceSize(side, side, blockBytes));
    std::mt19937 g(3);
    for (RwUInt8 &b : blocks) {
        b = static_cast<RwUInt8>(g());
    }
    return blocks;
}

void BM_DecompressDXT1(benchmark::State &state)
{
    const std::vector<RwUInt8> blocks = RandomBlocks(8);
    std::vector<RwUInt8> pixels(side * side * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RwD3D9DecompressDXT1(side, side, pixels.data(), blocks.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_DecompressDXT1)->Unit(benchmark::kMillisecond);

void BM_DecompressDXT5(benchmark::State &state)
{
    const std::vector<RwUInt8> blocks = RandomBlocks(16);
    std::vector<RwUInt8> pixels(side * side * 4);
    for (auto _ : state) {
        RwD3D9DecompressDXT5(side, side, pixels.data(), blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_DecompressDXT5)->Unit(benchmark::kMillisecond);

}  // namespace
