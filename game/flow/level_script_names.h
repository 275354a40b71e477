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

#include <set>
#include <string>
#include <vector>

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
