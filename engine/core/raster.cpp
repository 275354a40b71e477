// The raster module (core module 0x407): raster records from a freelist, their plug-in
// registry and the raster context stack. Everything touching pixels goes to the driver.
#include "engine/core/raster.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/resources.h"

namespace {

constexpr RwUInt32 rasterModuleId = 0x407;
constexpr RwUInt32 rasterFreeListHint = 0x40407;
constexpr RwUInt32 rasterHint = 0x30407;
// Records hold pointers: on this 64-bit build they need 8-byte alignment, not 4.
constexpr RwInt32 recordAlignment = alignof(RwRaster) > 4 ? alignof(RwRaster) : 4;
constexpr RwInt32 errorNoRasterContext = 21;  // a clear with no raster pushed

// The module's data inside the engine record. top indexes the current entry of contextStack, and
// entry 0 is always dummyRaster, so there is something to go back to when the last pushed raster
// is popped.
struct RasterModule {
    RwRaster *contextStack[rwRASTERCONTEXTSTACKSIZE];
    RwInt32 top;
    RwRaster dummyRaster;
    RwFreeList *freeList;
};

// Set by the open; Module() does not check it, so functions that go through Module() need the
// module open.
RwInt32 moduleOffset = -1;
// These two are read only when the open creates the freelist; later changes do not touch a list
// that exists.
RwInt32 freeListBlockSize = 128;
RwInt32 freeListPreallocBlocks = 1;
// The open takes the freelist's entry size from sizeOfStruct, so plug-ins have to be registered by
// then for their data to have room behind the RwRaster fields.
RwPluginRegistry rasterRegistry = RwPluginRegistryInitializer(sizeof(RwRaster));

RasterModule *Module() { return rwEngineModuleData<RasterModule>(moduleOffset); }

}  // namespace

void *RwRasterModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    // Stored first because Module() on the next line computes its address from it.
    moduleOffset = offset;
    RasterModule *const module = Module();
    std::memset(module, 0, sizeof(RasterModule));
    module->dummyRaster.cFlags = rwRASTERDONTALLOCATE;
    module->contextStack[0] = &module->dummyRaster;
    module->top = 0;
    module->freeList =
        RwFreeListCreateAndPreallocateSpace(rasterRegistry.sizeOfStruct, freeListBlockSize, recordAlignment,
                                            freeListPreallocBlocks, nullptr, rasterFreeListHint);
    if (!module->freeList) {
        return nullptr;
    }
    return instance;
}

void *RwRasterModuleClose(void *instance, RwInt32, RwInt32)
{
    RasterModule *const module = Module();
    // The list is null when the open failed to create it, so closing after such a failure is
    // harmless.
    if (module->freeList) {
        RwFreeListDestroy(module->freeList);
        module->freeList = nullptr;
    }
    return instance;
}

RwInt32 rwRasterModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(RasterModule), rasterModuleId, RwRasterModuleOpen, RwRasterModuleClose);
}

void RwRasterSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    freeListBlockSize = blockSize;
    freeListPreallocBlocks = numBlocksToPrealloc;
}

// Takes a record from the freelist, lets the driver set up its side and runs the plug-in
// constructors last. When the driver refuses, no plug-in data exists yet and returning the record
// is the whole clean-up.
RwRaster *RwRasterCreate(RwInt32 width, RwInt32 height, RwInt32 depth, RwInt32 flags)
{
    auto *const raster = static_cast<RwRaster *>(RwEngineFreeListAlloc(Module()->freeList, rasterHint));
    if (!raster) {
        return nullptr;
    }
    // Clears the RwRaster fields only; plug-in data behind them is left to the constructors.
    std::memset(raster, 0, sizeof(RwRaster));
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    raster->parent = raster;
    // The device may shrink a texture to the sizes it takes; the picture keeps the size asked for.
    const RwInt32 type = flags & rwRASTERTYPEMASK;
    // Other types keep 0 here, which makes RwRasterGetImageWidth and RwRasterGetImageHeight fall
    // back to the raster's own size. For a texture asked for at 300 wide, the image width stays
    // 300 even if the driver changes width to 256.
    if (type == rwRASTERTYPENORMAL || type == rwRASTERTYPETEXTURE) {
        raster->imageWidth = width;
        raster->imageHeight = height;
    }
    if (!rwStandardFunctionCall(rwSTANDARDRASTERCREATE, raster, nullptr, flags)) {
        RwEngineFreeListFree(Module()->freeList, raster);
        return nullptr;
    }
    RwPluginRegistryInitObject(&rasterRegistry, raster);
    return raster;
}

