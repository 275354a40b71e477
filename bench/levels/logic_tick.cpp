// The logic tick of each level of the demo content with every object active: no scripted object
// is suspended out of the camera's view, so each runs its callbacks every tick (the robots near
// enough to the board or in view run as they would anyway). The time reported is the mean of the
// profiler's logic section over the measured ticks (the physics step, the objects' updates, the
// scripts, the input, the audio and the camera); counters: the ticks measured and the run's peak
// resident memory (KiB).
#include "level_run.h"
#include "tests/support/test_paths.h"

#include <benchmark/benchmark.h>

namespace {

void LevelLogicTick(benchmark::State &state, const char *level)
{
    level_bench::LevelRunSetup setup;
    setup.level = level;
    setup.rasterThreads = 2;
    setup.measuredFrames = 100;
    setup.allActive = true;
    level_bench::LevelRunResult result;
    for (auto _ : state) {
        const testing_support::ScratchDir scratch;
        result = level_bench::RunLevel(setup, scratch.path());
        if (!result.ran) {
            state.SkipWithError(result.error);
            return;
        }
        state.SetIterationTime(result.logicSecondsMean);
    }
    state.counters["ticks"] = result.ticks;
    state.counters["peak_resident_KiB"] = result.peakResidentKiB;
}

const bool g_registered = [] {
    for (const char *level : level_bench::kLevels)
        benchmark::RegisterBenchmark((std::string("LevelLogicTick/") + level).c_str(), LevelLogicTick, level)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
