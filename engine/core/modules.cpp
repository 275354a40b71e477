#include "engine/core/modules.h"

namespace {

typedef RwInt32 (*ModuleRegisterFunction)();

// The order of this table is the order of the module data in the engine record and the
// order in which the modules open.
const ModuleRegisterFunction coreModules[] = {
    rwErrorModuleRegister,          rwVectorModuleRegister,  rwColourModuleRegister,    rwMatrixModuleRegister,
    rwFrameModuleRegister,          rwStreamModuleRegister,  rwCameraModuleRegister,    rwImageModuleRegister,
    rwRasterModuleRegister,         rwTextureModuleRegister, rwPipelineModuleRegister,  rwChunkGroupModuleRegister,
    rwPipelineAttachModuleRegister, rwIm3DModuleRegister,    rwResourcesModuleRegister,
};

}  // namespace

RwPlaceholderModuleCounts rwPlaceholderModuleCounts = {};

bool rwCoreModulesRegister()
{
    bool allRegistered = true;
    for (const ModuleRegisterFunction registerModule : coreModules) {
        if (registerModule() < 0) {
            allRegistered = false;
        }
    }
    return allRegistered;
}
