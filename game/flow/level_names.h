// The level names the game flow knows by heart: the persistent stream, the level entered when no
// other was asked for, the names that stand for another level, and the levels that load without
// the loading screen's least time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The persistent stream loaded once at start-up, before the game script.
constexpr const char *kGlobalStreamName = "GLOBAL";
// The first level when neither the command line nor the game script named one.
constexpr const char *kDefaultFirstLevel = "TESTLEVE";

// Level names are at most this long; a longer name is refused.
constexpr size_t kMaxLevelName = 127;
// The least time entering a level takes, so that the loading screen is seen.
constexpr uint32_t kMinimumLoadingMs = 4000;

// The level entered for a requested name: a saved or cheated game ("LOADED", "CHEATED") goes to
// the map menu ("MAPMENU"); any other name is itself.
std::string LevelToEnter(const std::string &requested);
// Whether entering the level takes at least kMinimumLoadingMs: the start-up and video levels
// ("STARTUPL", "VIDEOLEV") and "GLOBAL" show no loading screen and take what they take.
bool TakesMinimumLoadingTime(const std::string &name);
