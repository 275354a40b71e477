#include "game/flow/scene.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "audio/speak_manager.h"
#include "engine/core/camera.h"
#include "engine/core/filesystem.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/scene_services.h"
#include "game/flow/game_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/level_names.h"
#include "game/flow/level_script_names.h"
#include "game/flow/save_game_data.h"
#include "game/flow/script_manager.h"
#include "game/flow/scripted_game_object.h"
#include "host/os/path.h"
#include "physics/physics_world.h"
#include "platform/input_manager_base.h"
#include "platform/platform_services.h"
#include "render/wb_render.h"
#include "ui/overlay/full_text_overlay.h"
#include "ui/overlay/screen_text_box.h"
#include "ui/text/text_renderer.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The owner id the scene plays its loading sound under, taken once like every other owner's.
uint32_t LoadingSoundOwner()
{
    static const uint32_t owner = NewAudioOwnerId();
    return owner;
}

constexpr float kWorldExtent = 3000.0f;
// The scripts' "IsButtonDown" asks on behalf of the scene's focus; between levels nobody's.
int32_t SceneInputFocus()
{
    const CScene *const scene = CScene::GetExisting();
    return scene ? scene->GetInputContext() : -1;
}

}  // namespace

CScene::CScene()
{
    RwBBox box = {{kWorldExtent, kWorldExtent, kWorldExtent}, {-kWorldExtent, -kWorldExtent, -kWorldExtent}};
    m_world = RpWorldCreate(&box);
    m_transparentWorld = RpWorldCreate(&box);
    m_additiveWorld = RpWorldCreate(&box);
    ShowLevelScene(this);
    // The per-level managers, fresh for every level, in the game's order: the script manager,
    // the game camera (which the level's camera entity takes), the physics world (there before
    // the level's stream is read: its static collision and its objects' bodies join it as they
    // load), the render singleton, which orders every frame's passes, the queued on-screen
    // texts, the input manager with an empty focus stack, the conversation panel and the video
    // behaviour.
    CreateLevelManagers();
    m_render = CWbRender::GetExisting();
    if (m_render)
        m_render->SetLevelScene(this);
    if (CTextRenderer *const texts = CTextRenderer::GetExisting())
        texts->Activate(&m_render->m_EventRenderAdditive);
    ConnectSceneServices(m_render);
    if (CAudioSystem *const audio = CAudioSystem::GetExisting())
        audio->RegisterScriptGlobal();
    // The scene owns the controls until something else takes them (a requester, a script).
    GetPlatformServices().sceneFocus = SceneInputFocus;
    if (CInputManagerBase *const input = CInputManagerBase::GetCurrent()) {
        m_inputFocus = input->AcquireFocus();
        m_inputManager = input;
    }
}

CScene::~CScene()
{
    if (m_inputManager && CInputManagerBase::GetCurrent() == m_inputManager)
        m_inputManager->UnAcquireFocus(m_inputFocus);
    m_inputManager = nullptr;
    m_inputFocus = -1;
    if (CAudioSystem *const audio = CAudioSystem::GetExisting())
        audio->UnregisterScriptGlobal();
    DisconnectSceneServices();
    if (CTextRenderer *const texts = CTextRenderer::GetExisting())
        texts->Deactivate();
    // The per-level managers in the game's order of deletion, the video behaviour last.
    m_render = nullptr;
    DestroyLevelManagers();
    EndSceneServices();
    HideLevelScene(this);
    // The render step may have left the main camera in one of the worlds.
    if (RwCamera *const camera = GetMainCamera()) {
        RpWorld *const in = RwCameraGetWorld(camera);
        if (in && (in == m_world || in == m_transparentWorld || in == m_additiveWorld))
            RpWorldRemoveCamera(in, camera);
    }
    for (RpWorld **world : {&m_world, &m_transparentWorld, &m_additiveWorld}) {
        if (*world) {
            RpWorldDestroy(*world);
            *world = nullptr;
        }
    }
}

CEvent<RwCamera *> &CScene::GetRenderAdditiveEvent() { return m_render->m_EventRenderAdditive; }

void CScene::SetName(const char *name)
{
    m_hasName = name != nullptr;
    m_name = name ? name : "";
}

