// The game run headless on the built demo content for 20,000 frames (about 400 s of game time in
// the demo level), as a player's long session would: the memory it holds over the run. Counters:
// the live heap (the bytes the game holds, counted by the engine's memory routing) after the
// level's first 1,000 frames and at the last frame, its growth between the two, and the resident
// memory at the end and at its peak, in KiB.
#include <benchmark/benchmark.h>

#include "tests/support/test_paths.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

struct HeapLine {
    double live = 0, resident = 0, peak = 0;
};

bool ParseHeapLine(const std::string &line, const char *when, HeapLine &heap)
{
    const std::string prefix = std::string("brontavax: heap at ") + when + ": ";
    if (line.rfind(prefix, 0) != 0)
        return false;
    unsigned long long live = 0, blocks = 0, resident = 0, peak = 0;
    if (std::sscanf(line.c_str() + prefix.size(), "%llu bytes in %llu blocks live, %llu KiB resident, %llu KiB at most",
                    &live, &blocks, &resident, &peak) != 4)
        return false;
    heap = {double(live), double(resident), double(peak)};
    return true;
}

void BM_DemoLevelFor20000Frames(benchmark::State &state)
{
    constexpr int kFrames = 20000;
    const testing_support::ScratchDir dir;
    std::filesystem::create_directories(dir / "run");
    std::filesystem::create_directories(dir / "config");
    const std::string command = "env XDG_RUNTIME_DIR=" + (dir / "run").string() +
                                " XDG_CONFIG_HOME=" + (dir / "config").string() + " SDL_AUDIODRIVER=dummy " +
                                testing_support::BinaryPath("brontavax").string() + " --data " BRONTAVAX_BINARY_DIR
                                "/data --headless --frames " +
                                std::to_string(kFrames) + " --heap-report 1000 2>&1";
    HeapLine first, last;
    for (auto _ : state) {
        const testing_support::CommandResult r = testing_support::RunCommand(command);
        if (r.status != 0) {
            state.SkipWithError(("the game failed: " + r.output.substr(0, 400)).c_str());
            return;
        }
        std::istringstream lines(r.output);
        bool gotFirst = false, gotLast = false;
        for (std::string line; std::getline(lines, line);) {
            // Frame 2000: the level is entered after its loading time, about 200 frames in.
            gotFirst = gotFirst || ParseHeapLine(line, "frame 2000", first);
            gotLast = gotLast || ParseHeapLine(line, ("frame " + std::to_string(kFrames)).c_str(), last);
        }
        if (!gotFirst || !gotLast) {
            state.SkipWithError("no heap report in the output");
            return;
        }
    }
    state.counters["live_heap_frame_2000_bytes"] = first.live;
    state.counters["live_heap_last_frame_bytes"] = last.live;
    state.counters["live_heap_growth_bytes"] = last.live - first.live;
    state.counters["resident_last_KiB"] = last.resident;
    state.counters["resident_peak_KiB"] = last.peak;
}
BENCHMARK(BM_DemoLevelFor20000Frames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
