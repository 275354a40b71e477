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
#include "framework/shell/shell_window.h"
#include "host/gfx/image.h"
#include "host/os/clock.h"
#include "host/os/data_files.h"
#include "host/os/instance_lock.h"
#include "host/os/whole_file.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kLoopTimerId = 1337;
constexpr uint32_t kLoopTimerPeriod = 500;
constexpr uint32_t kArenaSize = 0x1000000;
constexpr uint32_t kFixedStepMs = 1000 / 50;  // one logic tick

// Real time from the host's fine counter (a fixed-step clock leaves it real), in milliseconds.
uint64_t RealMilliseconds() { return OsGetTicks() / (OsGetTicksPerSecond() / 1000); }

// The application object: what a run of the game holds in the shell (the main window, the loop's
// flags and counts, the fixed-step clock, the shots asked for and the load pump)
// and the run itself. Each start step that has something to undo leaves its undo with the
// object, and the run ends in one place, TearDown, which undoes them the last started first
// and puts the loop back to its initial state. Between runs the loop and the modal frames may
// still run on that state (tests, tools); the shell's free functions below reach the one
// application of the process.
class CApplication {
public:
    int Run(const ApplicationOptions &options);
    int RunMessageLoop();
    bool RunModalFrame(bool awaitsInput);
    void WindowProc(const OsMessage &message);
    void RequestClose() { m_loop.closeRequested = true; }
    void RequestFrameShot(const std::filesystem::path &file) { m_loop.frameShots.push_back(file); }
    IShellWindow *GetWindow() const { return m_loop.window.get(); }
    int GetFramesRun() const { return m_loop.framesRun; }

private:
    // What the loop reads and a run sets; at these values before and after every run.
    struct LoopState {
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
        bool screenshotWanted = false;
        gfx::Image lastFrame;                           // what the window showed when it closed
        std::vector<std::filesystem::path> frameShots;  // to be written from the next frame shown
        // A modal box has shown a frame since the loop's last frame: the box shows its frames
        // after each modal frame, so the shots asked for before one are written at the next.
        bool modalFrameShown = false;
        bool frameShotFailed = false;
        bool headless = false;
        // The loop's clock of a fixed-step run, installed for the run; null: the system clock.
        std::unique_ptr<OsStepClock> stepClock;
        uint64_t lastPassTicks = 0;  // real time of the last frame of a fixed-step run (its pacing)
        uint64_t lastLoadPump = 0;   // real time the window was last answered during a stream's read
    };

    // The start, from the singletons to the game's own start; false (said on the standard error)
    // when the run cannot go on. Whatever was started by then is on the undo list.
    bool Start(const ApplicationOptions &options);
    bool OpenWindow(const ApplicationOptions &options, const CRuntimeConfiguration &config, bool &exclusive);
    // The message loop and what the run leaves behind it (the screenshot, the last shots).
    int Play(const ApplicationOptions &options);
    void OnTearDown(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }
    void TearDown();

    // A fixed-step frame's pacing: a window shows at most one frame per tick of real time, a
    // headless run paces nothing.
    void PaceFixedStep();
    // One frame of a fixed-step run: the clock moves one tick, then the frame is paced.
    void StepFixedClock();
    void OnLoadProgress(float fraction);
    void CaptureLastFrame();
    bool WriteScreenshot(const std::filesystem::path &path);
    void WriteFrameShots();

    LoopState m_loop;
    std::vector<std::function<void()>> m_undo;
};

CApplication &TheApplication()
{
    static CApplication application;
    return application;
}

std::string DesignKeyPath(const std::string &section, const std::string &subSection)
{
    std::string path = "Software\\QEL\\Framework\\" + section;
    if (!subSection.empty())
        path += "\\" + subSection;
    return path;
}

// A level stream is read inside one logic tick, which the frame loop waits for: the window is
// answered and the loading frame shown from here whenever the read reports progress, at most
// every 50 ms of real time. A quit met here is put back for the loop.
void CApplication::OnLoadProgress(float)
{
    constexpr uint64_t kPumpInterval = 50;
    const uint64_t now = RealMilliseconds();
    if (now - m_loop.lastLoadPump < kPumpInterval)
        return;
    m_loop.lastLoadPump = now;
    OsMessage message;
    while (OsPeekMessage(message)) {
        if (message.type == OS_MSG_QUIT) {
            OsPostMessage(message);
            return;
        }
        WindowProc(message);
    }
    if (m_loop.windowOpen && !m_loop.inactive)
        RenderLoadingFrame();
}

