#include "framework/shell/main_loop.h"

#include "framework/diagnostics/free_list_statistics.h"
#include "framework/diagnostics/realtime_profiler.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/levels/text_resource.h"
#include "framework/levels/texture_resource.h"
#include "framework/levels/world_geometry_resource.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shared/framework_services.h"
#include "framework/shared/singleton.h"
#include "framework/shell/design_mode.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/shell_window.h"

#include "engine/core/camera.h"
#include "engine/core/charset.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "script/libraries.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

CEvent<RwCamera *> CameraRenderEvent;
CEvent<RwCamera *> DirectorsCameraRenderEvent;
CEvent<CVoid> FrameEndEvent;
CEvent<CVoid> ResizeCameraRastersEvent;
CEvent<RwCamera *> LoadingRenderEvent;

MessageId iMsgStartSystem;
MessageId iMsgStopSystem;
MessageId iMsgPreDoRender;
MessageId iMsgPreShowRaster;
MessageId iMsg_SetEnableDirectorsCamera;
MessageId iMsg_SetDisableDirectorsCamera;
MessageId iMsgRequestCurrentCameraMatrix;
MessageId iMsgResizeCameraRasters;

// The resource handlers of the framework: each puts itself into the handler list when it is
// constructed, before the program's entry.
RWS::CEngineResource g_engineResource;
RWS::CTextResource g_textResource;
CTextureResource g_textureResource;
CWorldGeometryResource g_worldGeometryResource;
CEntityNameListResource g_entityNameListResource;

namespace {

constexpr uint32_t kTickMs = 1000 / 50;
constexpr int kMaxTicksPerFrame = 10;

// What the frame keeps for one run of the engine: the window it shows in, the main camera, the
// render and system switches, the design-mode camera flag and the loop's time. Made by the
// engine start (or whatever first sets a part of it) and deleted by the framework's stop, so
// every start begins from the initial state.
class CFrameLoop : public CSingleton<CFrameLoop, 20> {
public:
    bool renderEnabled = true;
    RwCamera *mainCamera = nullptr;
    IShellWindow *mainWindow = nullptr;
    int directorsCamera = 0;
    uint32_t timestamp = 0;  // the time up to which logic ticks have run
    bool firstFrame = true;  // the next Poll takes the time as the timestamp
    int ticksLastPoll = 0;
    bool inTick = false;  // Poll is running a logic tick
    bool systemStarted = false;
    // The held loading frame last drawn, while no other frame has been drawn since (see
    // SetHeldLoadingFramesRepeated).
    struct HeldFrame {
        uint32_t hold = 0;
        RwCamera *camera = nullptr;
        RwRaster *raster = nullptr;
        int32_t width = 0, height = 0;
        bool operator==(const HeldFrame &) const = default;
    };
    bool heldFrameDrawn = false;
    HeldFrame heldFrame;
    bool repeatHeldFrames = false;  // SetHeldLoadingFramesRepeated

private:
    friend class CSingleton<CFrameLoop, 20>;
    CFrameLoop() = default;
};

// The state to change; made when it does not exist.
CFrameLoop &Loop() { return *CFrameLoop::GetInstance(); }
// The state to read, or null while none exists (every part then has its initial value).
const CFrameLoop *ReadLoop() { return CFrameLoop::GetExisting(); }

bool IsDesignMode()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    return config && config->IsDesignMode();
}

void AnnounceEntity()
{
    if (IsSystemStarted())
        SendMsgIfLinked(iMsgStartSystem);
}

void StartSystemChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    SendMsgIfLinked(iMsgStartSystem);
    Loop().systemStarted = true;
    SetRenderEnabled(true);
    CLogicManager::SetLogicEnabled(true);
}

void StopSystemChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    SendMsgIfLinked(iMsgStopSystem);
    Loop().systemStarted = false;
    SetRenderEnabled(false);
    CLogicManager::SetLogicEnabled(false);
}

void ClearLevelChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    // Level contents are arriving: the waiting page goes.
    DestroyConnectionScreen();
    EntityRegistry::DeleteNonPersistent();
    ResourceRegistry::UnloadUnlocked();
}

void ClearAllChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    EntityRegistry::DeleteAll();
    ResourceRegistry::UnloadAll();
}

void FreezeChunk(const RwChunkHeaderInfo &, LoadProgressStream &) { CLogicManager::SetFrozenMode(); }
void UnfreezeChunk(const RwChunkHeaderInfo &, LoadProgressStream &) { CLogicManager::Resume(); }

}  // namespace

bool IsSystemStarted()
{
    const CFrameLoop *const loop = ReadLoop();
    return loop && loop->systemStarted;
}

void MainLoop::Poll()
{
    {
        static CRealtimeProfilerItem pollItem("MainLoop::Poll");
        const ProfileSection pollSection(pollItem);

        if (IsDesignMode())
            ProcessWorkspacePackets();

        CFrameLoop &loop = Loop();
        const uint32_t now = GetMillisecondTime();
        if (loop.firstFrame) {
            loop.timestamp = now;
            loop.firstFrame = false;
        }

        {
            static CRealtimeProfilerItem logicItem("Logic");
            const ProfileSection logicSection(logicItem);
            const uint32_t start = loop.timestamp;
            int ticks = 0;
            while (now - loop.timestamp >= kTickMs) {
                loop.inTick = true;
                CLogicManager::Poll();
                loop.inTick = false;
                ++ticks;
                loop.timestamp = start + uint32_t(ticks) * 1000u / 50u;
                if (ticks == kMaxTicksPerFrame) {
                    loop.timestamp = now;  // the backlog is dropped, not caught up
                    break;
                }
            }
            assert(ticks <= kMaxTicksPerFrame);
            loop.ticksLastPoll = ticks;
        }
        {
            static CRealtimeProfilerItem renderItem("Render");
            const ProfileSection renderSection(renderItem);
            // While a load holds the logic the level is not entered yet: the loading frame
            // stands in for the level's.
            if (CLogicManager::IsHeld())
                RenderHeldLoadingFrame();
            else
                RenderFrame();
        }
    }
    if (CRealtimeProfiler *profiler = CRealtimeProfiler::GetExisting())
        profiler->EndFrame();
}

int MainLoop::GetTicksLastPoll()
{
    const CFrameLoop *const loop = ReadLoop();
    return loop ? loop->ticksLastPoll : 0;
}

bool MainLoop::GetRunningTickMoment(uint32_t *moment)
{
    const CFrameLoop *const loop = ReadLoop();
    if (!loop || !loop->inTick)
        return false;
    if (moment)
        *moment = loop->timestamp + kTickMs;
    return true;
}

uint32_t MainLoop::GetLoopTimestamp()
{
    const CFrameLoop *const loop = ReadLoop();
    return loop ? loop->timestamp : 0;
}

void MainLoop::ResetTimestamp()
{
    if (CFrameLoop *const loop = CFrameLoop::GetExisting()) {
        loop->firstFrame = true;
        loop->timestamp = 0;
    }
}

namespace {

// Shows the main camera's raster in the main window.
void ShowMainCamera(RwCamera *camera)
{
    static CRealtimeProfilerItem showItem("Render RwCameraShowRaster");
    const ProfileSection showSection(showItem);
    const CFrameLoop *const loop = ReadLoop();
    IShellWindow *const window = loop ? loop->mainWindow : nullptr;
    if (camera)
        RwCameraShowRaster(camera, window ? window->GetHostWindow() : nullptr, 0);
}

}  // namespace

void RenderFrame()
{
    if (!IsRenderEnabled())
        return;
    Loop().heldFrameDrawn = false;
    RwCamera *const camera = GetMainCamera();
    SendMsgIfLinked(iMsgPreDoRender);
    if (IsDesignMode() && GetDirectorsCameraFlag() == 1)
        DirectorsCameraRenderEvent.Raise(camera);
    else
        CameraRenderEvent.Raise(camera);
    SendMsgIfLinked(iMsgPreShowRaster, reinterpret_cast<uintptr_t>(camera));
    ShowMainCamera(camera);
}

