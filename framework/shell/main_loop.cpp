#include "framework/shell/main_loop.h"

#include "framework/shell/design_mode.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/game_clocks.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/diagnostics/realtime_profiler.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/resource_registry.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/shell_window.h"
#include "framework/levels/stream_handler.h"
#include "framework/levels/text_resource.h"
#include "framework/levels/texture_resource.h"
#include "framework/levels/world_geometry_resource.h"

#include "engine/core/camera.h"
#include "engine/core/charset.h"
#include "engine/core/engine.h"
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

bool g_renderEnabled = true;
RwCamera *g_mainCamera = nullptr;
IShellWindow *g_mainWindow = nullptr;
int g_directorsCamera = 0;
uint32_t g_timestamp = 0;
bool g_firstFrame = true;
int g_ticksLastPoll = 0;
bool g_systemStarted = false;
// Plain pointers, constant-initialised: the game may install its functions before main.
WorkspaceHandlerFunction g_registerWorkspaceHandlers = nullptr;
WorkspaceHandlerFunction g_unregisterWorkspaceHandlers = nullptr;

bool IsDesignMode()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    return config && config->IsDesignMode();
}

void AnnounceEntity()
{
    if (g_systemStarted)
        SendMsgIfLinked(iMsgStartSystem);
}

void StartSystemChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    SendMsgIfLinked(iMsgStartSystem);
    g_systemStarted = true;
    SetRenderEnabled(true);
    CLogicManager::SetLogicEnabled(true);
}

void StopSystemChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    SendMsgIfLinked(iMsgStopSystem);
    g_systemStarted = false;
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

bool IsSystemStarted() { return g_systemStarted; }

void SetWorkspaceHandlerFunctions(WorkspaceHandlerFunction registerHandlers,
                                  WorkspaceHandlerFunction unregisterHandlers)
{
    g_registerWorkspaceHandlers = registerHandlers;
    g_unregisterWorkspaceHandlers = unregisterHandlers;
}

void MainLoop::Poll()
{
    {
        static CRealtimeProfilerItem pollItem("MainLoop::Poll");
        const ProfileSection pollSection(pollItem);

        if (IsDesignMode())
            ProcessWorkspacePackets();

        const uint32_t now = GetMillisecondTime();
        if (g_firstFrame) {
            g_timestamp = now;
            g_firstFrame = false;
        }

        {
            static CRealtimeProfilerItem logicItem("Logic");
            const ProfileSection logicSection(logicItem);
            const uint32_t start = g_timestamp;
            int ticks = 0;
            while (now - g_timestamp >= kTickMs) {
                CLogicManager::Poll();
                ++ticks;
                g_timestamp = start + uint32_t(ticks) * 1000u / 50u;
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
    if (CRealtimeProfiler *profiler = CRealtimeProfiler::GetExisting())
        profiler->EndFrame();
}

int MainLoop::GetTicksLastPoll() { return g_ticksLastPoll; }
uint32_t MainLoop::GetLoopTimestamp() { return g_timestamp; }
void MainLoop::ResetTimestamp()
{
    g_firstFrame = true;
    g_timestamp = 0;
}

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
void SetDirectorsCameraFlag(int flag) { g_directorsCamera = flag; }
int GetDirectorsCameraFlag() { return g_directorsCamera; }

void StartSystem(int width, int height, int cameraDepth)
{
    SetMainCamera(CreateMainCamera(width, height, cameraDepth));
    // The 2-D toolkit draws on the main camera; like the camera, it lives in the engine's memory.
    if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED) {
        Rt2dOpen(g_mainCamera);
        Rt2dAnimOpen();
    }
    RegisterDeletionMessages();
    CStreamHandler *const streams = CStreamHandler::Create();
    RegisterMessageChunk();
    RegisterClassListChunk();
    SetEntityCreatedHook(AnnounceEntity);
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
    RenderFrame();
    RenderFrame();
    if (IsDesignMode()) {
        StartWorkspaceLink();
        RegisterWorkspaceResetChunk();
    }
    // The game's own design-mode chunks (its functions do nothing outside design mode).
    if (g_registerWorkspaceHandlers)
        g_registerWorkspaceHandlers();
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
    if (g_unregisterWorkspaceHandlers)
        g_unregisterWorkspaceHandlers();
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
    SetEntityCreatedHook(nullptr);
    ResourceRegistry::UnloadAll();
    UnregisterResourceChunks();
    StopResourceHandlers();
    UnregisterMessageChunk();
    CStreamHandler::DestroyInstance();
    g_systemStarted = false;
    UnRegisterDeletionMessages();
    // No scene manager deletes the page at shut-down in this build: the stop does, whatever the
    // mode was, so none outlives the camera it drew on.
    DestroyConnectionScreen();
    g_directorsCamera = 0;
    if (Rt2dAnimIsOpen())
        Rt2dAnimClose();
    if (Rt2dIsOpen())
        Rt2dClose();
    DestroyMainCamera(g_mainCamera);
    SetMainCamera(nullptr);
}
