/*
 * Registers a module without data or open and close callbacks.
 */
#include "engine/core/engine.h"
#include "engine/core/modules.h"

RwInt32 rwResourcesModuleRegister()
{
    return RwEngineRegisterPlugin(0, 0x40B, nullptr, nullptr);
}
