// Frame module: registered with no data yet; open and close only count themselves.
#include "engine/core/engine.h"
#include "engine/core/modules.h"

namespace {

void *ModuleOpen(void *instance, RwInt32, RwInt32)
{
    ++rwPlaceholderModuleCounts.frames;
    return instance;
}

void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    --rwPlaceholderModuleCounts.frames;
    return instance;
}

} // namespace

RwInt32 rwFrameModuleRegister()
{
    return RwEngineRegisterPlugin(0, 0x403, ModuleOpen, ModuleClose);
}
