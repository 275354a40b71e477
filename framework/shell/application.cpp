#include "framework/shell/application.h"

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/diagnostics/system_debug_info.h"
#include "framework/entities/messages.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shared/framework_services.h"
#include "framework/shell/design_mode.h"
#include "framework/shell/engine_startup.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/shell_backdrop.h"
#include "framework/shell/shell_window.h"
#include "host/gfx/image.h"
#include "host/os/clock.h"
#include "host/os/instance_lock.h"
#include "host/os/whole_file.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct ShellState {
    std::unique_ptr<IShellWindow> window;  // kept until the engine has let go of it
    bool windowOpen = false;               // false once closed: hidden, about to be destroyed
    bool quit = false;
    bool closeRequested = false;
    bool inactive = false;
    bool frozenByDeactivation = false;
    bool pacingLatched = false;
    uint32_t pacing = 0;
    int cameraDepth = 32;
    int framesRun = 0;
    int frameLimit = -1;
    std::function<void(int)> onFrame;
    std::string requestedLevel;
    bool screenshotWanted = false;
    gfx::Image lastFrame;                           // what the window showed when it closed
    std::vector<std::filesystem::path> frameShots;  // to be written from the next frame shown
    bool frameShotFailed = false;
    bool headless = false;
    // The loop's clock of a fixed-step run, installed for the run; null: the system clock.
    std::unique_ptr<OsStepClock> stepClock;
    OsClockSource *previousClock = nullptr;
    uint64_t lastPassTicks = 0;  // real time of the last frame of a fixed-step run (its pacing)
    uint64_t lastLoadPump = 0;   // real time the window was last answered during a stream's read
};

ShellState g_shell;

constexpr uint32_t kLoopTimerId = 1337;
constexpr uint32_t kLoopTimerPeriod = 500;
constexpr uint32_t kArenaSize = 0x1000000;
constexpr uint32_t kFixedStepMs = 1000 / 50;  // one logic tick

std::string DesignKeyPath(const std::string &section, const std::string &subSection)
{
    std::string path = "Software\\QEL\\Framework\\" + section;
    if (!subSection.empty())
        path += "\\" + subSection;
    return path;
}

CShellBackdrop g_backdrop;

// Real time from the host's fine counter (a fixed-step clock leaves it real), in milliseconds.
uint64_t RealMilliseconds() { return OsGetTicks() / (OsGetTicksPerSecond() / 1000); }

// A level stream is read inside one logic tick, which the frame loop waits for: the window is
// answered and the loading frame shown from here whenever the read reports progress, at most
// every 50 ms of real time. A quit met here is put back for the loop.
struct CLoadPump {
    void OnLoadProgress(float fraction);
};
CLoadPump g_loadPump;

void CLoadPump::OnLoadProgress(float)
{
    constexpr uint64_t kPumpInterval = 50;
    const uint64_t now = RealMilliseconds();
    if (now - g_shell.lastLoadPump < kPumpInterval)
        return;
    g_shell.lastLoadPump = now;
    OsMessage message;
    while (OsPeekMessage(message)) {
        if (message.type == OS_MSG_QUIT) {
            OsPostMessage(message);
            return;
        }
        WindowProc(message);
    }
    if (g_shell.windowOpen && !g_shell.inactive)
        RenderLoadingFrame();
}

// Keeps what the window shows, for the screenshot.
void CaptureLastFrame()
{
    if (!g_shell.screenshotWanted || !g_shell.window)
        return;
    int width = 0, height = 0;
    if (g_shell.window->ReadBack(g_shell.lastFrame.pixels, width, height) && width > 0 && height > 0) {
        assert(g_shell.lastFrame.pixels.size() == size_t(width) * size_t(height));
        g_shell.lastFrame.width = uint32_t(width);
        g_shell.lastFrame.height = uint32_t(height);
    } else {
        g_shell.lastFrame = gfx::Image{};
    }
}

