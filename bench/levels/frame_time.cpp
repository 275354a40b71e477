// The frame time of each level of the demo content at 1280 by 720 on the software device, with
// one and with two raster threads: the game's own frame (one logic tick and the render step)
// while the board stands at its start after the briefing, seen from the level's opening view.
// The time reported is the mean wall time of a measured frame; counters: the slowest frame, the
// mean logic tick and render step, the screen's size and the run's peak resident memory (KiB).
#include "level_run.h"

namespace {

template <uint32_t kThreads>
void LevelFrame(benchmark::State &state, const char *level)
{
    level_bench::LevelRunSetup setup;
    setup.level = level;
    setup.rasterThreads = kThreads;
    level_bench::LevelRunResult result;
    if (!level_bench::RunTimed(state, setup, &level_bench::LevelRunResult::frameSecondsMean, result))
        return;
    state.counters["threads"] = kThreads;
    state.counters["width"] = result.screenWidth;
    state.counters["height"] = result.screenHeight;
    state.counters["frame_max_ms"] = result.frameSecondsMax * 1e3;
    state.counters["logic_ms"] = result.logicSecondsMean * 1e3;
    state.counters["render_ms"] = result.renderSecondsMean * 1e3;
}

const bool g_registered = [] {
    level_bench::RegisterPerLevel("LevelFrame/threads:1", LevelFrame<1>, 1, benchmark::kMillisecond);
    level_bench::RegisterPerLevel("LevelFrame/threads:2", LevelFrame<2>, 1, benchmark::kMillisecond);
    return true;
}();

}  // namespace
