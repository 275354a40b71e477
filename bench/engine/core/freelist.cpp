// Freelist allocate+free pairs beside malloc+free, with an empty freelist and with a few
// hundred entries live (so the bitmap scan has full bytes to skip).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/core/freelist.h"
#include "tests/support/fake_device.h"

namespace {

constexpr RwInt32 entrySize = 64;

void FreeListPair(benchmark::State &state)
{
    static engine_test::StartedEngine engine;
    RwFreeList *const freeList = RwFreeListCreate(entrySize, 128, 8, 0);
    std::vector<void *> live;
    for (int64_t i = 0; i < state.range(0); ++i) {
        live.push_back(RwEngineFreeListAlloc(freeList, 0));
    }
    for (auto _ : state) {
        void *const entry = RwEngineFreeListAlloc(freeList, 0);
        benchmark::DoNotOptimize(entry);
        RwEngineFreeListFree(freeList, entry);
    }
    for (void *entry : live) {
        RwEngineFreeListFree(freeList, entry);
    }
    RwFreeListDestroy(freeList);
}
BENCHMARK(FreeListPair)->Arg(0)->Arg(300);

void MallocPair(benchmark::State &state)
{
    std::vector<void *> live;
    for (int64_t i = 0; i < state.range(0); ++i) {
        live.push_back(std::malloc(entrySize));
    }
    for (auto _ : state) {
        void *const block = std::malloc(entrySize);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    for (void *block : live) {
        std::free(block);
    }
}
BENCHMARK(MallocPair)->Arg(0)->Arg(300);

}  // namespace
