#include "framework/shell/engine_startup.h"

#include "framework/diagnostics/realtime_profiler.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/resource_handler.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shared/framework_services.h"
#include "framework/shell/engine_core_link.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/shell_window.h"

#include <cassert>

namespace {

EngineLink g_otherLink = {};
bool g_engineRunning = false;  // between a successful InitEngine and its ShutdownEngine
bool g_useOtherLink = false;   // false: the engine's own calls

const EngineLink &Link() { return g_useOtherLink ? g_otherLink : GetEngineCoreLink(); }

void FitWindowToRequest(IShellWindow *window, const VideoModeRequest &request)
{
    if (!window)
        return;
    int width = 0, height = 0;
    window->GetClientSize(width, height);
    if ((width != request.width || height != request.height) && request.width > 0 && request.height > 0)
        window->SetClientSize(request.width, request.height);
}

}  // namespace

const EngineLink &GetEngineLink() { return Link(); }
void SetEngineLink(const EngineLink &link)
{
    // Changing the engine under a running start would unwind it through the wrong calls.
    assert(!g_engineRunning);
    g_otherLink = link;
    g_useOtherLink = true;
}
void ResetEngineLink() { g_useOtherLink = false; }

int ScoreVideoMode(const VideoModeInfo &mode, int32_t width, int32_t height, int32_t depth, int32_t exclusive)
{
    int score = 0;
    if (mode.depth == depth)
        score += 1;
    if (mode.width > width)
        score += 2;
    if (mode.height > height)
        score += 2;
    if (mode.width == width)
        score += 4;
    if (mode.height == height)
        score += 4;
    if (mode.flags == exclusive)
        score += 16;
    return score;
}

bool SelectVideoMode(int32_t &width, int32_t &height, int32_t depth, int32_t exclusive)
{
    bool found = false;
    VideoModeInfo best;
    int bestSubSystem = 0, bestIndex = 0;
    const int subSystems = Link().getNumSubSystems();
    for (int s = 0; s < subSystems; ++s) {
        if (!Link().setSubSystem(s))
            continue;
        const int modes = Link().getNumVideoModes();
        for (int i = 0; i < modes; ++i) {
            VideoModeInfo mode;
            if (!Link().getVideoModeInfo(mode, i))
                continue;
            if (!found) {
                found = true;
                best = mode;
                bestSubSystem = s;
                bestIndex = i;
                continue;
            }
            const int candidate = ScoreVideoMode(mode, width, height, depth, exclusive);
            const int current = ScoreVideoMode(best, width, height, depth, exclusive);
            const int64_t candidateArea = int64_t(mode.width) * mode.height;
            const int64_t bestArea = int64_t(best.width) * best.height;
            if (candidate > current || (candidate == current && candidateArea < bestArea)) {
                best = mode;
                bestSubSystem = s;
                bestIndex = i;
            }
        }
    }
    if (!found)
        return false;
    Link().setSubSystem(bestSubSystem);
    Link().setVideoMode(bestIndex);
    Link().setRefreshRate(0);
    if (best.flags & kVideoModeExclusive) {
        width = best.width;
        height = best.height;
    }
    return true;
}

bool AttachPlugins()
{
    if (!Link().animInitialize())
        return false;
    bool ok = true;
    for (auto attach : Link().attachPlugin)
        ok = attach() && ok;  // every attach runs, even after a failure
    Link().registerCompressedKeyFrameScheme();
    return ok;
}

const char *VideoModeFlagName(int32_t flags, int32_t bit)
{
    if (!(flags & bit))
        return "";
    switch (bit) {
    case kVideoModeExclusive:
        return "EXCLUSIVE ";
    case kVideoModeInterlace:
        return "INTERLACE ";
    case kVideoModeFieldInterlace:
        return "FFINTERLACE ";
    case kVideoModeFsaa0:
        return "FSAA0 ";
    case kVideoModeFsaa1:
        return "FSAA1 ";
    default:
        return "";
    }
}