// Undoes RwRasterCreate in reverse: plug-in destructors run while the driver's part still exists,
// and the record goes back last. The result is 1 whatever the driver answers.
RwBool RwRasterDestroy(RwRaster *raster)
{
    RwPluginRegistryDeInitObject(&rasterRegistry, raster);
    rwStandardFunctionCall(rwSTANDARDRASTERDESTROY, raster, nullptr, 0);
    RwEngineFreeListFree(Module()->freeList, raster);
    return 1;
}

// Makes subRaster a window of rect into raster, sharing its storage. The record must carry
// rwRASTERDONTALLOCATE, otherwise the call returns null and changes nothing.
RwRaster *RwRasterSubRaster(RwRaster *subRaster, RwRaster *raster, RwRect *rect)
{
    if (!(subRaster->cFlags & rwRASTERDONTALLOCATE)) {
        return nullptr;
    }
    subRaster->width = rect->w;
    subRaster->height = rect->h;
    // Drops any picture size from earlier use, so the window reports its own width and height.
    subRaster->imageWidth = 0;
    subRaster->imageHeight = 0;
    // Offsets add up through nested windows: a rect at (10, 5) in a raster that itself sits at
    // (100, 50) gives (110, 55). The sums have to fit 16 bits.
    subRaster->nOffsetX = static_cast<RwInt16>(raster->nOffsetX + rect->x);
    subRaster->nOffsetY = static_cast<RwInt16>(raster->nOffsetY + rect->y);
    if (!rwStandardFunctionCall(rwSTANDARDRASTERSUBRASTER, subRaster, raster, 0)) {
        return nullptr;
    }
    // Takes the parent's parent, not raster itself, so a window within a window still points at
    // the top-level raster.
    subRaster->parent = raster->parent;
    return subRaster;
}

RwRaster *RwRasterSetImageSize(RwRaster *raster, RwInt32 width, RwInt32 height)
{
    // A negative size is stored as 0, which means that the raster's own size counts.
    raster->imageWidth = width > 0 ? width : 0;
    raster->imageHeight = height > 0 ? height : 0;
    return raster;
}

void RwRasterGetOffset(const RwRaster *raster, RwInt16 *xOffset, RwInt16 *yOffset)
{
    *xOffset = raster->nOffsetX;
    *yOffset = raster->nOffsetY;
}

RwUInt8 *RwRasterLock(RwRaster *raster, RwUInt8 level, RwInt32 lockMode)
{
    RwUInt8 *pixels = nullptr;
    // The driver gets level and mode packed in one argument, the level above the low byte: level 2
    // with rwRASTERLOCKWRITE becomes 0x201. Mode bits above the low byte are cut off so they
    // cannot alter the level.
    const RwInt32 flags = (RwInt32(level) << 8) | (lockMode & 0xFF);
    return rwStandardFunctionCall(rwSTANDARDRASTERLOCK, &pixels, raster, flags) ? pixels : nullptr;
}

RwRaster *RwRasterUnlock(RwRaster *raster)
{
    rwStandardFunctionCall(rwSTANDARDRASTERUNLOCK, raster, nullptr, 0);
    return raster;
}

RwUInt8 *RwRasterLockPalette(RwRaster *raster, RwInt32 lockMode)
{
    RwUInt8 *palette = nullptr;
    return rwStandardFunctionCall(rwSTANDARDRASTERLOCKPALETTE, &palette, raster, lockMode) ? palette : nullptr;
}

RwRaster *RwRasterUnlockPalette(RwRaster *raster)
{
    rwStandardFunctionCall(rwSTANDARDRASTERUNLOCKPALETTE, raster, nullptr, 0);
    // Clears just the two palette lock bits; pixel lock bits in the same byte survive, so a pixel
    // lock may outlast a palette lock.
    raster->privateFlags &= static_cast<RwUInt8>(~rwRASTERPALETTELOCKED & ~rwRASTERPALETTELOCKEDWRITE);
    return raster;
}

