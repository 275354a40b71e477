// The load time and the peak memory of each level of the demo content: the game flow's start as
// `--level NAME` starts it (the GLOBAL stream, the game script and the level's stream with its
// resources and entities), at 1280 by 720, then a few frames in the level. The time reported is
// the start's wall time (the loading page's minimum time left out); counters: the level stream's
// bytes and the run's peak resident memory (KiB: the load and the frames after it).
#include "level_run.h"

#include <filesystem>

namespace {

void LevelLoad(benchmark::State &state, const char *level)
{
    level_bench::LevelRunSetup setup;
    setup.level = level;
    setup.rasterThreads = 2;
    setup.settleFrames = 5;
    setup.measuredFrames = 20;
    level_bench::LevelRunResult result;
    if (!level_bench::RunTimed(state, setup, &level_bench::LevelRunResult::startSeconds, result))
        return;
    std::error_code error;
    const auto stream = std::filesystem::path(BRONTAVAX_BINARY_DIR) / "data/bin/DirectX" / (std::string(level) + ".RWS");
    const auto bytes = std::filesystem::file_size(stream, error);
    state.counters["stream_bytes"] = error ? 0.0 : double(bytes);
}

const bool g_registered = [] {
    level_bench::RegisterPerLevel("LevelLoad", LevelLoad, 3, benchmark::kMillisecond);
    return true;
}();

}  // namespace
