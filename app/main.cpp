// Entry point of the game executable: the command line, then the application shell.
#include "app/startup/game_startup.h"
#include "camera_trace.h"
#include "engine/core/memory.h"
#include "framework/diagnostics/system_debug_info.h"
#include "framework/levels/level_scene.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/application.h"
#include "framework/shell/design_mode.h"
#include "framework/shell/main_loop.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/objects/vehicle.h"
#include "game/player/player.h"
#include "host/gfx/adapter.h"
#include "host/input/input_script.h"
#include "host/os/process_info.h"
#include "host/os/whole_file.h"
#include "options.h"
#include "render/render_draw.h"
#include "render/wb_render.h"
#include "text_trace.h"
#include "ui/text/ui_services.h"
#include "usage.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Scripts larger than this are no input script.
constexpr size_t kInputScriptLimit = 4u << 20;

// Watches the first level the game enters: how many frames it has been shown, and the close
// once it has been shown for the frames asked for (-1: never).
class CFirstLevelWatch {
public:
    void Start(CSceneManager *scenes, int framesInLevel)
    {
        m_framesInLevel = framesInLevel;
        m_scenes = scenes;
        scenes->m_levelEnterEvent.AddDelegate(this, &CFirstLevelWatch::OnLevelEnter, 0);
        scenes->m_levelNotLoadedEvent.AddDelegate(this, &CFirstLevelWatch::OnLevelNotLoaded, 0);
        CameraRenderEvent.AddDelegate(this, &CFirstLevelWatch::OnFrame, 0);
    }
    // Before the scene manager goes; notes what was on screen last.
    void Stop()
    {
        if (!m_scenes)
            return;
        // The level's own name, else the name it was asked for by.
        if (const char *const name = m_scenes == CSceneManager::GetExisting() ? m_scenes->GetLevelName() : nullptr)
            m_levelShown = name;
        else if (const CSystemDebugInfo *const info = CSystemDebugInfo::GetExisting())
            m_levelShown = info->GetRecentLevel(info->GetRingPosition());
        m_levelDrawn = GetLevelSceneWorld() != nullptr;
        // In design mode the workspace may have deleted the scene manager and made another.
        if (m_scenes == CSceneManager::GetExisting()) {
            m_scenes->m_levelEnterEvent.RemoveDelegate(this, &CFirstLevelWatch::OnLevelEnter);
            m_scenes->m_levelNotLoadedEvent.RemoveDelegate(this, &CFirstLevelWatch::OnLevelNotLoaded);
        }
        CameraRenderEvent.RemoveDelegate(this, &CFirstLevelWatch::OnFrame);
        m_scenes = nullptr;
    }
    // What the last frame shows, in words.
    std::string Describe() const
    {
        if (m_enteredAt < 0)
            return "no level had been entered yet";
        if (!m_levelDrawn)
            return "no level: the level " + m_levelShown + " could not be loaded";
        const std::string after = std::to_string(m_framesShown) + " frames after the first level was entered";
        if (m_enteredEmpty)
            return "an empty scene: the level " + m_levelShown + " has no stream, " + after;
        return "the level " + m_levelShown + ", " + after;
    }

private:
    void OnLevelEnter(const char *)
    {
        if (m_enteredAt < 0)
            m_enteredAt = GetFramesRun();
        m_enteredEmpty = m_withoutStream;
        m_withoutStream = false;
    }
    // Told before the level without a stream is entered.
    void OnLevelNotLoaded(const char *) { m_withoutStream = true; }
    void OnFrame(RwCamera *)
    {
        if (m_enteredAt < 0)
            return;
        m_framesShown = GetFramesRun() - m_enteredAt + 1;  // this frame included
        if (m_framesInLevel >= 0 && m_framesShown >= m_framesInLevel && !m_closeSent) {
            m_closeSent = true;
            RequestClose();
        }
    }

