// One level of the built demo content played by the game's own start-up (RunGame, as the game's
// main runs it: the shell's run with the game flow, the input, the audio on its loopback mix,
// the save manager, the physics kit), in a child process of its own, so that each run starts
// from the same ground and its peak resident memory is its own. The level is entered as `--level NAME`
// enters it, with the loading page's minimum time left out (it is a wait, not work); the input
// ends the level's opening briefing, then the level runs untouched for a few frames before the
// measured ones. The window is the size asked for, headless, with the raster threads asked for.
//
// What is measured (on the steady clock of the child):
// - the start: the game flow's start, which reads the GLOBAL stream, starts the game script
//   and loads the level (its stream read, its resources and entities made);
// - each measured frame: the wall time from the end of one frame to the end of the next, the
//   processor time all the process's threads used in it (the game's thread and the raster
//   threads), and the profiler's logic and render sections of it (one logic tick a frame: the
//   run has the fixed step of every headless run);
// - the child's peak resident memory, from the kernel's count when it ends (it includes the
//   few MiB the bench process had when it forked).
#pragma once

#include "app/startup/game_startup.h"
#include "framework/diagnostics/realtime_profiler.h"
#include "framework/levels/level_scene.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/application.h"
#include "framework/shell/main_loop.h"
#include "game/flow/scene_manager.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/gameplay_services.h"
#include "host/input/input_script.h"
#include "host/os/registry.h"
#include "tests/support/test_paths.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace level_bench {

// The demo content's levels, in the game's order.
inline const char *const kLevels[] = {"DEMO", "ROBOTS", "CHASE", "BOSS"};

struct LevelRunSetup {
    std::string level;
    int width = 1280;
    int height = 720;
    uint32_t rasterThreads = 1;
    int settleFrames = 30;    // after the level is entered, not measured
    int measuredFrames = 60;  // then measured
    // Every scripted object counts as seen by the camera, so none is suspended out of view.
    bool allActive = false;
    // Played by the level's unattended run (content/runs/LEVEL.input) instead of standing: the
    // briefing ends at the run's first key. A run that wins its level ends there, so at least
    // minimumFrames of the measured frames are enough then.
    bool ride = false;
    int minimumFrames = 0;
};

// Plain data: the child writes it whole into a pipe.
struct LevelRunResult {
    bool ran = false;
    char error[240] = {};
    double startSeconds = 0;
    double frameSecondsMean = 0;
    double frameSecondsMax = 0;
    double cpuSecondsMean = 0;  // processor time of every thread per frame
    double logicSecondsMean = 0;  // per logic tick
    double renderSecondsMean = 0;
    int ticks = 0;
    int frames = 0;
    int screenWidth = 0;  // the screen the game ran on
    int screenHeight = 0;
    double peakResidentKiB = 0;  // filled in by the parent
};

