// Pipeline module: registered with no data yet; open and close only count themselves.
#include "engine/core/engine.h"
#include "engine/core/modules.h"

namespace {

void *ModuleOpen(void *instance, RwInt32, RwInt32)
{
    ++rwPlaceholderModuleCounts.pipelines;
    return instance;
}

void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    --rwPlaceholderModuleCounts.pipelines;
    return instance;
}

}  // namespace

RwInt32 rwPipelineModuleRegister() { return RwEngineRegisterPlugin(0, 0x409, ModuleOpen, ModuleClose); }