void RenderLoadingFrame()
{
    if (!IsRenderEnabled())
        return;
    Loop().heldFrameDrawn = false;
    RwCamera *const camera = GetMainCamera();
    LoadingRenderEvent.Raise(camera);
    ShowMainCamera(camera);
}

void RenderHeldLoadingFrame()
{
    if (!IsRenderEnabled())
        return;
    CFrameLoop &loop = Loop();
    RwCamera *const camera = GetMainCamera();
    RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    const CFrameLoop::HeldFrame frame{CLogicManager::GetHoldCount(), camera, raster,
                                      raster ? RwRasterGetWidth(raster) : 0, raster ? RwRasterGetHeight(raster) : 0};
    // While a hold lasts neither clock moves and no script runs: what the loading frame draws
    // stands still, and the camera still holds the one drawn last.
    const bool same = loop.repeatHeldFrames && !IsDesignMode() && loop.heldFrameDrawn && loop.heldFrame == frame;
    if (!same)
        LoadingRenderEvent.Raise(camera);
    loop.heldFrame = frame;
    loop.heldFrameDrawn = true;
    ShowMainCamera(camera);
}

void SetHeldLoadingFramesRepeated(bool repeated)
{
    if (repeated || CFrameLoop::GetExisting())
        Loop().repeatHeldFrames = repeated;
}

void SetRenderEnabled(bool enabled) { Loop().renderEnabled = enabled; }

bool IsRenderEnabled()
{
    const CFrameLoop *const loop = ReadLoop();
    return !loop || loop->renderEnabled;
}

RwCamera *GetMainCamera()
{
    const CFrameLoop *const loop = ReadLoop();
    return loop ? loop->mainCamera : nullptr;
}

void SetMainCamera(RwCamera *camera)
{
    if (camera || CFrameLoop::GetExisting())
        Loop().mainCamera = camera;
}

void SetMainWindow(IShellWindow *window)
{
    if (window || CFrameLoop::GetExisting())
        Loop().mainWindow = window;
}

IShellWindow *GetMainWindow()
{
    const CFrameLoop *const loop = ReadLoop();
    return loop ? loop->mainWindow : nullptr;
}

void SetDirectorsCameraFlag(int flag) { Loop().directorsCamera = flag; }

int GetDirectorsCameraFlag()
{
    const CFrameLoop *const loop = ReadLoop();
    return loop ? loop->directorsCamera : 0;
}

