// The services the lower layers ask of the game, filled in one place: the game's start-up
// installs every one of them (InstallGameServices) before the first level.
#pragma once

void InstallGameServices();
// True when every service interface of the lower layers is installed.
bool AreGameServicesInstalled();
