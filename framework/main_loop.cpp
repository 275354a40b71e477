/*
 * Drives the game from one call per frame. MainLoop::Poll turns elapsed clock time into fixed 20
 * ms logic ticks, then draws once through RenderFrame, which sends messages and raises a camera
 * event before it shows the main camera's raster. StartSystem creates that camera and registers
 * the messages these steps send; StopSystem takes both down again. All of them share plain
 * file-level variables without locking, so they belong on one thread.
 */
#include "framework/main_loop.h"

#include "framework/game_clocks.h"
#include "framework/logic_manager.h"
#include "framework/main_camera.h"
#include "framework/realtime_profiler.h"
#include "framework/runtime_configuration.h"
#include "framework/shell_window.h"

#include "engine/core/camera.h"
#include "engine/core/charset.h"
#include "script/libraries.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

CEvent<RwCamera *> CameraRenderEvent;
CEvent<RwCamera *> DirectorsCameraRenderEvent;
CEvent<CVoid> FrameEndEvent;
CEvent<CVoid> ResizeCameraRastersEvent;

// StartSystem registers the ids from here to iMsgRequestCurrentCameraMatrix, the three before
// iMsgResizeCameraRasters only in design mode.
MessageId iMsgStartSystem;
MessageId iMsgStopSystem;
MessageId iMsgPreDoRender;
MessageId iMsgPreShowRaster;
MessageId iMsg_SetEnableDirectorsCamera;
MessageId iMsg_SetDisableDirectorsCamera;
MessageId iMsgRequestCurrentCameraMatrix;
MessageId iMsgResizeCameraRasters;

namespace {

constexpr uint32_t kTickMs = 1000 / 50;
// Caps the logic at 10 x 20 = 200 ms of game time per Poll, so that slow ticks cannot pile up ever
// more work for the next frame.
constexpr int kMaxTicksPerFrame = 10;

bool g_renderEnabled = true;
RwCamera *g_mainCamera = nullptr;
IShellWindow *g_mainWindow = nullptr;
int g_directorsCamera = 0;
// Clock time up to which the logic has run. A remainder shorter than a tick stays between this and
// the clock and counts in the next Poll.
uint32_t g_timestamp = 0;
bool g_firstFrame = true;
int g_ticksLastPoll = 0;
char g_connectionStatus[128] = "Searching For Connection";

bool IsDesignMode()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    return config && config->IsDesignMode();
}

}  // namespace

void MainLoop::Poll()
{
    {
        static CRealtimeProfilerItem pollItem("MainLoop::Poll");
        const ProfileSection pollSection(pollItem);

        // Design mode would take the workspace packets here, before the logic.

        const uint32_t now = GetMillisecondTime();
        // The first Poll only takes the clock as its base and runs no tick; without this the whole
        // clock value would count as backlog.
        if (g_firstFrame) {
            g_timestamp = now;
            g_firstFrame = false;
        }

        {
            static CRealtimeProfilerItem logicItem("Logic");
            const ProfileSection logicSection(logicItem);
            const uint32_t start = g_timestamp;
            int ticks = 0;
            // The unsigned difference stays right when the millisecond clock wraps. With 45 ms
            // elapsed two ticks run and 5 ms are left for the next Poll.
            while (now - g_timestamp >= kTickMs) {
                CLogicManager::Poll();
                ++ticks;
                // Moved on only after the tick, so logic that reads GetLoopTimestamp sees the time
                // at which its tick begins.
                g_timestamp = start + uint32_t(ticks) * 1000u / 50u;
                // After 500 ms, ten ticks cover 200 ms and the other 300 ms are skipped; after 205
                // ms the odd 5 ms go as well.
                if (ticks == kMaxTicksPerFrame) {
                    g_timestamp = now;  // the backlog is dropped, not caught up
                    break;
                }
            }
            assert(ticks <= kMaxTicksPerFrame);
            g_ticksLastPoll = ticks;
        }
        {
            static CRealtimeProfilerItem renderItem("Render");
            const ProfileSection renderSection(renderItem);
            RenderFrame();
        }
    }
    // The block above has closed by now, so pollSection is destroyed before the profiler's frame
    // ends.
    if (CRealtimeProfiler *profiler = CRealtimeProfiler::GetExisting())
        profiler->EndFrame();
}