void StartSystem(int width, int height, int cameraDepth)
{
    SetMainCamera(CreateMainCamera(width, height, cameraDepth));
    // The 2-D toolkit draws on the main camera; like the camera, it lives in the engine's memory.
    if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED) {
        Rt2dOpen(GetMainCamera());
        Rt2dAnimOpen();
    }
    RegisterDeletionMessages();
    CStreamHandler *const streams = CStreamHandler::Create();
    RegisterMessageChunk();
    RegisterClassListChunk();
    GetFrameworkServices().entityCreated = AnnounceEntity;
    RegisterEntityChunks();
    streams->RegisterSkipChunk();
    StartResourceHandlers();
    RegisterResourceChunks();
    CLogicManager::RegisterMessages();
    // The game's draws and the scripts' math.random share this one generator.
    ScriptRandomSeed(GetMillisecondTime());
    streams->RegisterChunkHandler(kChunkFreeze, FreezeChunk);
    streams->RegisterChunkHandler(kChunkUnfreeze, UnfreezeChunk);
    CLogicManager::Resume();
    RegisterMsg(iMsgPreDoRender, "iMsgPreDoRender", nullptr);
    RegisterMsg(iMsgPreShowRaster, "iMsgPreShowRaster", "RwCamera*");
    if (IsDesignMode()) {
        RegisterMsg(iMsg_SetEnableDirectorsCamera, "iMsg_SetEnableDirectorsCamera", nullptr);
        RegisterMsg(iMsg_SetDisableDirectorsCamera, "iMsg_SetDisableDirectorsCamera", nullptr);
        RegisterMsg(iMsgRequestCurrentCameraMatrix, "iMsgRequestCurrentCameraMatrix", "RwUInt32 InstanceID");
        CreateConnectionScreen();
        RegisterDesignChunks();
    }
    RtCharsetOpen();  // the debug text's shared print buffers
    // The free lists' baseline for diagnostic reports, taken while the engine holds nothing of
    // a level yet: one object of each probed kind made and gone again (the only 2-D scene the
    // game makes among them).
    if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED)
        RecordFreeListBaseline();
    RenderFrame();
    RenderFrame();
    if (IsDesignMode()) {
        StartWorkspaceLink();
        RegisterWorkspaceResetChunk();
    }
    // The game's own design-mode chunks (its functions do nothing outside design mode).
    if (const auto registerHandlers = GetFrameworkServices().registerWorkspaceHandlers)
        registerHandlers();
    streams->RegisterChunkHandler(kChunkStartSystem, StartSystemChunk);
    streams->RegisterChunkHandler(kChunkStopSystem, StopSystemChunk);
    streams->RegisterChunkHandler(kChunkClearLevel, ClearLevelChunk);
    streams->RegisterChunkHandler(kChunkClearAll, ClearAllChunk);
    RegisterMsg(iMsgStartSystem, "iMsgStartSystem", nullptr);
    RegisterMsg(iMsgStopSystem, "iMsgStopSystem", nullptr);
}

void StopSystem()
{
    UnRegisterMsg(iMsgStopSystem);
    UnRegisterMsg(iMsgStartSystem);
    CStreamHandler *const streams = CStreamHandler::GetExisting();
    for (uint32_t type : {kChunkStartSystem, kChunkStopSystem, kChunkClearLevel, kChunkClearAll})
        streams->UnregisterChunkHandler(type);
    if (const auto unregisterHandlers = GetFrameworkServices().unregisterWorkspaceHandlers)
        unregisterHandlers();
    EntityRegistry::DeleteAll();
    streams->UnregisterSkipChunk();
    if (IsDesignMode()) {
        UnregisterWorkspaceResetChunk();
        StopWorkspaceLink();
    }
    RtCharsetClose();
    streams->UnregisterChunkHandler(kChunkFreeze);
    streams->UnregisterChunkHandler(kChunkUnfreeze);
    CLogicManager::UnRegisterMessages();
    if (IsDesignMode())
        UnregisterDesignChunks();
    if (IsDesignMode()) {
        UnRegisterMsg(iMsg_SetEnableDirectorsCamera);
        UnRegisterMsg(iMsg_SetDisableDirectorsCamera);
        UnRegisterMsg(iMsgRequestCurrentCameraMatrix);
    }
    UnRegisterMsg(iMsgPreDoRender);
    UnRegisterMsg(iMsgPreShowRaster);
    UnregisterEntityChunks();
    EntityRegistry::DeleteNonPersistent();
    GetFrameworkServices().entityCreated = nullptr;
    ResourceRegistry::UnloadAll();
    UnregisterResourceChunks();
    StopResourceHandlers();
    UnregisterMessageChunk();
    CStreamHandler::DestroyInstance();
    UnRegisterDeletionMessages();
    // No scene manager deletes the page at shut-down in this build: the stop does, whatever the
    // mode was, so none outlives the camera it drew on.
    DestroyConnectionScreen();
    if (Rt2dAnimIsOpen())
        Rt2dAnimClose();
    if (Rt2dIsOpen())
        Rt2dClose();
    DestroyMainCamera(GetMainCamera());
    // The window goes with the rest: the next start begins from the initial state.
    CFrameLoop::DestroyInstance();
}