// Writes the last frame; false after one message line on the standard error.
bool WriteScreenshot(const std::filesystem::path &path)
{
    if (g_shell.lastFrame.pixels.empty())
        CaptureLastFrame();  // the loop ended without a close
    std::string error = "no frame was shown";
    if (!g_shell.lastFrame.pixels.empty() && gfx::WritePng(path.string(), g_shell.lastFrame, &error))
        return true;
    std::fprintf(stderr, "brontavax: cannot write the screenshot %s: %s\n", path.c_str(), error.c_str());
    return false;
}

// Writes the shots asked for since the last frame from what the window shows now.
void WriteFrameShots()
{
    if (g_shell.frameShots.empty())
        return;
    gfx::Image frame;
    int width = 0, height = 0;
    std::string error = "no frame was shown";
    const bool shown =
        g_shell.window && g_shell.window->ReadBack(frame.pixels, width, height) && width > 0 && height > 0;
    frame.width = uint32_t(width);
    frame.height = uint32_t(height);
    for (const std::filesystem::path &file : g_shell.frameShots) {
        if (shown && gfx::WritePng(file.string(), frame, &error)) {
            // On the standard error, in order with what the game's scripts print there.
            std::fprintf(stderr, "brontavax: the frame is in %s\n", file.c_str());
            std::fflush(stderr);
            continue;
        }
        std::fprintf(stderr, "brontavax: cannot write the shot %s: %s\n", file.c_str(), error.c_str());
        g_shell.frameShotFailed = true;
    }
    g_shell.frameShots.clear();
}

bool ReadDisplaySettings(int &width, int &height, int &depth)
{
    width = 640;
    height = 480;
    depth = 32;
    OsRegKey key;
    if (!OsRegOpenKey(OsRegHive::CurrentUser, kDisplayKey, key))
        return false;
    uint32_t w = 0, h = 0, d = 0;
    if (OsRegQueryDword(key, "VideoResWidth", w) && OsRegQueryDword(key, "VideoResHeight", h) && w > 0 && h > 0 &&
        w <= 16384 && h <= 16384) {
        width = int(w);
        height = int(h);
    }
    if (OsRegQueryDword(key, "VideoResDepth", d) && (d == 16 || d == 24 || d == 32))
        depth = int(d);
    OsRegCloseKey(key);
    return true;
}

// Decides design mode from the user's ask and the marker files, and says on the standard error
// what was decided whenever an ask or the old marker is about.
void ChooseDesignMode(CRuntimeConfiguration &config, const ApplicationOptions &options)
{
    const char *ask = nullptr;
    if (options.design)
        ask = "--design";
    else if (IsDesignModeSettingOn())
        ask = "the design setting DesignMode";
    ApplyMarkerFiles(config, options.dataRoot, ask != nullptr);
    if (config.IsDesignMode())
        std::fprintf(stderr,
                     "brontavax: design mode (asked by %s): a level-design workspace may connect on TCP port %u "
                     "and run scripts in the game\n",
                     ask, unsigned(GetWorkspaceLinkPort()));
    else if (ask)
        std::fprintf(stderr, "brontavax: design mode asked by %s, but release.txt in the data folder keeps it off\n",
                     ask);
    else if (MarkerFileExists(options.dataRoot / "design.txt"))
        std::fprintf(stderr, "brontavax: design.txt in the data folder does not start design mode by itself; "
                             "ask with --design or the design setting DesignMode\n");
}

// The end of every run that got past the instance check. The loop's state goes back to what it
// was before the run (no frame limit, no close asked for, no level asked for): the loop and the
// modal frames may run again in this process without a run of their own (tests, tools).
void DeleteSingletons()
{
    CFilePathMapper::DestroyInstance();
    CRuntimeConfiguration::DestroyInstance();
    CSystemDebugInfo::DestroyInstance();
    if (g_shell.stepClock)
        OsSetClockSource(g_shell.previousClock);
    g_shell = ShellState{};
}

}  // namespace