// Keeps what the window shows, for the screenshot.
void CApplication::CaptureLastFrame()
{
    if (!m_loop.screenshotWanted || !m_loop.window)
        return;
    int width = 0, height = 0;
    if (m_loop.window->ReadBack(m_loop.lastFrame.pixels, width, height) && width > 0 && height > 0) {
        assert(m_loop.lastFrame.pixels.size() == size_t(width) * size_t(height));
        m_loop.lastFrame.width = uint32_t(width);
        m_loop.lastFrame.height = uint32_t(height);
    } else {
        m_loop.lastFrame = gfx::Image{};
    }
}

namespace {

// What a run that died while it replaced the file left beside it goes first, and is told.
void RemoveUnfinished(const std::filesystem::path &path, const char *what)
{
    std::vector<std::filesystem::path> removed;
    OsRemoveUnfinishedFiles(path, &removed);
    for (const std::filesystem::path &file : removed)
        std::fprintf(stderr, "brontavax: removed %s, %s an earlier run did not finish\n", file.c_str(), what);
}

}  // namespace

// Writes the last frame; false after one message line on the standard error.
bool CApplication::WriteScreenshot(const std::filesystem::path &path)
{
    RemoveUnfinished(path, "a screenshot");
    if (m_loop.lastFrame.pixels.empty())
        CaptureLastFrame();  // the loop ended without a close
    std::string error = "no frame was shown";
    if (!m_loop.lastFrame.pixels.empty() && gfx::WritePng(path.string(), m_loop.lastFrame, &error))
        return true;
    std::fprintf(stderr, "brontavax: cannot write the screenshot %s: %s\n", path.c_str(), error.c_str());
    return false;
}

// Writes the shots asked for since the last frame from what the window shows now.
void CApplication::WriteFrameShots()
{
    if (m_loop.frameShots.empty())
        return;
    gfx::Image frame;
    int width = 0, height = 0;
    std::string error = "no frame was shown";
    const bool shown =
        m_loop.window && m_loop.window->ReadBack(frame.pixels, width, height) && width > 0 && height > 0;
    frame.width = uint32_t(width);
    frame.height = uint32_t(height);
    for (const std::filesystem::path &file : m_loop.frameShots) {
        RemoveUnfinished(file, "a shot");
        if (shown && gfx::WritePng(file.string(), frame, &error)) {
            // On the standard error, in order with what the game's scripts print there.
            std::fprintf(stderr, "brontavax: the frame is in %s\n", file.c_str());
            std::fflush(stderr);
            continue;
        }
        std::fprintf(stderr, "brontavax: cannot write the shot %s: %s\n", file.c_str(), error.c_str());
        m_loop.frameShotFailed = true;
    }
    m_loop.frameShots.clear();
}

void CApplication::PaceFixedStep()
{
    // A fixed-step frame is one tick whatever its real length: a headless run goes as fast as it
    // can, a window shows at most one frame per tick of real time.
    const uint64_t now = RealMilliseconds();
    if (!m_loop.headless && now - m_loop.lastPassTicks < kFixedStepMs)
        OsSleep(uint32_t(kFixedStepMs - (now - m_loop.lastPassTicks)));
    m_loop.lastPassTicks = RealMilliseconds();
}

void CApplication::StepFixedClock()
{
    m_loop.stepClock->Step(kFixedStepMs);
    PaceFixedStep();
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
    if (OsRegQueryDword(key, "VideoResDepth", d))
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

// The singletons of a run, deleted in their order (the path mapper first).
void DeleteSingletons()
{
    CFilePathMapper::DestroyInstance();
    CRuntimeConfiguration::DestroyInstance();
    CSystemDebugInfo::DestroyInstance();
}

}  // namespace

