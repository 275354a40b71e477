// Writing one 8888 texture as a native texture chunk into a memory stream, for sides of 64
// to 2048 pixels. A memory stream grows by what a write lacks, so the level goes in one
// write: the "growths" counter (buffer reallocations per write) stays at 1 whatever the
// size, and the time grows with the level's bytes (fitted as O(N)). With the level written
// in small pieces the buffer was reallocated once per piece; allocators that copy on
// every reallocation (the sanitizers' among them) then took time quadratic in the size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "engine/core/engine.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/nativetex.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "tests/support/d3d9_engine.h"

namespace {

int growths = 0;
void *(*passOn)(void *, size_t, RwUInt32) = nullptr;

void *CountingRealloc(void *block, size_t size, RwUInt32 hint)
{
    if (hint == (rwMEMHINTFLAG_RESIZABLE | rwMEMHINTDUR_EVENT | 0x404)) {
        ++growths;
    }
    return passOn(block, size, hint);
}

// The engine started once on the Direct3D 9 driver over the full software device, in a
// window that lives in memory only.
void StartEngine() { static engine_test::D3D9Engine engine(gfx::ProfileKind::Full); }

void BM_NativeTextureWrite(benchmark::State &state)
{
    StartEngine();
    const RwInt32 side = static_cast<RwInt32>(state.range(0));
    RwRaster *const raster = RwRasterCreate(side, side, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwTexture *const texture = raster ? RwTextureCreate(raster) : nullptr;
    if (!texture) {
        state.SkipWithError("no texture");
        return;
    }
    RwMemoryFunctions *const functions = RwEngineGetMemoryFunctions();
    passOn = functions->rwrealloc;
    functions->rwrealloc = CountingRealloc;
    growths = 0;
    for (auto _ : state) {
        RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        const RwBool written = RwD3D9NativeTextureWrite(out, texture, 0);
        RwMemory memory = {nullptr, 0};
        RwStreamClose(out, &memory);
        RwFree(memory.start);
        if (!written) {
            state.SkipWithError("write failed");
            break;
        }
    }
    functions->rwrealloc = passOn;
    state.counters["growths"] = benchmark::Counter(growths, benchmark::Counter::kAvgIterations);
    const int64_t bytes = int64_t(side) * side * 4;
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetComplexityN(bytes);
    RwTextureDestroy(texture);
}
BENCHMARK(BM_NativeTextureWrite)
    ->RangeMultiplier(2)
    ->Range(64, 2048)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