bool ReadTextFile(const std::filesystem::path &path, std::string &text, size_t maxBytes)
{
    std::string content;
    const OsReadResult read = OsReadRegularFile(path, maxBytes, content);
    if (read != OsReadResult::Read && read != OsReadResult::Truncated)
        return false;
    const size_t zero = content.find('\0');
    text = zero == std::string::npos ? content : content.substr(0, zero);
    return true;
}

int ParseDecimal(const std::string &text, int fallback)
{
    if (text.empty())
        return fallback;
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return fallback;
    return int(value);
}

std::string FormatDecimal(int value) { return std::to_string(value); }
bool IsTrueText(const std::string &text) { return text == "true"; }

bool ReadRegistryText(const OsRegKey &key, const std::string &name, std::string &text)
{
    return OsRegQueryText(key, name, text);
}

std::string GetDesignSetting(const std::string &section, const std::string &subSection, const std::string &name,
                             const std::string &defaultText)
{
    const std::string path = DesignKeyPath(section, subSection);
    std::string value = defaultText;
    OsRegKey key;
    if (OsRegOpenKey(OsRegHive::CurrentUser, path, key)) {
        ReadRegistryText(key, name, value);
    } else if (OsRegOpenKey(OsRegHive::LocalMachine, path, key)) {
        ReadRegistryText(key, name, value);
        SetDesignSetting(section, subSection, name, value);
    } else {
        OsRegCreateKey(OsRegHive::CurrentUser, path, key);
    }
    OsRegCloseKey(key);
    return value;
}

void SetDesignSetting(const std::string &section, const std::string &subSection, const std::string &name,
                      const std::string &text)
{
    OsRegKey key;
    if (OsRegCreateKey(OsRegHive::CurrentUser, DesignKeyPath(section, subSection), key)) {
        OsRegSetString(key, name, text);
        OsRegCloseKey(key);
    }
}

bool SaveWindowPlacement(IShellWindow *window)
{
    WindowPlacement placement;
    if (!window || !window->GetPlacement(placement))
        return false;
    SetDesignSetting(kDesignSection, kDesignSubSection, "PosX", FormatDecimal(placement.left));
    SetDesignSetting(kDesignSection, kDesignSubSection, "PosY", FormatDecimal(placement.top));
    SetDesignSetting(kDesignSection, kDesignSubSection, "SizeX", FormatDecimal(placement.right - placement.left));
    SetDesignSetting(kDesignSection, kDesignSubSection, "SizeY", FormatDecimal(placement.bottom - placement.top));
    // The real show state: a window closed while restored opens restored next time.
    SetDesignSetting(kDesignSection, kDesignSubSection, "Maximized", placement.maximized ? "true" : "false");
    SetDesignSetting(kDesignSection, kDesignSubSection, "Minimized", placement.minimized ? "true" : "false");
    return true;
}

bool ResizeCameraRasters(int width, int height, int depth)
{
    RwCamera *const camera = GetMainCamera();
    if (!camera)
        return false;
    if (width != 0 && height != 0) {
        // The new camera comes first: when its rasters cannot be made (a size the device
        // refuses) the old camera stays in use rather than none at all.
        if (RwCamera *const resized = CreateMainCamera(width, height, depth)) {
            const float viewWidth = camera->viewWindow.x;
            RwFrame *const frame = RwCameraGetFrame(camera);
            RwCameraSetFrame(camera, nullptr);
            DestroyMainCamera(camera);
            SetMainCamera(resized);
            if (frame) {
                RwFrame *const fresh = RwCameraGetFrame(resized);
                RwCameraSetFrame(resized, frame);
                DestroyFrameIfChildless(fresh);
            }
            SetCameraViewWindow(viewWidth, resized);
        }
    }
    RegisterMsg(iMsgResizeCameraRasters, "iMsgResizeCameraRasters", nullptr);
    SendMsgIfLinked(iMsgResizeCameraRasters);
    UnRegisterMsg(iMsgResizeCameraRasters);
    ResizeCameraRastersEvent.Raise();
    return true;
}

