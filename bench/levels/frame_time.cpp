// The frame time of each level of the demo content on the software device, at 1280 by 720 and
// at 1920 by 1080, with one, two and four raster threads: the game's own frame (one logic tick
// and the render step) while the board stands at its start after the briefing, seen from the
// level's opening view; and (rows LevelRide) over a fixed count of frames of the level's unattended run
// (content/runs/LEVEL.input) from its first key on: riding, turning and firing; and (rows
// LevelOpening, at 1920 by 1080) over the level's first frames, from the first one drawn, while the
// briefing's overlays still cover the screen. The time reported is the mean wall time of a measured frame; counters:
// the processor time all threads used per frame (cpu_ms) and how many processors that kept busy
// over the frame (busy = cpu_ms / the wall time), the slowest frame, the mean logic tick and
// render step, the screen's size and the run's peak resident memory (KiB).
//
// The raster threads are the game's own; pin the bench to as many processors as threads (for
// instance `taskset -c 2,3` with --benchmark_filter=threads:2) and repeat it
// (--benchmark_repetitions) to read medians on a shared machine.
#include "level_run.h"

#include <cstring>
#include <string>

namespace {

// Each run's keys start at its tick 250 (one tick a frame). The ride is measured from a few
// frames before that over a fixed count of frames per level, so that a row measures the same
// frames of the run whatever comes after them (a run ends once its level is won, and a longer
// scene or fight moves that end): each count lies within its level's run, and a run that ends
// before its count fails the row instead of measuring fewer frames.
constexpr int kRideFirstFrame = 240;
struct RideFrames {
    const char *level;
    int frames;
};
constexpr RideFrames kRideFrames[] = {{"DEMO", 250}, {"ROBOTS", 70}, {"CHASE", 250}, {"BOSS", 600}};

int RideFramesOf(const char *level)
{
    for (const RideFrames &ride : kRideFrames)
        if (std::strcmp(ride.level, level) == 0)
            return ride.frames;
    return 0;
}
// The opening frames measured.
constexpr int kOpeningFrames = 20;

void LevelFrame(benchmark::State &state, const char *level, int width, int height, uint32_t threads, bool ride,
                bool opening = false)
{
    level_bench::LevelRunSetup setup;
    setup.level = level;
    setup.width = width;
    setup.height = height;
    setup.rasterThreads = threads;
    if (ride) {
        setup.ride = true;
        setup.settleFrames = kRideFirstFrame - 1;
        setup.measuredFrames = RideFramesOf(level);
        setup.minimumFrames = setup.measuredFrames;
        if (setup.measuredFrames == 0) {
            state.SkipWithError((std::string("no ride length for the level ") + level).c_str());
            return;
        }
    }
    if (opening) {
        setup.settleFrames = 0;
        setup.measuredFrames = kOpeningFrames;
    }
    level_bench::LevelRunResult result;
    if (!level_bench::RunTimed(state, setup, &level_bench::LevelRunResult::frameSecondsMean, result))
        return;
    state.counters["threads"] = threads;
    state.counters["frames"] = result.frames;
    state.counters["width"] = result.screenWidth;
    state.counters["height"] = result.screenHeight;
    state.counters["cpu_ms"] = result.cpuSecondsMean * 1e3;
    state.counters["busy"] = result.frameSecondsMean > 0 ? result.cpuSecondsMean / result.frameSecondsMean : 0.0;
    state.counters["frame_max_ms"] = result.frameSecondsMax * 1e3;
    state.counters["logic_ms"] = result.logicSecondsMean * 1e3;
    state.counters["render_ms"] = result.renderSecondsMean * 1e3;
}

const bool g_registered = [] {
    struct Screen {
        int width, height;
    };
    for (const bool ride : {false, true})
        for (const Screen screen : {Screen{1280, 720}, Screen{1920, 1080}})
            for (const uint32_t threads : {1u, 2u, 4u}) {
                const std::string name = std::string(ride ? "LevelRide" : "LevelFrame") +
                                         "/w:" + std::to_string(screen.width) + "/h:" + std::to_string(screen.height) +
                                         "/threads:" + std::to_string(threads);
                level_bench::RegisterPerLevel(
                    name,
                    [screen, threads, ride](benchmark::State &state, const char *level) {
                        LevelFrame(state, level, screen.width, screen.height, threads, ride);
                    },
                    1, benchmark::kMillisecond);
            }
    for (const uint32_t threads : {1u, 2u})
        level_bench::RegisterPerLevel(
            "LevelOpening/w:1920/h:1080/threads:" + std::to_string(threads),
            [threads](benchmark::State &state, const char *level) {
                LevelFrame(state, level, 1920, 1080, threads, false, true);
            },
            1, benchmark::kMillisecond);
    return true;
}();

}  // namespace