namespace detail {

// The loading page's clock: every reading 10 s after the last, so the minimum loading time has
// passed by the time the level's stream is read.
inline uint32_t LeapingClock()
{
    static uint32_t now = 0;
    return now += 10000;
}

// The processor time every thread of this process has used so far.
inline double ProcessCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

inline const CRealtimeProfilerItem *FindSection(const char *name)
{
    for (const CRealtimeProfilerItem *item = CRealtimeProfilerItem::GetFirst(); item; item = item->GetNext())
        if (std::strcmp(item->GetName(), name) == 0)
            return item;
    return nullptr;
}

inline void Fail(LevelRunResult &result, const std::string &why)
{
    if (!result.error[0])
        std::snprintf(result.error, sizeof result.error, "%s", why.c_str());
}

// The child's side: the run itself, through the game's start-up.
inline LevelRunResult RunInThisProcess(const LevelRunSetup &setup, const std::filesystem::path &scratch)
{
    using Clock = std::chrono::steady_clock;
    LevelRunResult result;
    // The run's settings, save file and runtime files stay in the scratch folder.
    for (const char *sub : {"config", "share", "run"})
        std::filesystem::create_directories(scratch / sub);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    OsRegistrySetFolder(scratch / "config" / "brontavax");
    OsRegKey display;
    if (!OsRegCreateKey(OsRegHive::CurrentUser, kDisplayKey, display) ||
        !OsRegSetDword(display, "VideoResWidth", uint32_t(setup.width)) ||
        !OsRegSetDword(display, "VideoResHeight", uint32_t(setup.height))) {
        Fail(result, "cannot write the display settings");
        return result;
    }
    OsRegCloseKey(display);

    PrepareGameProcess(setup.rasterThreads);

    const std::filesystem::path data = std::filesystem::path(BRONTAVAX_BINARY_DIR) / "data";
    std::error_code error;
    std::filesystem::current_path(data, error);
    if (error) {
        Fail(result, "no data folder " + data.string() + " (build the demo_content target)");
        return result;
    }

    GameRun run;
    ApplicationOptions &options = run.options;
    options.headless = true;
    options.level = setup.level;
    options.instanceName = "brontavax-level-bench-" + std::to_string(getpid());
    options.frames = setup.settleFrames + setup.measuredFrames + 10;  // a backstop: the run closes itself

    // The opening briefing goes at the first key: E, the board's jump state, which it is in; or
    // the level's own run plays it.
    std::string inputText = "2 key E down\n3 key E up\n";
    if (setup.ride) {
        const std::filesystem::path runFile =
            testing_support::SourcePath("content/runs/" + setup.level + ".input");
        std::FILE *const file = std::fopen(runFile.c_str(), "r");
        if (!file) {
            Fail(result, "no run " + runFile.string());
            return result;
        }
        inputText.clear();
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            inputText.append(buffer, n);
        std::fclose(file);
    }
    run.input.script = std::make_shared<input::InputScript>();
    std::string parseError;
    if (!input::InputParseScript(inputText, *run.input.script, parseError)) {
        Fail(result, "bad input: " + parseError);
        return result;
    }

    GetGameplayServices().loadingClock = &LeapingClock;
    Clock::time_point startBegan, lastFrameEnd;
    double lastFrameCpu = 0;
    run.onScenesMade = [&](CSceneManager &) {
        if (setup.allActive)
            GetGameplayServices().sphereVisible = [](const RwSphere &) { return true; };
        startBegan = Clock::now();
    };
    run.onScenesStarted = [&](CSceneManager &scenes) {
        lastFrameEnd = Clock::now();
        lastFrameCpu = ProcessCpuSeconds();
        result.startSeconds = std::chrono::duration<double>(lastFrameEnd - startBegan).count();
        if (const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting()) {
            result.screenWidth = config->GetScreenWidth();
            result.screenHeight = config->GetScreenHeight();
        }
        const char *const entered = scenes.GetLevelName();
        if (!entered || setup.level != entered || !GetLevelSceneWorld()) {
            Fail(result, "the level " + setup.level + " was not entered");
            RequestClose();
        }
    };
    options.onFrame = [&](int frames) {
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - lastFrameEnd).count();
        const double cpu = ProcessCpuSeconds();
        const double cpuSeconds = cpu - lastFrameCpu;
        lastFrameEnd = now;
        lastFrameCpu = cpu;
        if (frames <= setup.settleFrames || result.frames >= setup.measuredFrames)
            return;
        const CRealtimeProfilerItem *const logic = FindSection("Logic");
        const CRealtimeProfilerItem *const render = FindSection("Render");
        ++result.frames;
        result.ticks += MainLoop::GetTicksLastPoll();
        result.frameSecondsMean += seconds;
        result.frameSecondsMax = std::max(result.frameSecondsMax, seconds);
        result.cpuSecondsMean += cpuSeconds;
        result.logicSecondsMean += logic ? logic->GetSecondsLastFrame() : 0.0;
        result.renderSecondsMean += render ? render->GetSecondsLastFrame() : 0.0;
        if (result.frames == setup.measuredFrames)
            RequestClose();
    };