void RequestClose() { g_shell.closeRequested = true; }
void RequestFrameShot(const std::filesystem::path &file) { g_shell.frameShots.push_back(file); }
IShellWindow *GetShellWindow() { return g_shell.window.get(); }
const std::string &GetRequestedLevel() { return g_shell.requestedLevel; }
int GetFramesRun() { return g_shell.framesRun; }

CEvent<CVoid> ModalFrameEvent;

bool RunModalFrame()
{
    // A close asked for (the window, the frame limit, the scripts' Quit) ends the modal loop, and
    // the main loop then closes as it would have.
    if (g_shell.closeRequested)
        return false;
    OsMessage message;
    while (OsPeekMessage(message)) {
        if (message.type == OS_MSG_QUIT) {
            OsPostMessage(message);
            return false;
        }
        WindowProc(message);
    }
    if (g_shell.closeRequested)
        return false;
    if (g_shell.frameLimit >= 0 && g_shell.framesRun >= g_shell.frameLimit) {
        RequestClose();
        return false;
    }
    if (g_shell.stepClock) {
        g_shell.stepClock->Step(kFixedStepMs);
        const uint64_t now = RealMilliseconds();
        if (!g_shell.headless && now - g_shell.lastPassTicks < kFixedStepMs)
            OsSleep(uint32_t(kFixedStepMs - (now - g_shell.lastPassTicks)));
        g_shell.lastPassTicks = RealMilliseconds();
    } else if (g_shell.windowOpen) {
        OsSleep(kFixedStepMs);
    }
    // Counted with the loop's frames, so that a run of a limited number of frames ends even while
    // a modal box waits for an answer.
    ++g_shell.framesRun;
    ModalFrameEvent.Raise();
    WriteFrameShots();
    return true;
}


void WindowProc(const OsMessage &message)
{
    switch (message.type) {
    case OS_MSG_DESTROY:
        // Also how a window destroyed from outside ends the game: nothing closes it again.
        g_shell.windowOpen = false;
        OsPostQuitMessage(0);
        break;
    case OS_MSG_SIZE:
        ResizeCameraRasters(int(message.lParam & 0xFFFF), int((message.lParam >> 16) & 0xFFFF), g_shell.cameraDepth);
        break;
    case OS_MSG_CLOSE:
        if (!g_shell.windowOpen)
            break;  // already closed: a late close finds no window
        assert(g_shell.window);
        SaveWindowPlacement(g_shell.window.get());
        CaptureLastFrame();
        // The window leaves the screen now; the object goes once the engine's device, which
        // presents into it, is shut down.
        g_shell.window->Hide();
        g_shell.windowOpen = false;
        OsPostMessage({OS_MSG_DESTROY, 0, 0});
        break;
    case OS_MSG_ACTIVATEAPP:
        g_shell.inactive = message.wParam == 0;
        if (const auto activation = GetFrameworkServices().activationChanged)
            activation(!g_shell.inactive);
        if (g_shell.inactive) {
            if (g_shell.frozenByDeactivation)
                break;
            g_shell.frozenByDeactivation = true;
            CLogicManager::SetFrozenMode();
        } else if (g_shell.frozenByDeactivation) {
            g_shell.frozenByDeactivation = false;
            CLogicManager::Resume();
        }
        break;
    default:
        break;
    }
}

