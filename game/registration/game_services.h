// The services the lower layers ask of the game and of their own pieces that come and go: one
// record per layer (host, framework, platform, physics, audio, render, ui, gameplay). The game's
// start-up installs what it answers once (InstallGameServices, as its classes link); the pieces
// that come and go (the player, the scene and its manager, the localisation, the occlusion system,
// the engine's start, the input backend) fill their members while they are there. Listing the
// records by name lets a test prove that a started game leaves no member empty.
#pragma once

#include <string>
#include <vector>

void InstallGameServices();
// True when what InstallGameServices installs is there.
bool AreGameServicesInstalled();

// Every member of every layer's record, named "layer.member".
struct GameServiceMember {
    std::string name;
    bool set;
    bool optional;
};
std::vector<GameServiceMember> ListGameServices();
// The members the game relies on that are empty now.
std::vector<std::string> MissingGameServices();
// The members that may stay empty: each says why where it is declared.
std::vector<std::string> OptionalGameServices();