bool CScene::Load(const char *levelName)
{
    // The loading sound plays while the stream is read, and only then.
    CAudioSystem *const audio = CAudioSystem::GetExisting();
    CAudioObject *const loading = audio ? audio->FindObject("Loading") : nullptr;
    bool started = false;
    if (loading) {
        started = loading->Play(LoadingSoundOwner(), nullptr);
        audio->Update();
    }
    const LevelStreamRead read = ReadLevelStream(levelName);
    const bool loaded = read == LevelStreamRead::Read;
    m_streamUnreadable = read == LevelStreamRead::Unreadable;
    // The stream may have replaced the audio object of that name (a level of its own "Loading"),
    // or the audio system: a sound whose object has gone went with it and is not touched again.
    if (started && CAudioSystem::GetExisting() == audio && audio->FindObject("Loading") == loading) {
        loading->Stop(LoadingSoundOwner());
        audio->Update();
    }
    // Half a level is no level: what the chunks before the break made goes again, and nothing
    // of it is shown. A level without a stream is entered as an empty scene.
    if (m_streamUnreadable) {
        UnLoad();
        Hide();
    }
    return loaded;
}

void CScene::Hide()
{
    HideLevelScene(this);
    if (m_render)
        m_render->SetLevelScene(nullptr);
}

void CScene::UnLoad()
{
    CAudioSystem *const audio = CAudioSystem::GetExisting();
    CSpeakManager *const speech = CSpeakManager::GetExisting();
    if (audio && speech) {
        audio->StopAllSounds();
        speech->StopAllSpeaks();
    }
    EntityRegistry::DeleteNonPersistent();
    ResourceRegistry::UnloadUnlocked();
    // The one goal controller outlives the levels; what it was and counted for this one does not.
    if (CGameplayFlow *const goal = CGameplayFlow::GetExisting())
        goal->OnLevelLeft();
}

