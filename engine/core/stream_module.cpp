/*
 * Registers core module 0x404 with no engine data and null callbacks.
 */
#include "engine/core/engine.h"
#include "engine/core/modules.h"

RwInt32 rwStreamModuleRegister()
{
    return RwEngineRegisterPlugin(0, 0x404, nullptr, nullptr);
}
