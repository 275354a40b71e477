// Immediate-mode 3-D module: registered with no data yet; open and close only count themselves.
#include "engine/core/engine.h"
#include "engine/core/modules.h"

namespace {

void *ModuleOpen(void *instance, RwInt32, RwInt32)
{
    ++rwPlaceholderModuleCounts.im3D;
    return instance;
}

void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    --rwPlaceholderModuleCounts.im3D;
    return instance;
}

}  // namespace

RwInt32 rwIm3DModuleRegister() { return RwEngineRegisterPlugin(0, 0x40A, ModuleOpen, ModuleClose); }