namespace {

// The stream's entity-name lists name entities the stream does not make (a GUID changed in the
// list or in the entity): each line is named; the problem that refuses the level.
std::string NamesOfNoEntity(const std::vector<ListedEntityName> &names)
{
    for (const ListedEntityName &listed : names)
        GetDebugStream() << "level stream: the entity-name list '" << listed.list << "' names "
                         << FormatGuidText(listed.guid) << " '" << listed.name << "', which is no entity of the stream"
                         << std::endl;
    return names.size() == 1 ? std::string("names an entity it does not hold (see above)")
                             : "names " + std::to_string(names.size()) + " entities it does not hold (see above)";
}

// The stream's lists give one entity two names: the entity takes the first line's, and the
// later line's name reaches nothing (the entity meant by it, when it is another, goes
// unnamed). Each such later line is named; the problem that refuses the level, or "".
std::string NamedTwiceProblem(const std::vector<ListedEntityName> &names)
{
    std::map<RwsGuid, const ListedEntityName *, RwsGuidLess> first;
    size_t twice = 0;
    for (const ListedEntityName &listed : names) {
        const auto [at, added] = first.emplace(listed.guid, &listed);
        if (added || at->second->name == listed.name)
            continue;
        GetDebugStream() << "level stream: the entity-name list '" << listed.list << "' names "
                         << FormatGuidText(listed.guid) << " '" << listed.name << "', which the list '"
                         << at->second->list << "' names '" << at->second->name << "' already" << std::endl;
        ++twice;
    }
    if (twice == 0)
        return "";
    return twice == 1 ? std::string("names an entity twice (see above)")
                      : "names " + std::to_string(twice) + " entities twice (see above)";
}

// The stream's lists give one name to two entities, and a script reads the name: the script
// reaches the entity whose line came last, and the other goes unreached (entities no script
// reaches by name, a level's pool of shots, may share one). Each such later line is named; the
// problem that refuses the level, or "".
std::string NameGivenTwiceProblem(const std::vector<ListedEntityName> &names)
{
    std::map<std::string, const ListedEntityName *> first;
    std::vector<std::pair<const ListedEntityName *, const ListedEntityName *>> shared;  // {first, later}
    for (const ListedEntityName &listed : names) {
        const auto [at, added] = first.emplace(listed.name, &listed);
        if (!added && at->second->guid != listed.guid)
            shared.emplace_back(at->second, &listed);
    }
    if (shared.empty())
        return "";
    // The scripts are looked into only for a stream that shares a name.
    const std::set<std::string> read = NamesTheScriptsRead();
    size_t twice = 0;
    for (const auto &[earlier, listed] : shared) {
        // The save data's name is GLOBAL's check, which says what the scripts lose by it.
        if (!read.count(listed->name) || listed->name == CSaveGameData::kScriptName)
            continue;
        GetDebugStream() << "level stream: the entity-name list '" << listed->list << "' gives "
                         << FormatGuidText(listed->guid) << " the name '" << listed->name << "', which the list '"
                         << earlier->list << "' gives " << FormatGuidText(earlier->guid)
                         << " already, and a script reads it" << std::endl;
        ++twice;
    }
    if (twice == 0)
        return "";
    return twice == 1 ? std::string("gives a name a script reads to two entities (see above)")
                      : "gives " + std::to_string(twice) + " names a script reads to two entities (see above)";
}

// The stream's lists give its entities names the game gives already: each line is named; the
// problem that refuses the level.
std::string NamesTakenProblem(const std::vector<ListedEntityName> &names)
{
    for (const ListedEntityName &listed : names)
        GetDebugStream() << "level stream: the entity-name list '" << listed.list << "' gives "
                         << FormatGuidText(listed.guid) << " the name '" << listed.name
                         << "', which the game gives already" << std::endl;
    return names.size() == 1 ? std::string("takes a name the game gives already (see above)")
                             : "takes " + std::to_string(names.size()) + " names the game gives already (see above)";
}

// The stream's entities refer to resources that are none of the level's or GLOBAL's (a GUID
// changed in the entity's packet): each reference is named; the problem that refuses the level.
std::string ReferencesOfNothingProblem(const std::vector<ResourceReferenceOfNothing> &references)
{
    for (const ResourceReferenceOfNothing &reference : references)
        GetDebugStream() << "level stream: the entity " << FormatGuidText(reference.entity)
                         << (reference.name.empty() ? "" : " '" + reference.name + "'") << " of class "
                         << reference.className << " refers to the resource " << FormatGuidText(reference.resource)
                         << ", which is no resource of the level or of GLOBAL" << std::endl;
    return references.size() == 1
               ? std::string("holds an entity that refers to a resource it does not hold (see above)")
               : "holds " + std::to_string(references.size()) +
                     " references of its entities to resources it does not hold (see above)";
}

// A level is named by its scene behaviour, and the game runs the level's own script and follows
// it by that name: a level the stream leaves without a name would play without either and never
// end. The problem that refuses the level, or "".
std::string LevelNameProblem()
{
    const CScene *const scene = CScene::GetExisting();
    if (scene && scene->GetName() && *scene->GetName())
        return "";
    bool made = false;
    EntityRegistry::ForEach([&](const RwsGuid &, RWS::CAttributeHandler *entity) {
        made = made || (!entity->IsPersistent() && std::strcmp(entity->GetClassName(), CSceneBehavior::TypeName()) == 0);
    });
    if (!scene && made)
        return "";
    return made ? std::string("gives the level no name (its entity of class ") + CSceneBehavior::TypeName() +
                      " names none)"
                : std::string("makes no scene behaviour (no entity of class ") + CSceneBehavior::TypeName() +
                      "), so the level has no name";
}

// A scripted object runs its main function under its name (its script object is the global of
// that name): one the stream made with a main function and no name (its name-list line dropped,
// or moved onto another entity) would run nothing but script errors. Each is named; the problem
// that refuses the level, or "".
std::string ScriptsWithoutANameProblem(const std::vector<RwsGuid> &made)
{
    size_t unnamed = 0;
    for (const RwsGuid &id : made) {
        const auto *const object = dynamic_cast<const CScriptedGameObject *>(EntityRegistry::FindById(id));
        if (!object || object->GetMainName().empty() || *object->GetInstanceName())
            continue;
        GetDebugStream() << "level stream: the entity " << FormatGuidText(id) << " of class " << object->GetClassName()
                         << " runs the script function '" << object->GetMainName()
                         << "', but no entity-name list names it, so its script has no object" << std::endl;
        ++unnamed;
    }
    if (unnamed == 0)
        return "";
    return unnamed == 1 ? std::string("holds a scripted entity without a name (see above)")
                        : "holds " + std::to_string(unnamed) + " scripted entities without a name (see above)";
}

// The level's screens the game's scripts show (its briefing, statistics, high-score table, and
// the box they stand on) are reached by their names alone: one that the lists name nothing is shown by no script, and what
// it was for (the level's table, and its scores saved) silently never happens, where a level
// that has no such screen at all goes without. Each is named; the problem that refuses the
// level, or "".
std::string ScreensNamedNothingProblem()
{
    size_t unnamed = 0;
    EntityRegistry::ForEach([&](const RwsGuid &guid, RWS::CAttributeHandler *handler) {
        if ((!dynamic_cast<const CFullTextOverlay *>(handler) && !dynamic_cast<const CScreenTextBox *>(handler)) ||
            *handler->GetInstanceName())
            return;
        GetDebugStream() << "level stream: the entity " << FormatGuidText(guid) << " (" << handler->GetClassName()
                         << ") has no name, by which alone the scripts show it" << std::endl;
        ++unnamed;
    });
    if (unnamed == 0)
        return "";
    return unnamed == 1 ? std::string("holds a screen no script can show (see above)")
                        : "holds " + std::to_string(unnamed) + " screens no script can show (see above)";
}

// The level's scripts read names that nothing gives: each is named; the problem that refuses the
// level, or "" for none.
std::string NamesNothingGivesProblem(const std::vector<LevelScriptName> &names)
{
    for (const LevelScriptName &name : names)
        GetDebugStream() << "level stream: the script '" << name.script << "' reads the name '" << name.name
                         << "', which nothing of the game or the level gives" << std::endl;
    if (names.empty())
        return "";
    return names.size() == 1
               ? std::string("holds a script that needs a name nothing gives (see above)")
               : "holds scripts that need " + std::to_string(names.size()) + " names nothing gives (see above)";
}

}  // namespace