// Rasters without the mipmap format bit have one level and need no driver call; -1 means the
// driver could not tell.
RwInt32 RwRasterGetNumLevels(RwRaster *raster)
{
    if (!(RwRasterGetFormat(raster) & rwRASTERFORMATMIPMAP)) {
        return 1;
    }
    RwInt32 levels = 0;
    return rwStandardFunctionCall(rwSTANDARDRASTERGETMIPLEVELS, &levels, raster, 0) ? levels : -1;
}

// The stack has ten entries; a push beyond them or a pop of the dummy raster would write or
// read outside it, so both are refused with an error.
RwRaster *RwRasterPushContext(RwRaster *raster)
{
    RasterModule *const module = Module();
    // top is the index of the last used entry, so 9 means full: the dummy raster and nine pushed
    // ones.
    if (module->top >= rwRASTERCONTEXTSTACKSIZE - 1) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, "raster context stack full"));
        return nullptr;
    }
    // The driver is asked before the stack changes, so a refused push leaves the current context
    // as it was.
    if (!rwStandardFunctionCall(rwSTANDARDSETRASTERCONTEXT, raster, nullptr, 0)) {
        return nullptr;
    }
    module->contextStack[++module->top] = raster;
    return raster;
}

RwRaster *RwRasterPopContext()
{
    RasterModule *const module = Module();
    if (module->top < 1) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, "raster context stack empty"));
        return nullptr;
    }
    // The entry comes off before the driver is told to return to the one below, which may be the
    // dummy raster. A null from a driver refusal therefore still means that one entry has been
    // popped.
    RwRaster *const popped = module->contextStack[module->top--];
    if (!rwStandardFunctionCall(rwSTANDARDSETRASTERCONTEXT, module->contextStack[module->top], nullptr, 0)) {
        return nullptr;
    }
    return popped;
}

// With nothing pushed this gives the dummy raster, not null.
RwRaster *RwRasterGetCurrentContext()
{
    RasterModule *const module = Module();
    return module->contextStack[module->top];
}

RwBool RwRasterClear(RwInt32 pixelValue)
{
    // Only the dummy raster is on the stack when top is 0, and it has no pixels to clear.
    if (Module()->top < 1) {
        rwErrorPost(RwErrorMakeCode(errorNoRasterContext));
        return 0;
    }
    rwStandardFunctionCall(rwSTANDARDRASTERCLEAR, nullptr, nullptr, pixelValue);
    return 1;
}

// Looks at neither the context stack nor the driver's answer, so a result of 1 does not show that
// anything was cleared.
RwBool RwRasterClearRect(RwRect *rect, RwInt32 pixelValue)
{
    rwStandardFunctionCall(rwSTANDARDRASTERCLEARRECT, rect, nullptr, pixelValue);
    return 1;
}

// A draw the driver refuses (it has posted why) gives null: the caller must not take the
// raster for drawn.
RwRaster *RwRasterRender(RwRaster *raster, RwInt32 x, RwInt32 y)
{
    // Only the position counts here; the zero width and height fill out the rectangle the driver
    // call takes.
    RwRect rect = {x, y, 0, 0};
    return rwStandardFunctionCall(rwSTANDARDRASTERRENDER, raster, &rect, 0) ? raster : nullptr;
}

RwRaster *RwRasterRenderFast(RwRaster *raster, RwInt32 x, RwInt32 y)
{
    RwRect rect = {x, y, 0, 0};
    return rwStandardFunctionCall(rwSTANDARDRASTERRENDERFAST, raster, &rect, 0) ? raster : nullptr;
}

RwRaster *RwRasterRenderScaled(RwRaster *raster, RwRect *rect)
{
    return rwStandardFunctionCall(rwSTANDARDRASTERRENDERSCALED, raster, rect, 0) ? raster : nullptr;
}

RwRaster *RwRasterShowRaster(RwRaster *raster, void *dev, RwUInt32 flags)
{
    // Ends the resource module's frame before the driver shows the raster, and so also when the
    // driver then refuses.
    RwResourcesEndFrame();
    const RwInt32 showFlags = static_cast<RwInt32>(flags);
    return rwStandardFunctionCall(rwSTANDARDRASTERSHOWRASTER, raster, dev, showFlags) ? raster : nullptr;
}

RwInt32 RwRasterRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&rasterRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwRasterGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&rasterRegistry, pluginID);
}

RwBool RwRasterValidatePlugins() { return 1; }