int MainLoop::GetTicksLastPoll() { return g_ticksLastPoll; }
uint32_t MainLoop::GetLoopTimestamp() { return g_timestamp; }
// Makes the next Poll take the clock afresh, so time spent outside the loop, such as a long load,
// brings no ticks.
void MainLoop::ResetTimestamp()
{
    g_firstFrame = true;
    g_timestamp = 0;
}

// With rendering off neither the messages nor the events go out, so listeners cannot count on one
// call per Poll.
void RenderFrame()
{
    if (!g_renderEnabled)
        return;
    SendMsgIfLinked(iMsgPreDoRender);
    if (IsDesignMode() && g_directorsCamera == 1)
        DirectorsCameraRenderEvent.Raise(g_mainCamera);
    else
        CameraRenderEvent.Raise(g_mainCamera);
    SendMsgIfLinked(iMsgPreShowRaster, reinterpret_cast<uintptr_t>(g_mainCamera));
    static CRealtimeProfilerItem showItem("Render RwCameraShowRaster");
    const ProfileSection showSection(showItem);
    if (g_mainCamera)
        RwCameraShowRaster(g_mainCamera, g_mainWindow ? g_mainWindow->GetHostWindow() : nullptr, 0);
}

void SetRenderEnabled(bool enabled) { g_renderEnabled = enabled; }
bool IsRenderEnabled() { return g_renderEnabled; }
RwCamera *GetMainCamera() { return g_mainCamera; }
void SetMainCamera(RwCamera *camera) { g_mainCamera = camera; }
void SetMainWindow(IShellWindow *window) { g_mainWindow = window; }
IShellWindow *GetMainWindow() { return g_mainWindow; }
const char *GetConnectionStatusText() { return g_connectionStatus; }

void StartSystem(int width, int height, int cameraDepth)
{
    // The camera and the two render messages must be in place before the RenderFrame calls below,
    // which use them.
    SetMainCamera(CreateMainCamera(width, height, cameraDepth));
    RegisterDeletionMessages();
    CLogicManager::RegisterMessages();
    // The game's draws and the scripts' math.random share this one generator.
    ScriptRandomSeed(GetMillisecondTime());
    CLogicManager::Resume();
    RegisterMsg(iMsgPreDoRender, "iMsgPreDoRender", nullptr);
    RegisterMsg(iMsgPreShowRaster, "iMsgPreShowRaster", "RwCamera*");
    if (IsDesignMode()) {
        RegisterMsg(iMsg_SetEnableDirectorsCamera, "iMsg_SetEnableDirectorsCamera", nullptr);
        RegisterMsg(iMsg_SetDisableDirectorsCamera, "iMsg_SetDisableDirectorsCamera", nullptr);
        RegisterMsg(iMsgRequestCurrentCameraMatrix, "iMsgRequestCurrentCameraMatrix", "RwUInt32 InstanceID");
    }
    RtCharsetOpen();  // the debug text's shared print buffers
    RenderFrame();
    RenderFrame();
    RegisterMsg(iMsgStartSystem, "iMsgStartSystem", nullptr);
    RegisterMsg(iMsgStopSystem, "iMsgStopSystem", nullptr);
}

void StopSystem()
{
    UnRegisterMsg(iMsgStopSystem);
    UnRegisterMsg(iMsgStartSystem);
    RtCharsetClose();
    CLogicManager::UnRegisterMessages();
    // Must get the same answer as in StartSystem, or the three design-mode messages are not
    // unregistered in step with their registration.
    if (IsDesignMode()) {
        UnRegisterMsg(iMsg_SetEnableDirectorsCamera);
        UnRegisterMsg(iMsg_SetDisableDirectorsCamera);
        UnRegisterMsg(iMsgRequestCurrentCameraMatrix);
    }
    UnRegisterMsg(iMsgPreDoRender);
    UnRegisterMsg(iMsgPreShowRaster);
    UnRegisterDeletionMessages();
    DestroyMainCamera(g_mainCamera);
    // Cleared so that GetMainCamera and a later RenderFrame do not meet the destroyed camera.
    SetMainCamera(nullptr);
}