std::string LevelStreamFile(const char *levelName)
{
    return OsResolvePath(MapFilePath(std::string("Streams\\") + (levelName ? levelName : "") + ".RWS").c_str());
}

LevelStreamRead ReadLevelStream(const char *levelName)
{
    CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    if (!dispatcher || !levelName)
        return LevelStreamRead::Missing;
    const std::string path = MapFilePath(std::string("Streams\\") + levelName + ".RWS");
    // Only a file that is not there at all is a level without a stream, which the scene manager
    // tells as such (or not at all, for a level nobody asked for): it is not opened. One that is
    // there and cannot be opened (no permission, not a file, a name too long) the open names.
    if (!RtFileSystemFileExists(path.c_str()))
        return LevelStreamRead::Missing;
    LoadProgressStream *const stream = LoadProgressStream::OpenFile(path.c_str());
    if (!stream)
        return LevelStreamRead::Unreadable;
    std::string problem;
    if (stream->BytesRemaining() == 0) {
        problem = "is empty";
    } else {
        stream->EnableProgress();
        const std::set<RwsGuid, RwsGuidLess> scriptsBefore = LoadedScriptIds();
        // The scripts save the game through the save data GLOBAL gave them: a level may not take
        // its name, or the game would play on and never save again.
        const bool saveDataReached = CSaveGameData::IsReachedByScripts();
        // Nor may it take a name the game gives already: the game's scripts would reach the
        // level's entity by it (or the entity go unreached), and not what they rely on.
        const NamesGiven given = NamesTheGameGives();
        StreamDispatch dispatch;
        const bool whole = dispatcher->ProcessStream(*stream, &dispatch);
        // A resource that did not load is named first: the chunks that needed it (an entity of
        // its kind) are refused after it.
        if (dispatch.resourcesNotLoaded == 1)
            problem = "holds a resource that did not load (see above)";
        else if (dispatch.resourcesNotLoaded > 1)
            problem = "holds " + std::to_string(dispatch.resourcesNotLoaded) + " resources that did not load (see above)";
        else if (!whole)
            problem = "was not read whole (see above)";
        else if (!dispatch.namesOfNoEntity.empty())
            problem = NamesOfNoEntity(dispatch.namesOfNoEntity);
        else if (!dispatch.referencesOfNothing.empty())
            problem = ReferencesOfNothingProblem(dispatch.referencesOfNothing);
        else if (std::string twice = NamedTwiceProblem(dispatch.namesListed); !twice.empty())
            problem = std::move(twice);
        else if (saveDataReached && !CSaveGameData::IsReachedByScripts())
            problem = std::string("gives the name '") + CSaveGameData::kScriptName +
                      "', by which the scripts save the game, to an entity of its own";
        else if (const std::vector<ListedEntityName> taken = NamesTakenFromTheGame(given, dispatch.namesListed);
                 !taken.empty())
            problem = NamesTakenProblem(taken);
        else if (std::string shared = NameGivenTwiceProblem(dispatch.namesListed); !shared.empty())
            problem = std::move(shared);
        else if (std::string unnamed = ScreensNamedNothingProblem(); !unnamed.empty())
            problem = std::move(unnamed);
        else {
            // GLOBAL names no level, and its scripts are the game's, which read what the levels give.
            const bool level = std::strcmp(levelName, kGlobalStreamName) != 0;
            if (level)
                problem = LevelNameProblem();
            if (level && problem.empty())
                problem = NamesNothingGivesProblem(NamesNothingGives(scriptsBefore));
            if (problem.empty())
                problem = ScriptsWithoutANameProblem(dispatch.entitiesMade);
        }
    }
    LoadProgressStream::Close(stream);
    if (!problem.empty()) {
        GetDebugStream() << "level stream: the file " << OsResolvePath(path.c_str()).c_str() << " " << problem
                         << ": the level " << levelName << " is not loaded" << std::endl;
        return LevelStreamRead::Unreadable;
    }
    if (CAudioSystem *const audio = CAudioSystem::GetExisting())
        audio->SetEnabled(true);
    return LevelStreamRead::Read;
}

bool LoadLevelStream(const char *levelName) { return ReadLevelStream(levelName) == LevelStreamRead::Read; }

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
