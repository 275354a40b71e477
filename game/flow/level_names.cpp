#include "game/flow/level_names.h"

std::string LevelToEnter(const std::string &requested)
{
    if (requested == "LOADED" || requested == "CHEATED")
        return "MAPMENU";
    return requested;
}

bool TakesMinimumLoadingTime(const std::string &name)
{
    return name != "STARTUPL" && name != "VIDEOLEV" && name != kGlobalStreamName;
}
