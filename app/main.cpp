// Entry point of the game executable: the command line, then the application shell.
#include "audio/audio_startup.h"
#include "audio/loopback_mix.h"
#include "engine/d3d9/d3d9_device.h"
#include "framework/application.h"
#include "framework/design_mode.h"
#include "framework/level_scene.h"
#include "framework/main_loop.h"
#include "framework/runtime_configuration.h"
#include "framework/system_debug_info.h"
#include "game/enemies/enemy_classes.h"
#include "game/flow/scene_manager.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/game_classes.h"
#include "host/input/input_script.h"
#include "host/os/events.h"
#include "host/os/whole_file.h"
#include "host/sound/sound_system.h"
#include "physics/havok_glue.h"
#include "platform/game_input.h"
#include "render/particles/particle_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

static_assert(kDefaultScriptBudget == 1000000000, "the usage text names the default budget");

void PrintUsage(FILE *out)
{
    std::fprintf(out, "usage: brontavax [options]\n"
                      "  --version          print the version and exit\n"
                      "  --help             print this text and exit\n"
                      "  --data DIR         data root (default: the built demo content)\n"
                      "  --frames N         quit after N frames\n"
                      "  --frames-in-level N\n"
                      "                     quit N frames after the first level has been entered and\n"
                      "                     shown (whatever its loading took); --frames still caps the run\n"
                      "  --screenshot FILE  write the last frame as PNG when quitting\n"
                      "  --headless         no window on screen and no sound device: the sound is mixed\n"
                      "                     in memory at the pace of the game\n"
                      "  --level NAME       the first level\n"
                      "  --input FILE       play scripted input from the file instead of the devices\n"
                      "  --trace-input      print the actions and axes the game sees, tick by tick\n"
                      "  --sound-out FILE   write the sound as a WAV file instead of playing it\n"
                      "  --script-budget N  instructions each call into the game's scripts may run before it\n"
                      "                     fails with \"script ran too long\" (default: 1000000000, a few\n"
                      "                     seconds of work; 0: no limit)\n"
                      "  --design           design mode: no level of its own; a level-design workspace\n"
                      "                     connects over TCP and can run scripts in the game (also the\n"
                      "                     design setting DesignMode; release.txt keeps it off)\n"
                      "  --workspace-address ADDR\n"
                      "                     design mode: the IPv4 address the workspace link listens on\n"
                      "                     (default: the design setting WorkspaceAddress, else 127.0.0.1,\n"
                      "                     this machine only; 0.0.0.0 lets other machines connect)\n");
}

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

int UsageError(const char *format, const char *argument)
{
    std::fprintf(stderr, "brontavax: ");
    std::fprintf(stderr, format, argument);
    std::fprintf(stderr, "\n");
    PrintUsage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    // The software device draws with every core unless BRONTAVAX_GFX_THREADS says otherwise; the
    // image is the same whatever the count.
    if (std::getenv("BRONTAVAX_GFX_THREADS") == nullptr)
        setenv("BRONTAVAX_GFX_THREADS", std::to_string(std::max(1u, std::thread::hardware_concurrency())).c_str(), 0);
    // The game classes' tables register before this point; naming them links them in.
    LinkGameObjectClasses();
    LinkGameFlowClasses();
    LinkGameEnemyClasses();
    LinkParticleClasses();
    ApplicationOptions options;
    bool dataGiven = false;
    std::filesystem::path soundFile;
    int framesInLevel = -1;
    GameInputSetup input;
    for (int i = 1; i < argc; ++i) {
        const char *const arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("brontavax %s\n", BRONTAVAX_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        if (std::strcmp(arg, "--headless") == 0) {
            options.headless = true;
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
            return UsageError("cannot read the input file '%s", message.c_str());
        }
        auto script = std::make_shared<input::InputScript>();
        std::string error;
        if (!input::InputParseScript(text, *script, error)) {
            const std::string message = options.inputScript.string() + ": " + error;
            return UsageError("bad input file %s", message.c_str());
        }
        input.script = script;
    }
    input.headless = options.headless;
    // The game script loads the levels.
    options.gameLoadsLevels = true;
    CFirstLevelWatch firstLevel;
    options.onStart = [&input, &firstLevel, framesInLevel] {
        if (!StartGameInput(input)) {
            std::fprintf(stderr, "brontavax: cannot start the input\n");
            return false;
        }
        // The game flow: "GLOBAL", the game script, and the level the script asks for. In
        // design mode the workspace starts the script and makes the levels through its chunks.
        CSceneManager *const scenes = CSceneManager::Create();
        firstLevel.Start(scenes, framesInLevel);
        const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
        if (!config || !config->IsDesignMode())
            scenes->Start();
        return true;
    };
    bool soundFileWritten = true;
    options.onStop = [&soundFileWritten, &soundFile, &firstLevel] {
        firstLevel.Stop();
        CSceneManager::DestroyInstance();
        StopGameInput();
        if (CLoopbackMix *const mix = CLoopbackMix::GetExisting()) {
            std::string error;
            if (!mix->Finish(&error)) {
                std::fprintf(stderr, "brontavax: cannot write the sound file %s: %s\n", soundFile.c_str(),
                             error.c_str());
                soundFileWritten = false;
            }
            CLoopbackMix::DestroyInstance();
        }
        AudioShutdown();
    };
    // Headless runs, and runs whose sound goes to a file, mix in memory at the pace of the
    // logic ticks whatever sound device the machine has; the others play on the device.
    const bool loopback = options.headless || !soundFile.empty();
    if (loopback) {
        snd::CreateOptions sound;
        sound.output = snd::Output::Loopback;
        snd::SetCreateOptions(sound);
    }
    options.onEngineStarted = [loopback, &soundFile] {
        AudioStartup();
        if (loopback) {
            CLoopbackMix *const mix = CLoopbackMix::Create();
            mix->SetFile(soundFile);
            mix->Attach();
        }
    };
    if (!dataGiven)
        options.dataRoot = DefaultDataRoot();
    else if (!std::filesystem::is_directory(options.dataRoot))
        return UsageError("no data folder '%s'", options.dataRoot.c_str());
    // The game opens its files relative to the working folder, as it always did.
    std::error_code error;
    std::filesystem::current_path(options.dataRoot, error);
    if (error)
        return UsageError("cannot enter the data folder '%s'", options.dataRoot.c_str());
    options.dataRoot = ".";

    // The engine draws through its Direct3D 9 driver; the start-up opens it on the main window.
    RwD3D9Install();
    OsInstallCloseSignals();
    // The physics kit starts before the engine and stops after it.
    InitHavok();
    int result = RunApplication(options);
    ShutdownHavok();
    if (!soundFileWritten && result == 0)
        result = kRunFailed;
    // Where the picture is and what a player would have seen on it.
    if (result == 0 && !options.screenshot.empty())
        std::printf("brontavax: the last frame is in %s: %s\n", options.screenshot.c_str(),
                    firstLevel.Describe().c_str());
    return result;
}
