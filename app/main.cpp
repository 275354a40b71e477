// Entry point of the game executable: the command line, then the application shell.
#include "app/startup/game_startup.h"
#include "engine/core/memory.h"
#include "framework/diagnostics/system_debug_info.h"
#include "framework/levels/level_scene.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/shell/application.h"
#include "framework/shell/design_mode.h"
#include "framework/shell/main_loop.h"
#include "game/flow/scene_manager.h"
#include "host/gfx/adapter.h"
#include "host/input/input_script.h"
#include "host/os/process_info.h"
#include "host/os/whole_file.h"
#include "usage.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

bool ParseFrames(const char *text, int &frames)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || value < 0 || value > INT_MAX)
        return false;
    frames = int(value);
    return true;
}

bool ParseCount(const char *text, int64_t &count)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno == ERANGE)
        return false;
    count = value;
    return true;
}

std::filesystem::path DefaultDataRoot()
{
#ifdef BRONTAVAX_DEFAULT_DATA
    if (std::filesystem::is_directory(BRONTAVAX_DEFAULT_DATA))
        return BRONTAVAX_DEFAULT_DATA;
#endif
    return std::filesystem::current_path();
}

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
        CameraRenderEvent.AddDelegate(this, &CFirstLevelWatch::OnFrame, 0);
    }
    // Before the scene manager goes; notes what was on screen last.
    void Stop()
    {
        if (!m_scenes)
            return;
        // The level's own name, else the name it was asked for by.
        if (const char *const name = m_scenes->GetLevelName())
            m_levelShown = name;
        else if (const CSystemDebugInfo *const info = CSystemDebugInfo::GetExisting())
            m_levelShown = info->GetRecentLevel(info->GetRingPosition());
        m_levelDrawn = GetLevelSceneWorld() != nullptr;
        m_scenes->m_levelEnterEvent.RemoveDelegate(this, &CFirstLevelWatch::OnLevelEnter);
        CameraRenderEvent.RemoveDelegate(this, &CFirstLevelWatch::OnFrame);
        m_scenes = nullptr;
    }
    // What the last frame shows, in words.
    std::string Describe() const
    {
        if (m_enteredAt < 0)
            return "no level had been entered yet";
        if (!m_levelDrawn)
            return "the backdrop: the level " + m_levelShown + " could not be loaded";
        return "the level " + m_levelShown + ", " + std::to_string(m_framesShown) +
               " frames after the first level was entered";
    }

private:
    void OnLevelEnter(const char *)
    {
        if (m_enteredAt < 0)
            m_enteredAt = GetFramesRun();
    }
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

// The data folder the command line names, else the default one.
std::filesystem::path DataRootOf(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--data") == 0)
            return argv[i + 1];
    return DefaultDataRoot();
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
    GameRun run;
    ApplicationOptions &options = run.options;
    GameInputSetup &input = run.input;
    std::filesystem::path &soundFile = run.soundFile;
    bool dataGiven = false;
    int framesInLevel = -1;
    int heapReport = 0;
    for (int i = 1; i < argc; ++i) {
        const char *const arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("brontavax %s\n", BRONTAVAX_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--help") == 0) {
            PrintUsage(stdout, DataRootOf(argc, argv));
            return 0;
        }
        if (std::strcmp(arg, "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(arg, "--fixed-step") == 0) {
            options.fixedStep = true;
        } else if (std::strcmp(arg, "--data") == 0) {
            if (!hasValue)
                return UsageError("'%s' needs a folder", arg);
            options.dataRoot = argv[++i];
            dataGiven = true;
        } else if (std::strcmp(arg, "--frames") == 0) {
            if (!hasValue || !ParseFrames(argv[i + 1], options.frames))
                return UsageError("'%s' needs a count of frames", arg);
            ++i;
        } else if (std::strcmp(arg, "--frames-in-level") == 0) {
            if (!hasValue || !ParseFrames(argv[i + 1], framesInLevel))
                return UsageError("'%s' needs a count of frames", arg);
            ++i;
        } else if (std::strcmp(arg, "--screenshot") == 0) {
            if (!hasValue || !*argv[i + 1])
                return UsageError("'%s' needs a file name", arg);
            options.screenshot = std::filesystem::absolute(argv[++i]);
        } else if (std::strcmp(arg, "--level") == 0) {
            if (!hasValue || !*argv[i + 1])
                return UsageError("'%s' needs a level name", arg);
            options.level = argv[++i];
        } else if (std::strcmp(arg, "--input") == 0) {
            if (!hasValue || !*argv[i + 1])
                return UsageError("'%s' needs a file name", arg);
            options.inputScript = std::filesystem::absolute(argv[++i]);
        } else if (std::strcmp(arg, "--design") == 0) {
            options.design = true;
        } else if (std::strcmp(arg, "--workspace-address") == 0) {
            if (!hasValue || !SetWorkspaceAddressOption(argv[i + 1]))
                return UsageError("'%s' needs an IPv4 address such as 127.0.0.1 or 0.0.0.0", arg);
            ++i;
        } else if (std::strcmp(arg, "--workspace-port") == 0) {
            int64_t port = 0;
            if (!hasValue || !ParseCount(argv[i + 1], port) || port < 1 || port > 65535)
                return UsageError("'%s' needs a TCP port from 1 to 65535", arg);
            SetWorkspaceLinkPort(uint16_t(port));
            ++i;
        } else if (std::strcmp(arg, "--sound-out") == 0) {
            if (!hasValue || !*argv[i + 1])
                return UsageError("'%s' needs a file name", arg);
            soundFile = std::filesystem::absolute(argv[++i]);
            std::error_code error;
            const auto status = std::filesystem::status(soundFile, error);
            if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
                return UsageError("the sound file '%s' would replace something that is not a file", soundFile.c_str());
        } else if (std::strcmp(arg, "--script-budget") == 0) {
            if (!hasValue || !ParseCount(argv[i + 1], options.scriptBudget))
                return UsageError("'%s' needs a count of instructions", arg);
            ++i;
        } else if (std::strcmp(arg, "--heap-report") == 0) {
            if (!hasValue || !ParseFrames(argv[i + 1], heapReport) || heapReport == 0)
                return UsageError("'%s' needs a count of frames, 1 or more", arg);
            ++i;
        } else if (std::strcmp(arg, "--trace-input") == 0) {
            input.trace = stdout;
        } else {
            return UsageError("unknown option '%s'", arg);
        }
    }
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
    run.onStopping = [&firstLevel] { firstLevel.Stop(); };
    if (!dataGiven)
        options.dataRoot = DefaultDataRoot();
    else if (!std::filesystem::is_directory(options.dataRoot))
        return UsageError("no data folder '%s'", options.dataRoot.c_str());
    // A level that is not there would show the backdrop and nothing else.
    if (!options.level.empty() && !HasLevelStream(options.dataRoot, options.level)) {
        const std::string message = options.level + "' in the data folder " + options.dataRoot.string() +
                                    " (levels: " + LevelList(options.dataRoot) + ")";
        return CommandLineError("no level '%s", message.c_str());
    }
    // The game opens its files relative to the working folder, as it always did.
    std::error_code error;
    std::filesystem::current_path(options.dataRoot, error);
    if (error)
        return UsageError("cannot enter the data folder '%s'", options.dataRoot.c_str());
    options.dataRoot = ".";

    if (heapReport > 0)
        options.onFrame = [heapReport](int frames) {
            if (frames % heapReport == 0)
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
