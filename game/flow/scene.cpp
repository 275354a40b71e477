#include "game/flow/scene.h"

#include "engine/world/world.h"
#include "framework/class_factory.h"
#include "framework/demo_prop.h"
#include "framework/entity_registry.h"
#include "framework/file_path_mapper.h"
#include "framework/level_scene.h"
#include "framework/load_progress_stream.h"
#include "framework/resource_registry.h"
#include "framework/stream_handler.h"
#include "game/flow/script_manager.h"

namespace {

constexpr float kWorldExtent = 3000.0f;

const ClassFactoryRegistrar g_sceneBehaviorClass(CSceneBehavior::TypeName(), CreateEntityOf<CSceneBehavior>,
                                                 sizeof(CSceneBehavior), false);

}  // namespace

CScene::CScene()
{
    RwBBox box = {{kWorldExtent, kWorldExtent, kWorldExtent}, {-kWorldExtent, -kWorldExtent, -kWorldExtent}};
    m_world = RpWorldCreate(&box);
    m_transparentWorld = RpWorldCreate(&box);
    m_additiveWorld = RpWorldCreate(&box);
    SetLevelSceneWorlds(m_world, m_transparentWorld, m_additiveWorld);
    // The per-level managers.
    CScriptManager::Create();
    // The props of the demo levels are placed into the scene's worlds while a scene exists.
    CDemoProp::Register();
}

CScene::~CScene()
{
    CDemoProp::Unregister();
    CScriptManager::DestroyInstance();
    SetLevelSceneWorlds(nullptr, nullptr, nullptr);
    for (RpWorld **world : {&m_world, &m_transparentWorld, &m_additiveWorld}) {
        if (*world) {
            RpWorldDestroy(*world);
            *world = nullptr;
        }
    }
}

void CScene::SetName(const char *name)
{
    m_hasName = name != nullptr;
    m_name = name ? name : "";
}

bool CScene::Load(const char *levelName) { return LoadLevelStream(levelName); }

void CScene::UnLoad()
{
    EntityRegistry::DeleteNonPersistent();
    ResourceRegistry::UnloadUnlocked();
}

bool LoadLevelStream(const char *levelName)
{
    CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    if (!dispatcher || !levelName)
        return false;
    const std::string path = MapFilePath(std::string("Streams\\") + levelName + ".RWS");
    LoadProgressStream *const stream = LoadProgressStream::OpenFile(path.c_str());
    if (!stream)
        return false;
    stream->EnableProgress();
    dispatcher->ProcessStream(*stream);
    LoadProgressStream::Close(stream);
    return true;
}

CSceneBehavior::CSceneBehavior(const AttributePacket &packet) : CAttributeHandler(packet) {}

void CSceneBehavior::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    CScene *const scene = CScene::GetExisting();
    if (!scene)
        return;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        switch (command.GetCommandId()) {
        case 0: {
            const char *name = nullptr;
            if (command.ReadString(name))
                scene->SetName(name);
            break;
        }
        case 1: {
            float height = 0.0f;
            if (command.ReadFloat(height))
                scene->SetDeathHeight(height);
            break;
        }
        default:
            break;
        }
    }
}
