// The frame time of each level of the demo content at 1280 by 720 on the software device, with
// one and with two raster threads: the game's own frame (one logic tick and the render step)
// while the board stands at its start after the briefing, the camera on it. The time reported
// is the mean wall time of a measured frame; counters: the slowest frame, the mean logic tick
// and render step, and the run's peak resident memory (KiB).
#include "level_run.h"
#include "tests/support/test_paths.h"

#include <benchmark/benchmark.h>

namespace {

void LevelFrame(benchmark::State &state, const char *level, uint32_t threads)
{
    level_bench::LevelRunSetup setup;
    setup.level = level;
    setup.rasterThreads = threads;
    level_bench::LevelRunResult result;
    for (auto _ : state) {
        const testing_support::ScratchDir scratch;
        result = level_bench::RunLevel(setup, scratch.path());
        if (!result.ran) {
            state.SkipWithError(result.error);
            return;
        }
        state.SetIterationTime(result.frameSecondsMean);
    }
    state.counters["threads"] = threads;
    state.counters["width"] = result.screenWidth;
    state.counters["height"] = result.screenHeight;
    state.counters["frame_max_ms"] = result.frameSecondsMax * 1e3;
    state.counters["logic_ms"] = result.logicSecondsMean * 1e3;
    state.counters["render_ms"] = result.renderSecondsMean * 1e3;
    state.counters["peak_resident_KiB"] = result.peakResidentKiB;
}

const bool g_registered = [] {
    for (const char *level : level_bench::kLevels)
        for (const uint32_t threads : {1u, 2u})
            benchmark::RegisterBenchmark((std::string("LevelFrame/") + level + "/threads:" + std::to_string(threads)).c_str(),
                                         LevelFrame, level, threads)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
