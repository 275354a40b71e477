// Synchronising a 1,000-frame hierarchy after its root was touched: every world matrix is
// recomputed and, with objects placed, every object's callback runs. Two shapes: a tree of
// fan-out 3 (a skeleton or a clump) and a chain (the deepest walk).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/frame.h"
#include "engine/d3d9/kernel.h"
#include "tests/support/fake_device.h"

namespace {

constexpr int frameCount = 1000;

RwObjectFrameLink *CountSync(RwObjectFrameLink *object)
{
    benchmark::DoNotOptimize(object);
    return object;
}

void SyncAfterTouchingRoot(benchmark::State &state, bool chain, bool withObjects)
{
    engine_test::StartedEngine engine;
    if (!engine.ok) {
        state.SkipWithError("engine did not start");
        return;
    }
    // The kernels the device would install on this processor.
    rwD3D9KernelSetInstall(rwD3D9KernelSetChoose(rwD3D9CPUDetect()));

    std::vector<RwFrame *> frames;
    std::vector<RwObjectFrameLink> objects(frameCount);
    const RwV3d step = {0.0f, 1.0f, 0.0f}, axis = {0.0f, 0.0f, 1.0f};
    for (int i = 0; i < frameCount; ++i) {
        RwFrame *const f = RwFrameCreate();
        RwFrameTranslate(f, &step, rwCOMBINEREPLACE);
        RwFrameRotate(f, &axis, 5.0f, rwCOMBINEPOSTCONCAT);
        if (i > 0) {
            RwFrameAddChild(frames[chain ? i - 1 : (i - 1) / 3], f);
        }
        if (withObjects) {
            rwObjectFrameLinkInitialize(&objects[i], 1, CountSync);
            RwObjectSetFrame(&objects[i], f);
        }
        frames.push_back(f);
    }
    RwFrameSyncDirty();
    for (auto _ : state) {
        RwFrameRotate(frames[0], &axis, 1.0f, rwCOMBINEPOSTCONCAT);
        RwFrameSyncDirty();
    }
    benchmark::DoNotOptimize(RwFrameGetWorldMatrix(frames[frameCount - 1])->pos.x);
    state.counters["per_frame"] =
        benchmark::Counter(frameCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (RwObjectFrameLink &object : objects) {
        RwObjectSetFrame(&object, nullptr);
    }
    RwFrameDestroyHierarchy(frames[0]);
}

BENCHMARK_CAPTURE(SyncAfterTouchingRoot, tree, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SyncAfterTouchingRoot, tree_with_objects, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SyncAfterTouchingRoot, chain, true, false)->Unit(benchmark::kMicrosecond);

}  // namespace