    const int status = RunGame(run);
    if (status != 0)
        Fail(result, "the run ended with " + std::to_string(status));
    if (result.screenWidth != setup.width || result.screenHeight != setup.height)
        Fail(result, "the game ran on a " + std::to_string(result.screenWidth) + " by " +
                         std::to_string(result.screenHeight) + " screen");
    const int enough = setup.ride && status == 0 ? std::min(setup.minimumFrames, setup.measuredFrames)
                                                 : setup.measuredFrames;
    if (result.frames < enough)
        Fail(result, "the run ended after " + std::to_string(result.frames) + " measured frames");
    if (result.frames > 0) {
        result.frameSecondsMean /= result.frames;
        result.cpuSecondsMean /= result.frames;
        result.renderSecondsMean /= result.frames;
    }
    if (result.ticks > 0)
        result.logicSecondsMean /= result.ticks;
    result.ran = !result.error[0];
    return result;
}

}  // namespace detail

// Runs the level in a child process and answers what it measured, with its peak memory.
inline LevelRunResult RunLevel(const LevelRunSetup &setup, const std::filesystem::path &scratch)
{
    LevelRunResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        detail::Fail(result, "no pipe");
        return result;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        detail::Fail(result, "no child process");
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        // The game's own lines go to the run's log, not among the bench's rows.
        if (std::FILE *const log = std::fopen((scratch / "game.log").c_str(), "w")) {
            dup2(fileno(log), STDOUT_FILENO);
            dup2(fileno(log), STDERR_FILENO);
        }
        const LevelRunResult measured = detail::RunInThisProcess(setup, scratch);
        const char *bytes = reinterpret_cast<const char *>(&measured);
        size_t left = sizeof measured;
        while (left > 0) {
            const ssize_t written = write(fds[1], bytes, left);
            if (written <= 0)
                break;
            bytes += written;
            left -= size_t(written);
        }
        std::fflush(nullptr);
        _exit(left == 0 ? 0 : 1);  // the parent's atexit work is the parent's
    }
    close(fds[1]);
    char *bytes = reinterpret_cast<char *>(&result);
    size_t got = 0;
    while (got < sizeof result) {
        const ssize_t n = read(fds[0], bytes + got, sizeof result - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fds[0]);
    int status = 0;
    struct rusage usage = {};
    const pid_t waited = wait4(child, &status, 0, &usage);
    if (got != sizeof result) {
        result = LevelRunResult{};
        detail::Fail(result, waited == child && WIFSIGNALED(status)
                                 ? "the run died of signal " + std::to_string(WTERMSIG(status))
                                 : std::string("the run ended without its figures"));
    }
    if (!result.ran) {
        // The game's last words say why.
        std::string log;
        if (std::FILE *const file = std::fopen((scratch / "game.log").c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                log.append(buffer, n);
            std::fclose(file);
        }
        const std::string why = std::string(result.error) + "; the game's last output: " +
                                log.substr(log.size() > 160 ? log.size() - 160 : 0);
        std::snprintf(result.error, sizeof result.error, "%s", why.c_str());
        return result;
    }
    result.peakResidentKiB = double(usage.ru_maxrss);  // KiB on Linux
    return result;
}

// Runs the level once per iteration of the bench, each in a scratch folder of its own, the
// iteration's time being the figure asked for; false (the bench skipped with the reason) when a
// run failed. The last run's figures stay in result, its peak memory a counter.
inline bool RunTimed(benchmark::State &state, const LevelRunSetup &setup, double LevelRunResult::*seconds,
                     LevelRunResult &result)
{
    for (auto _ : state) {
        const testing_support::ScratchDir scratch;
        result = RunLevel(setup, scratch.path());
        if (!result.ran) {
            state.SkipWithError(result.error);
            return false;
        }
        state.SetIterationTime(result.*seconds);
    }
    state.counters["peak_resident_KiB"] = result.peakResidentKiB;
    return true;
}

// Registers the bench for each level as NAME/LEVEL, with its time set by hand.
template <typename Function>
void RegisterPerLevel(const std::string &name, Function function, int iterations, benchmark::TimeUnit unit)
{
    for (const char *level : kLevels)
        benchmark::RegisterBenchmark((name + "/" + level).c_str(), function, level)
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(unit);
}

}  // namespace level_bench
