// The logic tick of each level of the demo content with every object active: no scripted object
// is suspended out of the camera's view, so each runs its callbacks every tick (the robots near
// enough to the board or in view run as they would anyway). The time reported is the mean of the
// profiler's logic section over the measured ticks (the physics step, the objects' updates, the
// scripts, the input, the audio and the camera); counters: the ticks measured and the run's peak
// resident memory (KiB).
#include "level_run.h"

namespace {

void LevelLogicTick(benchmark::State &state, const char *level)
{
    level_bench::LevelRunSetup setup;
    setup.level = level;
    setup.rasterThreads = 2;
    setup.measuredFrames = 100;
    setup.allActive = true;
    level_bench::LevelRunResult result;
    if (level_bench::RunTimed(state, setup, &level_bench::LevelRunResult::logicSecondsMean, result))
        state.counters["ticks"] = result.ticks;
}

const bool g_registered = [] {
    level_bench::RegisterPerLevel("LevelLogicTick", LevelLogicTick, 1, benchmark::kMicrosecond);
    return true;
}();

}  // namespace