int RunMessageLoop()
{
    OsSetPumpTimer(kLoopTimerId, kLoopTimerPeriod);
    g_shell.quit = false;
    g_shell.pacingLatched = false;
    // A run of no frames closes before the first.
    if (g_shell.frameLimit == 0)
        RequestClose();
    int exitCode = 0;
    while (!g_shell.quit) {
        if (g_shell.closeRequested && g_shell.windowOpen)
            WindowProc({OS_MSG_CLOSE, 0, 0});
        OsMessage message;
        if (OsPeekMessage(message)) {
            if (message.type == OS_MSG_QUIT) {
                g_shell.quit = true;
                exitCode = int(message.wParam);
                break;
            }
            WindowProc(message);
            continue;
        }
        if (g_shell.inactive) {
            OsWaitMessage(kLoopTimerPeriod);
            continue;
        }
        if (g_shell.frameLimit >= 0 && g_shell.framesRun >= g_shell.frameLimit) {
            // The close is on its way; no frame beyond the limit runs meanwhile.
            RequestClose();
            OsWaitMessage(10);
            continue;
        }
        if (g_shell.stepClock)
            g_shell.stepClock->Step(kFixedStepMs);
        MainLoop::Poll();
        WriteFrameShots();
        ++g_shell.framesRun;
        if (g_shell.onFrame)
            g_shell.onFrame(g_shell.framesRun);
        if (g_shell.frameLimit >= 0 && g_shell.framesRun >= g_shell.frameLimit)
            RequestClose();
        if (g_shell.stepClock) {
            // A fixed-step frame is one tick whatever its real length: a headless run goes as
            // fast as it can, a window shows at most one frame per tick of real time.
            const uint64_t now = RealMilliseconds();
            if (!g_shell.headless && now - g_shell.lastPassTicks < kFixedStepMs)
                OsSleep(uint32_t(kFixedStepMs - (now - g_shell.lastPassTicks)));
            g_shell.lastPassTicks = RealMilliseconds();
            continue;
        }
        const uint32_t now = GetSystemClockMs();
        if (!g_shell.pacingLatched) {
            g_shell.pacing = now;
            g_shell.pacingLatched = true;
        }
        if (now - g_shell.pacing < 10)
            OsSleep(10 - (now - g_shell.pacing));
        g_shell.pacing = GetSystemClockMs();
    }
    OsKillPumpTimer();
    return exitCode;
}

