// The core modules of the engine record, registered by RwEngineInit in this order (which
// is the order they open at RwEngineStart; they close in reverse at RwEngineStop).
//
// Each module's registration lives in the module's own source file and returns its
// offset in the engine record, or -1. A module whose work is still to come registers
// with no data and an open and close that only count themselves (its *_module.cpp file):
// replace that file with the module's real source, keeping the registration function.
#pragma once

#include "engine/core/types.h"

RwInt32 rwErrorModuleRegister();           //  1 errors, 0x40F
RwInt32 rwVectorModuleRegister();          //  2 vectors, 0x401
RwInt32 rwColourModuleRegister();          //  3 colours, 0x40D
RwInt32 rwMatrixModuleRegister();          //  4 matrices, 0x402
RwInt32 rwFrameModuleRegister();           //  5 frames, 0x403
RwInt32 rwStreamModuleRegister();          //  6 streams, 0x404
RwInt32 rwCameraModuleRegister();          //  7 cameras, 0x405
RwInt32 rwImageModuleRegister();           //  8 images, 0x406
RwInt32 rwRasterModuleRegister();          //  9 rasters, 0x407
RwInt32 rwTextureModuleRegister();         // 10 textures, 0x408
RwInt32 rwPipelineModuleRegister();        // 11 pipelines, 0x409
RwInt32 rwChunkGroupModuleRegister();      // 12 chunk groups, 0x412
RwInt32 rwPipelineAttachModuleRegister();  // 13 pipeline attach step (registers nothing)
RwInt32 rwIm3DModuleRegister();            // 14 immediate-mode 3-D, 0x40A
RwInt32 rwResourcesModuleRegister();       // 15 resources, 0x40B

// Registers every core module, each even after a failure; false if any failed.
bool rwCoreModulesRegister();

// Built at RwEngineStart from the device's gamma value (images module).
void rwImageBuildGammaTables(RwReal gamma);

// Open counts of the modules that have no data yet, for tests of the life cycle.
struct RwPlaceholderModuleCounts {
    RwInt32 colours;
};
extern RwPlaceholderModuleCounts rwPlaceholderModuleCounts;
