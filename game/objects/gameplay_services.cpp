/*
 * Keeps the program-wide service record, built on the first call.
 */
#include "game/objects/gameplay_services.h"

GameplayServices &GetGameplayServices()
{
    static GameplayServices services;
    return services;
}
