#include "game/flow/level_script_names.h"

#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/resource_registry.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/script_manager.h"
#include "script/auxlib.h"
#include "script/script.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *kScriptType = "SCRIPT";

struct LoadedScript {
    std::string name;
    const char *text;
    uint32_t size;
    bool level;
};

struct Visit {
    const LoadedScript *script;
    std::set<std::string> *assigned;
    std::vector<LevelScriptName> *read;
};

void VisitName(void *data, const char *name, int assigned)
{
    Visit &visit = *static_cast<Visit *>(data);
    if (assigned)
        visit.assigned->insert(name);
    else if (visit.script->level)
        visit.read->push_back(LevelScriptName{visit.script->name, name});
}

bool HoldsGlobal(scr_State *L, const std::string &name)
{
    scr_pushlstring(L, name.data(), name.size());
    scr_rawget(L, SCR_GLOBALSINDEX);
    const bool held = !scr_isnil(L, -1);
    scr_pop(L, 1);
    return held;
}

}  // namespace

std::set<RwsGuid, RwsGuidLess> LoadedScriptIds()
{
    std::set<RwsGuid, RwsGuidLess> ids;
    ResourceRegistry::ForEach([&](const char *, const char *type, void *, uint32_t, const RwsGuid &guid) {
        if (std::strcmp(type, kScriptType) == 0)
            ids.insert(guid);
    });
    return ids;
}

namespace {

// Every name a loaded script, or the game's own script code, assigns as a global; the global
// names the level's scripts (those loaded since `before`) read go to `read`.
std::set<std::string> ScanScripts(scr_State *L, const std::set<RwsGuid, RwsGuidLess> &before,
                                  std::vector<LevelScriptName> &read)
{
    std::vector<LoadedScript> scripts;
    ResourceRegistry::ForEach(
        [&](const char *name, const char *type, void *object, uint32_t extra, const RwsGuid &guid) {
            if (object && std::strcmp(type, kScriptType) == 0)
                scripts.push_back(
                    LoadedScript{name, static_cast<const char *>(object), extra, before.count(guid) == 0});
        });
    // In the order they were loaded (the registry lists the newest first).
    std::reverse(scripts.begin(), scripts.end());
    // The game's own script code, which every level's scripts run under (it sets `this` for a
    // scripted object's script).
    scripts.push_back(LoadedScript{"inside cpp-source", kScriptPrelude, uint32_t(std::strlen(kScriptPrelude)), false});
    std::set<std::string> assigned;
    // Compiled as the game compiles them (every loaded script compiles, or it did not load); the
    // chunks are not run.
    const int top = scr_gettop(L);
    for (const LoadedScript &script : scripts) {
        if (scrL_loadbuffer(L, script.text, script.size, script.name.c_str()) == 0) {
            Visit visit{&script, &assigned, &read};
            ScriptVisitGlobalNames(L, -1, VisitName, &visit);
        }
        scr_settop(L, top);
    }
    return assigned;
}

}  // namespace

std::vector<LevelScriptName> NamesNothingGives(const std::set<RwsGuid, RwsGuidLess> &before)
{
    scr_State *const L = CGamePlayManager::GetScriptState();
    if (!L)
        return {};
    std::vector<LevelScriptName> read;
    const std::set<std::string> assigned = ScanScripts(L, before, read);
    std::vector<LevelScriptName> nothing;
    std::set<std::string> told;
    for (const LevelScriptName &name : read) {
        if (assigned.count(name.name) || told.count(name.name) || HoldsGlobal(L, name.name))
            continue;
        told.insert(name.name);
        nothing.push_back(name);
    }
    return nothing;
}

std::set<std::string> NamesTheScriptsRead()
{
    scr_State *const L = CGamePlayManager::GetScriptState();
    if (!L)
        return {};
    // With no script counted as loaded before, every loaded script is looked into as a level's.
    std::vector<LevelScriptName> read;
    ScanScripts(L, {}, read);
    std::set<std::string> names;
    for (const LevelScriptName &name : read)
        names.insert(name.name);
    return names;
}

NamesGiven NamesTheGameGives()
{
    NamesGiven names;
    const CGamePlayManager *const manager = CGamePlayManager::GetExisting();
    if (manager)
        for (const std::string &name : manager->GetNamesOfTheMadeState())
            names.emplace(name, nullptr);
    if (scr_State *const L = CGamePlayManager::GetScriptState()) {
        // Every script loaded now counts as the game's.
        std::vector<LevelScriptName> read;
        for (const std::string &name : ScanScripts(L, LoadedScriptIds(), read))
            names.emplace(name, nullptr);
    }
    // The scene manager's publish once the game script starts: a persistent stream read before
    // takes them as much as a level does.
    names.emplace(kSceneManagerGlobal, nullptr);
    names.emplace(kGameFunctionsGlobal, nullptr);
    if (const CScriptBinder *const binder = CScriptBinder::GetExisting()) {
        for (const std::string &name : binder->GetRememberedGlobalNames()) {
            const IObject *const object = binder->FindRememberedGlobal(name.c_str());
            names[name] = object ? dynamic_cast<const void *>(object) : nullptr;
        }
    }
    EntityRegistry::ForEach([&](const RwsGuid &, RWS::CAttributeHandler *handler) {
        const char *const name = handler ? handler->GetInstanceName() : nullptr;
        if (name && *name)
            names.emplace(name, dynamic_cast<const void *>(handler));
    });
    return names;
}

std::vector<ListedEntityName> NamesTakenFromTheGame(const NamesGiven &before,
                                                    const std::vector<ListedEntityName> &listed)
{
    std::vector<ListedEntityName> taken;
    for (const ListedEntityName &line : listed) {
        const auto given = before.find(line.name);
        if (given == before.end())
            continue;
        const RWS::CAttributeHandler *const entity = EntityRegistry::FindById(line.guid);
        if (!given->second || !entity || dynamic_cast<const void *>(entity) != given->second)
            taken.push_back(line);
    }
    return taken;
}