bool ReadTextFile(const std::filesystem::path &path, std::string &text, size_t maxBytes, OsReadResult *result)
{
    std::string content;
    const OsReadResult read = OsReadRegularFile(path, maxBytes, content);
    if (result)
        *result = read;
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

namespace {

void CApplication::TearDown()
{
    while (!m_undo.empty()) {
        const std::function<void()> undo = std::move(m_undo.back());
        m_undo.pop_back();
        undo();
    }
    // Back to what the loop was before the run (no frame limit, no close asked for): the loop
    // and the modal frames may run again in this process without a run of their own.
    m_loop = LoopState{};
}

bool CApplication::RunModalFrame(bool awaitsInput)
{
    // A close asked for (the window, the frame limit, the scripts' Quit) ends the modal loop, and
    // the main loop then closes as it would have.
    if (m_loop.closeRequested)
        return false;
    OsMessage message;
    while (OsPeekMessage(message)) {
        if (message.type == OS_MSG_QUIT) {
            OsPostMessage(message);
            return false;
        }
        WindowProc(message);
    }
    if (m_loop.closeRequested)
        return false;
    if (m_loop.frameLimit >= 0 && m_loop.framesRun >= m_loop.frameLimit) {
        RequestClose();
        return false;
    }
    if (m_loop.stepClock)
        StepFixedClock();
    else if (m_loop.windowOpen)
        OsSleep(kFixedStepMs);
    // Counted with the loop's frames, so that a run of a limited number of frames ends even while
    // a modal box waits for an answer.
    ++m_loop.framesRun;
    // A shot waits for the first frame shown after it was asked for: those asked for before this
    // modal frame (in the box's last frame, or in the tick the box opened in) are written once
    // the box has shown a frame since; those asked for now wait for the frame it shows next.
    if (m_loop.modalFrameShown)
        WriteFrameShots();
    ModalFrameEvent.Raise(awaitsInput);
    m_loop.modalFrameShown = true;
    return true;
}

void CApplication::WindowProc(const OsMessage &message)
{
    switch (message.type) {
    case OS_MSG_DESTROY:
        // Also how a window destroyed from outside ends the game: nothing closes it again.
        m_loop.windowOpen = false;
        OsPostQuitMessage(0);
        break;
    case OS_MSG_SIZE:
        ResizeCameraRasters(int(message.lParam & 0xFFFF), int((message.lParam >> 16) & 0xFFFF), m_loop.cameraDepth);
        break;
    case OS_MSG_CLOSE:
        if (!m_loop.windowOpen)
            break;  // already closed: a late close finds no window
        assert(m_loop.window);
        SaveWindowPlacement(m_loop.window.get());
        CaptureLastFrame();
        // The window leaves the screen now; the object goes once the engine's device, which
        // presents into it, is shut down.
        m_loop.window->Hide();
        m_loop.windowOpen = false;
        OsPostMessage({OS_MSG_DESTROY, 0, 0});
        break;
    case OS_MSG_ACTIVATEAPP:
        m_loop.inactive = message.wParam == 0;
        if (const auto activation = GetFrameworkServices().activationChanged)
            activation(!m_loop.inactive);
        if (m_loop.inactive) {
            if (m_loop.frozenByDeactivation)
                break;
            m_loop.frozenByDeactivation = true;
            CLogicManager::SetFrozenMode();
            if (const auto freeze = GetFrameworkServices().deactivationFreeze)
                freeze(true);
        } else if (m_loop.frozenByDeactivation) {
            m_loop.frozenByDeactivation = false;
            CLogicManager::Resume();
            if (const auto freeze = GetFrameworkServices().deactivationFreeze)
                freeze(false);
        }
        break;
    default:
        break;
    }
}

int CApplication::RunMessageLoop()
{
    OsSetPumpTimer(kLoopTimerId, kLoopTimerPeriod);
    m_loop.quit = false;
    m_loop.pacingLatched = false;
    // A run of no frames closes before the first.
    if (m_loop.frameLimit == 0)
        RequestClose();
    int exitCode = 0;
    while (!m_loop.quit) {
        if (m_loop.closeRequested && m_loop.windowOpen)
            WindowProc({OS_MSG_CLOSE, 0, 0});
        OsMessage message;
        if (OsPeekMessage(message)) {
            if (message.type == OS_MSG_QUIT) {
                m_loop.quit = true;
                exitCode = int(message.wParam);
                break;
            }
            WindowProc(message);
            continue;
        }
        if (m_loop.inactive) {
            OsWaitMessage(kLoopTimerPeriod);
            continue;
        }
        if (m_loop.frameLimit >= 0 && m_loop.framesRun >= m_loop.frameLimit) {
            // The close is on its way; no frame beyond the limit runs meanwhile.
            RequestClose();
            OsWaitMessage(10);
            continue;
        }
        if (m_loop.stepClock)
            m_loop.stepClock->Step(kFixedStepMs);
        MainLoop::Poll();
        WriteFrameShots();
        m_loop.modalFrameShown = false;
        ++m_loop.framesRun;
        if (m_loop.onFrame)
            m_loop.onFrame(m_loop.framesRun);
        if (m_loop.frameLimit >= 0 && m_loop.framesRun >= m_loop.frameLimit)
            RequestClose();
        if (m_loop.stepClock) {
            PaceFixedStep();
            continue;
        }
        const uint32_t now = GetSystemClockMs();
        if (!m_loop.pacingLatched) {
            m_loop.pacing = now;
            m_loop.pacingLatched = true;
        }
        if (now - m_loop.pacing < 10)
            OsSleep(10 - (now - m_loop.pacing));
        m_loop.pacing = GetSystemClockMs();
    }
    OsKillPumpTimer();
    return exitCode;
}

int CApplication::Run(const ApplicationOptions &options)
{
    m_loop = LoopState{};
    m_loop.frameLimit = options.frames;
    m_loop.headless = options.headless;
    m_loop.onFrame = options.onFrame;
    m_loop.screenshotWanted = !options.screenshot.empty();
    // The fixed-step clock stands in for the system clock from the start, so that everything
    // the start-up reads from it (the random seed among them) is the same every run.
    if (options.fixedStep) {
        m_loop.stepClock = std::make_unique<OsStepClock>();
        OnTearDown([previous = OsSetClockSource(m_loop.stepClock.get())] { OsSetClockSource(previous); });
    }
    const int result = Start(options) ? Play(options) : kRunFailed;
    TearDown();
    return result;
}

bool CApplication::Start(const ApplicationOptions &options)
{
    CFilePathMapper::Create();
    CRuntimeConfiguration *const config = CRuntimeConfiguration::Create();
    CFilePathMapper::GetExisting()->InstallRules();
    // The scene manager records every level it enters in it; the game publishes it to the
    // scripts as "SystemDebugInfo" once it has made the scene manager.
    CSystemDebugInfo::Create();
    OnTearDown(DeleteSingletons);

    // Each file of the data that cannot be read is named once, whoever asked for it.
    OsWatchDataFolder(options.dataRoot);
    OnTearDown([] { OsWatchDataFolder({}); });

    // Missing: an empty version text. Longer than the configuration keeps: the rest is never
    // read. There but unreadable (no regular file, no permission), the version is unknown, and
    // the game does not start: its saves would carry a version that is not its own, and the
    // player's save would be taken for another version's.
    std::string version;
    OsReadResult versionRead = OsReadResult::Missing;
    int versionError = 0;
    {
        // Without it the version is empty, and what else befalls it is told below.
        const OsQuietOpens quiet;
        versionError = ReadTextFile(options.dataRoot / "version.dat", version, CRuntimeConfiguration::kVersionCapacity,
                                    &versionRead)
                           ? 0
                           : errno;
    }
    if (versionRead == OsReadResult::NotRegular || versionRead == OsReadResult::Failed) {
        std::error_code error;
        const std::filesystem::path file = std::filesystem::weakly_canonical(options.dataRoot, error) / "version.dat";
        std::fprintf(stderr,
                     "brontavax: the data folder's version file %s cannot be read: %s%s; the game does not start "
                     "without the version its saves carry\n",
                     file.c_str(), OsReadResultText(versionRead),
                     versionRead == OsReadResult::Failed && versionError != 0
                         ? (std::string(" (") + std::strerror(versionError) + ")").c_str()
                         : "");
        return false;
    }
    config->SetVersionString(version.c_str());
    config->SetScriptBudget(options.scriptBudget);
    ChooseDesignMode(*config, options);
    CFilePathMapper::GetExisting()->InstallRules();
    if (options.onConfigured && !options.onConfigured())
        return false;

    bool exclusive = true;
    if (!OpenWindow(options, *config, exclusive))
        return false;
    VideoModeRequest modeRequest;
    m_loop.window->GetClientSize(modeRequest.width, modeRequest.height);
    modeRequest.depth = m_loop.cameraDepth;
    modeRequest.exclusive = exclusive ? kVideoModeExclusive : 0;
    config->SetScreenWidth(modeRequest.width);
    config->SetScreenHeight(modeRequest.height);
    if (!InitEngine(kArenaSize, modeRequest, m_loop.cameraDepth, m_loop.window.get())) {
        std::fprintf(stderr, "brontavax: cannot start the engine on a %d by %d window: %s\n", modeRequest.width,
                     modeRequest.height, GetEngineStartFailure());
        return false;
    }
    OnTearDown(CLogicManager::Reset);
    OnTearDown(ShutdownEngine);
    // A full-screen mode of another size than the window asked for is what the screen shows.
    config->SetScreenWidth(modeRequest.width);
    config->SetScreenHeight(modeRequest.height);
    if (options.onEngineStarted)
        options.onEngineStarted();
    LoadProgressEvent.AddDelegate(this, &CApplication::OnLoadProgress, 0);
    OnTearDown([this] { LoadProgressEvent.RemoveDelegate(this, &CApplication::OnLoadProgress); });

    const bool maximized = IsTrueText(GetDesignSetting(kDesignSection, kDesignSubSection, "Maximized", "false"));
    const bool minimized = IsTrueText(GetDesignSetting(kDesignSection, kDesignSubSection, "Minimized", "false"));
    m_loop.window->Show(maximized ? ShowCommand::Maximize : minimized ? ShowCommand::Minimize : ShowCommand::Normal);
    // A window on a screen shows the device's frame at once (the camera raster as it is made,
    // black, until something draws into it), however long the game's start takes from here.
    if (!options.headless)
        RenderFrame();

    // The game's stop takes down what its engine start and its start made, whether the start
    // succeeded or not.
    OnTearDown([&options] {
        if (options.onStop)
            options.onStop();
    });
    return !options.onStart || options.onStart();
}

bool CApplication::OpenWindow(const ApplicationOptions &options, const CRuntimeConfiguration &config,
                              bool &exclusive)
{
    int width, height, depth;
    ReadDisplaySettings(width, height, depth);
    m_loop.cameraDepth = depth;

    WindowRequest request;
    request.title = kWindowTitle;
    request.headless = options.headless;
    exclusive = true;
    if (config.IsDesignMode()) {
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
    m_loop.window = CreateMainWindow(request);
    if (!m_loop.window) {
        std::fprintf(stderr, "brontavax: cannot open the main window (%d by %d)\n", request.width, request.height);
        return false;
    }
    m_loop.windowOpen = true;
    // The window goes once the engine, which presents into it, has let go of it.
    OnTearDown([this] {
        m_loop.windowOpen = false;
        m_loop.window.reset();
    });
    return true;
}

int CApplication::Play(const ApplicationOptions &options)
{
    // A headless run shows a load's held frames from one drawing (see RenderHeldLoadingFrame).
    SetHeldLoadingFramesRepeated(options.headless);
    int result = RunMessageLoop();
    SetHeldLoadingFramesRepeated(false);
    // A screenshot asked for and not written fails the run, whatever the game's quit code.
    if (m_loop.screenshotWanted && !WriteScreenshot(options.screenshot) && result == 0)
        result = kRunFailed;
    // Shots asked for as the loop ended have no frame to come: they are reported.
    WriteFrameShots();
    if (m_loop.frameShotFailed && result == 0)
        result = kRunFailed;
    return result;
}

}  // namespace

void RequestClose() { TheApplication().RequestClose(); }
void RequestFrameShot(const std::filesystem::path &file) { TheApplication().RequestFrameShot(file); }

void RequestFocusAway(uint32_t milliseconds)
{
    OsPostMessage({OS_MSG_ACTIVATEAPP, 0, 0});
    OsPostMessageAfter({OS_MSG_ACTIVATEAPP, 1, 0}, milliseconds);
}

IShellWindow *GetShellWindow() { return TheApplication().GetWindow(); }
int GetFramesRun() { return TheApplication().GetFramesRun(); }

CEvent<bool> ModalFrameEvent;

bool RunModalFrame(bool awaitsInput) { return TheApplication().RunModalFrame(awaitsInput); }

void WindowProc(const OsMessage &message) { TheApplication().WindowProc(message); }

int RunMessageLoop() { return TheApplication().RunMessageLoop(); }

int RunApplication(const ApplicationOptions &options)
{
    OsInstanceLock instance;
    std::string lockError;
    switch (instance.Acquire(options.instanceName, &lockError)) {
    case OsLockResult::Acquired:
        break;
    case OsLockResult::HeldElsewhere:
        return kRunAnotherInstance;
    case OsLockResult::Failed:
        std::fprintf(stderr, "brontavax: cannot take the single-instance lock %s\n", lockError.c_str());
        return kRunFailed;
    }
    return TheApplication().Run(options);
}
