// Colour module: it has no data; its open and close only count themselves.
#include "engine/core/engine.h"
#include "engine/core/modules.h"

namespace {

void *ColourOpen(void *instance, RwInt32, RwInt32)
{
    ++rwPlaceholderModuleCounts.colours;
    return instance;
}

void *ColourClose(void *instance, RwInt32, RwInt32)
{
    --rwPlaceholderModuleCounts.colours;
    return instance;
}

}  // namespace

RwInt32 rwColourModuleRegister() { return RwEngineRegisterPlugin(0, 0x40D, ColourOpen, ColourClose); }