    CSceneManager *m_scenes = nullptr;
    int m_framesInLevel = -1;
    int m_enteredAt = -1;
    int m_framesShown = 0;
    bool m_closeSent = false;
    std::string m_levelShown;
    // The level being entered, and the one entered last, had no stream: an empty scene.
    bool m_withoutStream = false;
    bool m_enteredEmpty = false;
    bool m_levelDrawn = false;
};

// One line of --heap-report on the standard output.
void ReportHeap(const char *when)
{
    const RwMemoryHeapUse heap = RwMemoryHeapInUse();
    std::printf("brontavax: heap at %s: %zu bytes in %zu blocks live, %llu KiB resident, %llu KiB at most\n", when,
                heap.bytes, heap.blocks, static_cast<unsigned long long>(OsResidentBytes() >> 10),
                static_cast<unsigned long long>(OsPeakResidentBytes() >> 10));
    std::fflush(stdout);
}

// One line of --trace-board on the standard output, on a frame when the player has a vehicle:
// its place, its heading in the ground plane (degrees from +x towards +z, -180 to 180) and its
// speed.
void TraceBoard(int frames)
{
    CPlayer *const player = CPlayer::GetInstance();
    IVehicle *const vehicle = player ? player->GetVehicle() : nullptr;
    const RwMatrix *const matrix = vehicle ? vehicle->GetMatrix() : nullptr;
    if (!matrix)
        return;
    const float heading = std::atan2(matrix->at.z, matrix->at.x) * 180.0f / float(M_PI);
    std::printf("brontavax: frame %d: the player's vehicle at (%.2f, %.2f, %.2f), heading %.2f, speed %.2f\n", frames,
                matrix->pos.x, matrix->pos.y, matrix->pos.z, heading, vehicle->GetSpeed());
    std::fflush(stdout);
}

// One line of --trace-health-bars on the standard output for each health bar the game draws (it
// is drawn as ever): the game clock, the bar's middle and its health part from 0 (empty) to 1.
void TraceHealthBar(const HealthBarQuad &bar)
{
    const float dx = bar.b.x - bar.a.x, dy = bar.b.y - bar.a.y, dz = bar.b.z - bar.a.z;
    const float fx = bar.t.x - bar.a.x, fy = bar.t.y - bar.a.y, fz = bar.t.z - bar.a.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float filled = length > 0.0f ? std::sqrt(fx * fx + fy * fy + fz * fz) / length : 0.0f;
    std::printf("brontavax: at %u ms: a health bar at (%.2f, %.2f, %.2f), health part %.3f\n", GetGameClockMs(),
                (bar.a.x + bar.f.x) * 0.5f, (bar.a.y + bar.f.y) * 0.5f, (bar.a.z + bar.f.z) * 0.5f, filled);
    std::fflush(stdout);
    if (CWbRender::GetExisting())
        DrawHealthBarQuad(bar);
}

// One line on the standard error; the run then ends with 2.
int CommandLineError(const char *format, const char *argument)
{
    std::fprintf(stderr, "brontavax: ");
    std::fprintf(stderr, format, argument);
    std::fprintf(stderr, "\n");
    return 2;
}

