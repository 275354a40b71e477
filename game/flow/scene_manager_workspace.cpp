// Design mode's table of the scene manager's chunks and their handlers.
#include "game/flow/scene_manager.h"

#include "framework/levels/stream_handler.h"
#include "game/flow/scene.h"

// The handlers of the design-mode chunks; none reads a payload.
struct SceneManagerWorkspaceChunks {
    // The level's entities and resources go before the scene: its worlds would otherwise die
    // under the clumps and lights the entities still keep in them.
    static void DeleteScene(CScene *scene)
    {
        scene->UnLoad();
        CScene::DestroyInstance();
    }
    static void CreateManager(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        // A repeated chunk keeps the manager that exists, along with its state and its connected
        // handlers.
        if (!CSceneManager::GetExisting())
            CSceneManager::Create();
    }
    static void StartScript(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        // A second start would enter the root state again over the entered one.
        if (manager && !manager->m_scriptStarted)
            manager->StartScript();
    }
    static void Nothing(const RwChunkHeaderInfo &, LoadProgressStream &) {}
    // The scene is deleted first because the manager's destructor, finding a scene, would raise
    // `LevelExit` and unload the level itself. Deleted this way, the level goes without
    // `LevelExit`; a workspace that wants the event sends chunk 1862 beforehand.
    static void DeleteManager(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        if (CScene *const scene = CScene::GetExisting()) {
            DeleteScene(scene);
            if (manager)
                manager->m_levelEntered = false;
        }
        CSceneManager::DestroyInstance();
    }
    // Marks the level as entered without raising `LevelEnter`: the handlers run only when chunk
    // 1861 follows, and that chunk is ignored unless this flag is set and a scene exists. A
    // manager created here has not started the game script; chunk 1857 does that.
    static void NewEmptyScene(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager =
            CSceneManager::GetExisting() ? CSceneManager::GetExisting() : CSceneManager::Create();
        manager->m_levelEntered = true;
        // One scene at a time: the old one is unloaded and destroyed before the new one is
        // created.
        if (CScene *const scene = CScene::GetExisting())
            DeleteScene(scene);
        CScene::Create();
    }
    static void RaiseLevelEnter(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        // Raising the event does not change the entered flag, so each further chunk runs the
        // handlers again.
        if (manager && manager->m_levelEntered && CScene::GetExisting())
            manager->m_levelEnterEvent.Raise(CSceneManager::kSender);
    }
    // Only raises the event: the level stays loaded and entered. To leave a level in the order
    // SwitchLevel uses, this chunk comes before 1863, because after the unload the check below
    // fails and the handlers would not run.
    static void RaiseLevelExit(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        if (manager && manager->m_levelEntered && CScene::GetExisting())
            manager->m_levelExitEvent.Raise(CSceneManager::kSender);
    }
    static void UnloadLevel(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        // UnloadLevel clears the entered flag, so a second unload chunk does nothing, and neither
        // do the enter and exit chunks until a new scene is made.
        if (manager && manager->m_levelEntered)
            manager->UnloadLevel();
    }
};

namespace {

struct WorkspaceChunk {
    uint32_t type;
    ChunkHandlerFunction handler;
};

// Registering and unregistering both walk this table, so a chunk added here is covered by both.
const WorkspaceChunk kWorkspaceChunks[] = {
    {kChunkCreateSceneManager, SceneManagerWorkspaceChunks::CreateManager},
    {kChunkStartGameScript, SceneManagerWorkspaceChunks::StartScript},
    {kChunkSceneManagerNothing, SceneManagerWorkspaceChunks::Nothing},
    {kChunkDeleteSceneManager, SceneManagerWorkspaceChunks::DeleteManager},
    {kChunkNewEmptyScene, SceneManagerWorkspaceChunks::NewEmptyScene},
    {kChunkRaiseLevelEnter, SceneManagerWorkspaceChunks::RaiseLevelEnter},
    {kChunkRaiseLevelExit, SceneManagerWorkspaceChunks::RaiseLevelExit},
    {kChunkUnloadLevel, SceneManagerWorkspaceChunks::UnloadLevel},
};

}  // namespace

void CSceneManager::RegisterWorkspaceHandlers()
{
    CStreamHandler *const streams = CStreamHandler::GetExisting();
    // Without a runtime configuration IsDesignMode is false, so the configuration must exist
    // before this call for the handlers to be registered.
    if (!IsDesignMode() || !streams)
        return;
    for (const WorkspaceChunk &chunk : kWorkspaceChunks)
        streams->RegisterChunkHandler(chunk.type, chunk.handler);
}

void CSceneManager::UnregisterWorkspaceHandlers()
{
    CStreamHandler *const streams = CStreamHandler::GetExisting();
    // The same test as at registration: the configuration and the stream handler must still exist
    // when this runs, or it returns without removing the handlers.
    if (!IsDesignMode() || !streams)
        return;
    for (const WorkspaceChunk &chunk : kWorkspaceChunks)
        streams->UnregisterChunkHandler(chunk.type);
}
