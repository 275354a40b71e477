/*
 * Registers engine module 0x412 with size zero and null callbacks.
 */
#include "engine/core/engine.h"
#include "engine/core/modules.h"

RwInt32 rwChunkGroupModuleRegister()
{
    return RwEngineRegisterPlugin(0, 0x412, nullptr, nullptr);
}