namespace {

const char *g_startFailure = "";

// What a start has brought up so far; a failed start takes it down in reverse order, so that
// nothing of it is left open (the manager's file systems, the engine, the profiler).
struct StartProgress {
    bool initialised = false;
    bool fileSystemManagerOpen = false;
    bool opened = false;

    ~StartProgress()
    {
        if (opened)
            Link().engineClose();
        if (initialised)
            Link().engineTerm();
        // The manager closes after the engine terminates, as in the shut-down.
        if (fileSystemManagerOpen)
            Link().fileSystemManagerClose();
    }
    void Keep() { initialised = fileSystemManagerOpen = opened = false; }
};

// Null when the engine runs; otherwise the step that failed (the progress unwinds it).
const char *StartEngine(uint32_t arenaSize, VideoModeRequest &request, IShellWindow *window)
{
    StartProgress progress;
    // A failed init undoes itself; terminating then would take down an engine someone else runs.
    if (!Link().engineInit(arenaSize))
        return "the engine could not be initialised";
    progress.initialised = true;
    // An open manager refuses a second open: closing it then would drop another's file systems.
    if (!Link().fileSystemManagerOpen())
        return "the file-system manager could not be opened";
    progress.fileSystemManagerOpen = true;
    if (!Link().registerFileSystems())
        return "the working folder could not be registered as a file system";
    if (!AttachPlugins())
        return "the engine plug-ins could not be attached";
    if (!Link().engineOpen(window))
        return "the engine could not open its device on the main window";
    progress.opened = true;
    if (!SelectVideoMode(request.width, request.height, request.depth, request.exclusive))
        return "the device offers no video mode";
    // A full-screen mode covers the screen at its own size, which the mode's size written back
    // into the request may differ from: the window takes it before the device starts on it.
    FitWindowToRequest(window, request);
    if (!Link().engineStart())
        return "the device could not start in the chosen video mode";
    progress.Keep();
    return nullptr;
}

}  // namespace

bool InitEngine(uint32_t arenaSize, VideoModeRequest &request, int cameraDepth, IShellWindow *window)
{
    RelistResourceHandlers();  // after an earlier run's shutdown in this process
    ClassFactory::Relist();
    CRealtimeProfiler::Create();
    InitEngineHooks();
    GetMillisecondTime();

    if (const char *const failure = StartEngine(arenaSize, request, window)) {
        g_startFailure = failure;
        TermEngineHooks();
        CRealtimeProfiler::DestroyInstance();
        return false;
    }
    g_startFailure = "";
    g_engineRunning = true;
    Link().setMatrixTolerances(0.0001f, 0.0001f, 0.01f);
    Link().keepStreamFreeListBlocks();
    SetMainWindow(window);
    // The resources load models within the main camera's update: they ask for it through this.
    GetFrameworkServices().resourceCamera = GetMainCamera;
    StartSystem(request.width, request.height, cameraDepth);
    return true;
}

const char *GetEngineStartFailure() { return g_startFailure; }

void ShutdownEngine()
{
    // A failed start has unwound itself: only a running engine is shut down.
    assert(g_engineRunning);
    g_engineRunning = false;
    CRealtimeProfiler::DestroyInstance();
    StopSystem();
    GetFrameworkServices().resourceCamera = nullptr;
    Link().engineStop();
    Link().engineClose();
    Link().engineTerm();
    Link().fileSystemManagerClose();
    TermEngineHooks();
    SetMainWindow(nullptr);
    // The entity registry goes once the engine is gone: it only lists what this run made.
    // Then the resource handlers leave their list, and the class factory is cleared and deleted
    // (its entries set aside for a later start in the same process).
    EntityRegistry::Destroy();
    ShutdownResourceHandlers();
    ClassFactory::SetAside();
    ClassFactory::Clear();
}
