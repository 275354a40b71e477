// The names a level's own scripts reach the level by: a script reads the level's objects as
// globals that the objects publish under their instance names (which the level's entity-name
// list gives them). A name a level script reads that nothing gives (no entity publishes it, no
// script of the game or the level assigns it, the game does not define it) reaches nothing: the
// script finds nil there for the whole level, and whatever it was to do with that object (the
// level's goal, the player, the boss) never happens. Such a level is damaged data. The game's own
// scripts (GLOBAL's) read the names of every level's objects, some of which a level may not have
// (and some they read before any level, as they start): they are not held to this.
#pragma once

#include "framework/entities/attribute_packet.h"
#include "framework/levels/stream_handler.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// The globals the scene manager publishes as the game script starts: itself and the game's
// functions.
constexpr const char *kSceneManagerGlobal = "SceneManager";
constexpr const char *kGameFunctionsGlobal = "Global";

// A global name one of the level's scripts reads.
struct LevelScriptName {
    std::string script;
    std::string name;
};

// The ids of the script resources loaded now.
std::set<RwsGuid, RwsGuidLess> LoadedScriptIds();

// The names the scripts loaded since `before` (the level's) read and that nothing gives, as the
// game's script state holds its globals now (once the level's stream is read, its entities
// made and published): each name once, with the first script that reads it. Names any loaded
// script assigns count as given, whenever it assigns them. Empty without a game script state.
std::vector<LevelScriptName> NamesNothingGives(const std::set<RwsGuid, RwsGuidLess> &before);

// Every global name a loaded script (the game's or a level's) reads: the names by which the
// scripts reach an object of the game or the level. Empty without a game script state.
std::set<std::string> NamesTheScriptsRead();

// The names the game gives before a stream is read, each with what holds it (the object, as its
// most derived address; null for a name with no object behind it): the names its script state
// was made with (the script libraries, the game's functions), the globals its objects publish
// (the game-wide managers, the scene manager's two, the persistent streams' entities), the
// instance names of the entities that live on (a persistent stream's) and every name the
// loaded scripts (the game's own, at that time) assign as a global.
using NamesGiven = std::map<std::string, const void *>;
NamesGiven NamesTheGameGives();
// The lines of a stream's entity-name lists that give an entity a name the game gave before the
// stream (`before`) to something else: the scripts that reach the game's object, function or
// value by it would reach the level's entity, or the entity would go unreached. An object that
// keeps its name as the level's entity (a game-wide manager the level configures) takes none.
std::vector<ListedEntityName> NamesTakenFromTheGame(const NamesGiven &before,
                                                    const std::vector<ListedEntityName> &listed);