// The line, then the usage text.
int UsageError(const char *format, const char *argument)
{
    CommandLineError(format, argument);
    PrintUsage(stderr, {});
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    // The software device draws with every processor this process may run on unless
    // BRONTAVAX_GFX_THREADS says otherwise (the image is the same whatever the count), and
    // records no calls.
    PrepareGameProcess(gfx::RasterThreadsFromEnvironment(OsAvailableProcessors()));
    CommandLine line;
    line.argc = argc;
    line.argv = argv;
    std::string commandLineError;
    if (!ParseCommandLine(line, commandLineError))
        return UsageError("%s", commandLineError.c_str());
    if (line.done)
        return 0;
    GameRun &run = line.run;
    ApplicationOptions &options = run.options;
    GameInputSetup &input = run.input;
    const int framesInLevel = line.framesInLevel;
    const int heapReport = line.heapReport;
    if (!options.inputScript.empty()) {
        std::string text;
        const OsReadResult read = OsReadRegularFile(options.inputScript, kInputScriptLimit, text);
        if (read != OsReadResult::Read) {
            // A cut file would end in the middle of a line and read as another error.
            const std::string why = read == OsReadResult::Truncated
                                        ? "larger than " + std::to_string(kInputScriptLimit >> 20) + " MiB"
                                        : OsReadResultText(read);
            const std::string message = options.inputScript.string() + "': " + why;
            return CommandLineError("cannot read the input file '%s", message.c_str());
        }
        auto script = std::make_shared<input::InputScript>();
        std::string error;
        if (!input::InputParseScript(text, *script, error)) {
            const std::string message = options.inputScript.string() + ": " + error;
            return CommandLineError("bad input file %s", message.c_str());
        }
        // A shot's file, like the screenshot's, is taken from the folder the game was started in.
        for (input::ScriptEvent &event : script->events) {
            std::error_code absoluteError;
            if (event.action == input::ScriptAction::Shot)
                event.file = std::filesystem::absolute(event.file, absoluteError).string();
        }
        input.script = script;
    }
    // What a player would see on the last frame: the first level the game entered.
    CFirstLevelWatch firstLevel;
    run.onScenesMade = [&firstLevel, framesInLevel](CSceneManager &scenes) {
        firstLevel.Start(&scenes, framesInLevel);
    };
    CCameraTrace cameraTrace;
    if (line.traceCamera)
        cameraTrace.Start(line.traceObjects);
    run.onStopping = [&firstLevel, &cameraTrace] {
        firstLevel.Stop();
        cameraTrace.Stop();
    };
    // A folder the game cannot use is refused in one line.
    if (!line.dataGiven)
        options.dataRoot = DefaultDataRoot();
    else if (const std::string problem = DataFolderProblem(options.dataRoot); !problem.empty())
        return CommandLineError("%s", problem.c_str());
    // A level that is not there would show no level at all. Asked once the folder is
    // known to hold a game: one without it is refused for that, whatever level is named. A
    // stream that is there but is no file to read (a folder, a FIFO, a device in its place) is
    // the level's, unreadable: the load names it for what it is and tells the player, as of a
    // damaged one.
    run.onGameFound = [level = options.level, folder = options.dataRoot] {
        if (level.empty() || HasLevelStream(".", level))
            return 0;
        std::error_code there;
        if (const std::filesystem::path stream = LevelStreamPath(".", level);
            !stream.empty() && std::filesystem::exists(stream, there))
            return 0;
        const std::string message =
            level + "' in the data folder " + folder.string() + " (levels: " + LevelList(".") + ")";
        return CommandLineError("no level '%s", message.c_str());
    };
    // The game opens its files relative to the working folder, as it always did.
    std::error_code error;
    std::filesystem::current_path(options.dataRoot, error);
    if (error)
        return CommandLineError("cannot enter the data folder '%s'", options.dataRoot.c_str());
    options.dataRoot = ".";

    if (line.traceHealthBars)
        GetGameplayServices().healthBarDraw = &TraceHealthBar;
    if (line.traceTexts)
        GetUiServices().textsDrawn = &TraceTextsDrawn;
    if (heapReport > 0 || line.traceBoard)
        options.onFrame = [heapReport, traceBoard = line.traceBoard](int frames) {
            if (traceBoard)
                TraceBoard(frames);
            if (heapReport > 0 && frames % heapReport == 0)
                ReportHeap(("frame " + std::to_string(frames)).c_str());
        };

    const int result = RunGame(run);
    if (heapReport > 0)
        ReportHeap("end");
    // Where the picture is and what a player would have seen on it.
    if (result == 0 && !options.screenshot.empty())
        std::printf("brontavax: the last frame is in %s: %s\n", options.screenshot.c_str(),
                    firstLevel.Describe().c_str());
    return result;
}