int RunApplication(const ApplicationOptions &options)
{
    OsInstanceLock instance;
    std::string lockError;
    switch (instance.Acquire(options.instanceName, &lockError)) {
    case OsLockResult::Acquired:
        break;
    case OsLockResult::HeldElsewhere:
        std::fprintf(stderr, "brontavax: another instance is already running\n");
        return kRunAnotherInstance;
    case OsLockResult::Failed:
        std::fprintf(stderr, "brontavax: cannot take the single-instance lock %s\n", lockError.c_str());
        return kRunFailed;
    }

    g_shell = ShellState{};
    g_shell.frameLimit = options.frames;
    g_shell.headless = options.headless;
    g_shell.onFrame = options.onFrame;
    // The fixed-step clock stands in for the system clock from the start, so that everything
    // the start-up reads from it (the random seed among them) is the same every run.
    if (options.fixedStep) {
        g_shell.stepClock = std::make_unique<OsStepClock>();
        g_shell.previousClock = OsSetClockSource(g_shell.stepClock.get());
    }
    g_shell.requestedLevel = options.level;
    g_shell.screenshotWanted = !options.screenshot.empty();
    g_shell.frameShots.clear();
    g_shell.frameShotFailed = false;

    CFilePathMapper::Create();
    CRuntimeConfiguration *const config = CRuntimeConfiguration::Create();
    CFilePathMapper::GetExisting()->InstallRules();
    // Scripts see it as "SystemDebugInfo" once their state opens; the scene manager records
    // every level it enters in it.
    CSystemDebugInfo::Create();

    // Missing or not a regular file: an empty version text. Longer than the configuration
    // keeps: the rest is never read.
    std::string version;
    ReadTextFile(options.dataRoot / "version.dat", version, CRuntimeConfiguration::kVersionCapacity);
    config->SetVersionString(version.c_str());
    config->SetScriptBudget(options.scriptBudget);
    ChooseDesignMode(*config, options);
    CFilePathMapper::GetExisting()->InstallRules();
    if (options.onConfigured && !options.onConfigured()) {
        DeleteSingletons();
        return kRunFailed;
    }

    int width, height, depth;
    ReadDisplaySettings(width, height, depth);
    g_shell.cameraDepth = depth;

    WindowRequest request;
    request.title = kWindowTitle;
    request.headless = options.headless;
    bool exclusive = true;
    if (config->IsDesignMode()) {
        if (!IsTrueText(GetDesignSetting(kDesignSection, kDesignSubSection, "Fullscreen", "false"))) {
            request.x = ParseDecimal(GetDesignSetting(kDesignSection, kDesignSubSection, "PosX", "300"), 300);
            request.y = ParseDecimal(GetDesignSetting(kDesignSection, kDesignSubSection, "PosY", "10"), 10);
            exclusive = false;
        }
        request.width = ParseDecimal(GetDesignSetting(kDesignSection, kDesignSubSection, "SizeX", "640"), 640);
        request.height = ParseDecimal(GetDesignSetting(kDesignSection, kDesignSubSection, "SizeY", "480"), 480);
    } else {
        request.width = width;
        request.height = height;
    }
    if (request.width <= 0 || request.width > 16384 || request.height <= 0 || request.height > 16384) {
        request.width = 640;
        request.height = 480;
    }
    request.popup = exclusive;
    g_shell.window = CreateMainWindow(request);
    if (!g_shell.window) {
        std::fprintf(stderr, "brontavax: cannot open the main window (%d by %d)\n", request.width, request.height);
        DeleteSingletons();
        return kRunFailed;
    }
    g_shell.windowOpen = true;

    VideoModeRequest modeRequest;
    g_shell.window->GetClientSize(modeRequest.width, modeRequest.height);
    modeRequest.depth = depth;
    modeRequest.exclusive = exclusive ? kVideoModeExclusive : 0;
    config->SetScreenWidth(modeRequest.width);
    config->SetScreenHeight(modeRequest.height);

    if (!InitEngine(kArenaSize, modeRequest, depth, g_shell.window.get())) {
        std::fprintf(stderr, "brontavax: cannot start the engine on a %d by %d window: %s\n", modeRequest.width,
                     modeRequest.height, GetEngineStartFailure());
        g_shell.windowOpen = false;
        g_shell.window.reset();
        DeleteSingletons();
        return kRunFailed;
    }
    // A full-screen mode of another size than the window asked for is what the screen shows.
    config->SetScreenWidth(modeRequest.width);
    config->SetScreenHeight(modeRequest.height);
    if (options.onEngineStarted)
        options.onEngineStarted();
    g_backdrop.Attach();
    // After the backdrop's own delegate, so that the frame drawn shows the new progress.
    LoadProgressEvent.AddDelegate(&g_loadPump, &CLoadPump::OnLoadProgress, 0);

    const bool maximized = IsTrueText(GetDesignSetting(kDesignSection, kDesignSubSection, "Maximized", "false"));
    const bool minimized = IsTrueText(GetDesignSetting(kDesignSection, kDesignSubSection, "Minimized", "false"));
    g_shell.window->Show(maximized ? ShowCommand::Maximize : minimized ? ShowCommand::Minimize : ShowCommand::Normal);
    // A window on a screen shows a frame at once, not the black of a window nobody drew into,
    // however long the game's start takes from here.
    if (!options.headless)
        RenderFrame();

    int result = kRunFailed;
    if (!options.onStart || options.onStart()) {
        // A headless run shows a load's held frames from one drawing (see RenderHeldLoadingFrame).
        SetHeldLoadingFramesRepeated(options.headless);
        result = RunMessageLoop();
        SetHeldLoadingFramesRepeated(false);
        // A screenshot asked for and not written fails the run, whatever the game's quit code.
        if (g_shell.screenshotWanted && !WriteScreenshot(options.screenshot) && result == 0)
            result = kRunFailed;
        // Shots asked for as the loop ended have no frame to come: they are reported.
        WriteFrameShots();
        if (g_shell.frameShotFailed && result == 0)
            result = kRunFailed;
    }
    if (options.onStop)
        options.onStop();

    LoadProgressEvent.RemoveDelegate(&g_loadPump, &CLoadPump::OnLoadProgress);
    g_backdrop.Detach();
    ShutdownEngine();
    g_shell.windowOpen = false;
    g_shell.window.reset();
    DeleteSingletons();
    CLogicManager::Reset();
    return result;
}
