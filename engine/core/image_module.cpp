// The image module (core module 0x406): image and format-record freelists, the image path,
// the scratch buffer for composed file names, the format list and the gamma tables.
#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/image_internal.h"
#include "engine/core/memory.h"
#include "engine/core/modules.h"

namespace {

// Keeps the image module's single RwImageModule record, which sits in the engine record at the
// offset ModuleOpen receives; the gamma functions and accessors reach it through rwImageModule(),
// so they need an open engine. Freelist settings and the plug-in registry are file statics
// instead, because they are set before that record exists. ModuleOpen turns them into freelists,
// allocates the path and scratch buffers and fills the gamma tables. ModuleClose releases all of
// this, along with the formats registered in between.
constexpr RwUInt32 imageFreeListHint = 0x40018;
constexpr RwUInt32 formatFreeListHint = 0x40406;
constexpr RwUInt32 pathHint = 0x1040406;
constexpr RwUInt32 scratchHint = 0x1040018;
constexpr RwInt32 initialBufferSize = 256;

RwInt32 moduleOffset = -1;
RwInt32 imageBlockSize = 128;
RwInt32 imagePreallocBlocks = 1;
RwInt32 formatBlockSize = 3;
RwInt32 formatPreallocBlocks = 1;
RwPluginRegistry imageRegistry = RwPluginRegistryInitializer(sizeof(RwImage));

// A table entry is a byte: values out of range (from a gamma of zero or below, or not a
// number) are capped rather than converted.
RwUInt8 GammaByte(RwReal value)
{
    // Written as a negated test so that a value that is not a number, for which the comparison is
    // false, also ends up as 0.
    if (!(value >= 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<RwUInt8>(static_cast<RwInt32>(value));
}

void *ModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    // Must be set first: rwImageModule() on the next line finds the record by this offset.
    moduleOffset = offset;
    RwImageModule *const module = rwImageModule();
    std::memset(module, 0, sizeof(RwImageModule));

    // Entries take the registry's size at this moment, RwImage plus plug-in data, so a plug-in
    // added later would have no room in them.
    module->imageFreeList = RwFreeListCreateAndPreallocateSpace(imageRegistry.sizeOfStruct, imageBlockSize, 8,
                                                                imagePreallocBlocks, nullptr, imageFreeListHint);
    if (!module->imageFreeList) {
        return nullptr;
    }
    module->formatFreeList = RwFreeListCreateAndPreallocateSpace(sizeof(RwImageFormat), formatBlockSize, 8,
                                                                 formatPreallocBlocks, nullptr, formatFreeListHint);
    if (!module->formatFreeList) {
        RwFreeListDestroy(module->imageFreeList);
        return nullptr;
    }
    module->imagePath = static_cast<RwChar *>(RwMalloc(initialBufferSize, pathHint));
    module->scratchMem = static_cast<RwChar *>(RwMalloc(initialBufferSize, scratchHint));
    if (!module->imagePath || !module->scratchMem) {
        RwFree(module->scratchMem);
        RwFree(module->imagePath);
        RwFreeListDestroy(module->formatFreeList);
        RwFreeListDestroy(module->imageFreeList);
        rwImagePostError(RwErrorMakeCode(rwERRORNOMEMORY, initialBufferSize));
        return nullptr;
    }
    module->imagePath[0] = '\0';
    module->imagePathSize = initialBufferSize;
    module->scratchMem[0] = '\0';
    module->scratchMemSize = initialBufferSize;
    module->imageFormats = nullptr;
    // A gamma of 1 makes both tables the identity, as v / 255 * 255 + 0.5 truncates back to v.
    RwImageSetGamma(1.0f);
    return instance;
}

void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    RwImageModule *const module = rwImageModule();
    RwFree(module->scratchMem);
    module->scratchMem = nullptr;
    RwFree(module->imagePath);
    module->imagePath = nullptr;
    // Records go back to their freelist before it is destroyed, and nextFormat is read before its
    // record is given up. Formats must be registered again after the next open.
    for (RwImageFormat *format = module->imageFormats; format;) {
        RwImageFormat *const next = format->nextFormat;
        RwEngineFreeListFree(module->formatFreeList, format);
        format = next;
    }
    module->imageFormats = nullptr;
    RwFreeListDestroy(module->formatFreeList);
    module->formatFreeList = nullptr;
    RwFreeListDestroy(module->imageFreeList);
    module->imageFreeList = nullptr;
    return instance;
}

}  // namespace

RwInt32 rwImageModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(RwImageModule), rwIMAGEMODULEID, ModuleOpen, ModuleClose);
}

RwImageModule *rwImageModule() { return rwEngineModuleData<RwImageModule>(moduleOffset); }

const RwPluginRegistry *rwImageRegistry() { return &imageRegistry; }

void rwImagePostError(RwInt32 code) { rwErrorPost(code); }

void rwImageBuildGammaTables(RwReal gamma) { RwImageSetGamma(gamma); }

RwBool RwImageSetGamma(RwReal gammaValue)
{
    RwImageModule *const module = rwImageModule();
    // Entry 0 is fixed rather than computed: with a negative exponent pow(0, ...) is infinite,
    // which GammaByte would cap to 255.
    module->gammaTable[0] = 0;
    module->invGammaTable[0] = 0;
    const RwReal exponent = 1.0f / gammaValue;
    // gammaTable raises v / 255 to 1 / gamma and invGammaTable raises it to gamma; adding 0.5
    // makes GammaByte's truncation round. With gamma 2, v = 64 gives 128.25, stored as 128, and
    // 16.56, stored as 16. Rounding loses detail: v = 1 becomes 0 in the inverse table, and
    // gammaTable cannot bring it back.
    for (RwInt32 v = 1; v < 256; ++v) {
        const RwReal a = static_cast<RwReal>(v) * (1.0f / 255.0f);
        const RwReal corrected = 255.0f * std::pow(a, exponent) + 0.5f;
        const RwReal inverse = 255.0f * std::pow(a, gammaValue) + 0.5f;
        module->gammaTable[v] = GammaByte(corrected);
        module->invGammaTable[v] = GammaByte(inverse);
    }
    module->gammaValue = gammaValue;
    return 1;
}

RwReal RwImageGetGamma() { return rwImageModule()->gammaValue; }

const RwUInt8 *rwImageGetGammaTable() { return rwImageModule()->gammaTable; }

const RwUInt8 *rwImageGetInverseGammaTable() { return rwImageModule()->invGammaTable; }

RwInt32 RwImageRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&imageRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwImageGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&imageRegistry, pluginID); }

RwBool RwImageValidatePlugins() { return 1; }

// Only stores the values; ModuleOpen reads them when it creates the freelist, so a call while the
// engine is open has no effect until the next open.
void RwImageSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    imageBlockSize = blockSize;
    imagePreallocBlocks = numBlocksToPrealloc;
}

void RwImageFormatSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    formatBlockSize = blockSize;
    formatPreallocBlocks = numBlocksToPrealloc;
}
