// The clump module (engine plug-in 0x504): clumps and atomics from its two freelists, clump
// membership of atomics, lights and cameras, walks, rendering and cloning.
#include "engine/world/clump.h"

#include <cstddef>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/framelist.h"
#include "engine/core/freelist.h"
#include "engine/core/plugin_offsets.h"
#include "engine/world/geometry.h"
#include "engine/world/world_error.h"

namespace {

// Creates clumps from a freelist and keeps the lists that tie atomics, lights and cameras to them.
// An atomic carries its list link in its own struct, while lights and cameras get theirs as
// plug-in data found through a registered offset, so the extensions must be registered before
// either is added to a clump. The two freelists live in the engine's module data and exist between
// ModuleOpen and ModuleClose. A clump owns its members and its frame hierarchy: destroying it
// destroys them too, and cloning rebuilds atomics and frames but adds no lights or cameras to the
// copy.
constexpr RwUInt32 clumpHint = 0x30010;
constexpr RwUInt32 clumpFreeListHint = 0x40010;
constexpr RwUInt32 atomicFreeListHint = 0x40014;
// At least 4-byte alignment, more if the struct asks for it: an alignof of 8 gives 8, an alignof
// of 2 would give 4.
constexpr RwInt32 atomicAlignment = alignof(RpAtomic) > 4 ? alignof(RpAtomic) : 4;
constexpr RwInt32 clumpAlignment = alignof(RpClump) > 4 ? alignof(RpClump) : 4;

// Lives in the engine's memory at moduleOffset. Both pointers are set together on a successful
// open and are null after a failed open or a close.
struct ClumpModule {
    RwFreeList *atomicFreeList;
    RwFreeList *clumpFreeList;
};

// The extension of lights and cameras: their clump and their link in its list.
struct ClumpLink {
    RpClump *clump;
    RwLLLink inClumpLink;
};

// Negative means the module has no data block, which rpAtomicFreeList and RpClumpCreate test
// before they call Module().
RwInt32 moduleOffset = -1;
RwFreeList atomicFreeListSpace;
RwFreeList clumpFreeListSpace;
RwInt32 atomicEntriesPerBlock = 128;
RwInt32 atomicBlocksToPreallocate = 1;
RwInt32 clumpEntriesPerBlock = 128;
RwInt32 clumpBlocksToPreallocate = 1;
// Byte offsets of the ClumpLink inside a light and inside a camera. They are separate because the
// two object types have separate plug-in registries.
RwInt32 lightLinkOffset = -1;
RwInt32 cameraLinkOffset = -1;
RwPluginRegistry clumpRegistry = RwPluginRegistryInitializer(sizeof(RpClump));

ClumpModule *Module() { return rwEngineModuleData<ClumpModule>(moduleOffset); }

ClumpLink *LinkOf(const void *object, RwInt32 offset)
{
    return reinterpret_cast<ClumpLink *>(reinterpret_cast<RwUInt8 *>(const_cast<void *>(object)) + offset);
}

// The inverse of LinkOf, starting from the list link instead of the object. With an offset of 100
// and a 4-byte clump pointer, the link sits at object + 104, so 4 and then 100 are subtracted. The
// offset must be the one for T, or the result points into the wrong place.
template <typename T>
T *ObjectOfLink(RwLLLink *link, RwInt32 offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<RwUInt8 *>(link) - offsetof(ClumpLink, inClumpLink) - offset);
}

void DestroyClumpEntry(void *entry, void *) { RpClumpDestroy(static_cast<RpClump *>(entry)); }
void DestroyAtomicEntry(void *entry, void *) { RpAtomicDestroy(static_cast<RpAtomic *>(entry)); }

void *ModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    moduleOffset = offset;
    rwPluginOffsetClearOnClose(&moduleOffset);
    ClumpModule *const module = Module();
    // Entry sizes come from the registries at this moment, so they include the plug-in data
    // registered so far. A plug-in added later would have no room in these entries.
    module->atomicFreeList =
        RwFreeListCreateAndPreallocateSpace(rpAtomicRegistry()->sizeOfStruct, atomicEntriesPerBlock, atomicAlignment,
                                            atomicBlocksToPreallocate, &atomicFreeListSpace, atomicFreeListHint);
    module->clumpFreeList =
        RwFreeListCreateAndPreallocateSpace(clumpRegistry.sizeOfStruct, clumpEntriesPerBlock, clumpAlignment,
                                            clumpBlocksToPreallocate, &clumpFreeListSpace, clumpFreeListHint);
    // One list may have been made while the other failed, so whichever exists is destroyed before
    // the open is refused with null.
    if (!module->atomicFreeList || !module->clumpFreeList) {
        if (module->atomicFreeList) {
            RwFreeListDestroy(module->atomicFreeList);
        }
        if (module->clumpFreeList) {
            RwFreeListDestroy(module->clumpFreeList);
        }
        module->atomicFreeList = module->clumpFreeList = nullptr;
        return nullptr;
    }
    return instance;
}

void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    ClumpModule *const module = Module();
    if (module->clumpFreeList) {
        // Destroying the leftover clumps also destroys the atomics they hold, so the second walk
        // meets just the atomics that were in no clump. Both freelists must outlive both walks,
        // because destroying an object returns its entry.
        RwFreeListForAllUsed(module->clumpFreeList, DestroyClumpEntry, nullptr);
    }
    if (module->atomicFreeList) {
        RwFreeListForAllUsed(module->atomicFreeList, DestroyAtomicEntry, nullptr);
    }
    if (module->clumpFreeList) {
        RwFreeListDestroy(module->clumpFreeList);
    }
    if (module->atomicFreeList) {
        RwFreeListDestroy(module->atomicFreeList);
    }
    module->atomicFreeList = module->clumpFreeList = nullptr;
    return instance;
}

// Runs for each new light or camera, so the getters and the remove functions can rely on a null
// clump and an unattached link before the object is first added.
void *LinkConstruct(void *object, RwInt32 offset, RwInt32)
{
    ClumpLink *const link = LinkOf(object, offset);
    link->clump = nullptr;
    rwLLLinkInitialize(&link->inClumpLink);
    return object;
}

// A light or camera destroyed while still in a clump leaves the clump's list (the light module
// closes before the clump module and destroys the lights left over).
void *LinkDestruct(void *object, RwInt32 offset, RwInt32)
{
    ClumpLink *const link = LinkOf(object, offset);
    if (link->clump && rwLLLinkAttached(&link->inClumpLink)) {
        rwLLLinkRemove(&link->inClumpLink);
    }
    link->clump = nullptr;
    return object;
}

RpClump *DefaultCallBack(RpClump *clump, void *) { return clump; }

template <typename T, typename Callback>
void ForAll(RwLinkList *list, RwInt32 offset, Callback callback, void *data)
{
    RwLLLink *const end = rwLinkListGetTerminator(list);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != end;) {
        // The next link is read before the callback runs, so the callback may remove or destroy
        // the object it is given. It must not remove the following one, whose link is already held
        // here. A null return ends the walk.
        RwLLLink *const next = link->next;
        if (!callback(ObjectOfLink<T>(link, offset), data)) {
            break;
        }
        link = next;
    }
}

// Walks the whole list, so the cost grows with the number of members; an empty list gives 0.
RwInt32 Count(RwLinkList *list)
{
    RwInt32 count = 0;
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list); link = link->next) {
        ++count;
    }
    return count;
}

RpAtomic *AtomicOfLink(RwLLLink *link) { return rwLLLinkGetData(link, RpAtomic, inClumpLink); }

}  // namespace

// Tests the offset and the engine state before touching the module data, so it can be called while
// the module is closed.
RwFreeList *rpAtomicFreeList() { return moduleOffset >= 0 && rwEngineIsOpen() ? Module()->atomicFreeList : nullptr; }

RwInt32 rpClumpModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(ClumpModule), rwID_CLUMPMODULE, ModuleOpen, ModuleClose);
}

// Returns a negative offset if either registration fails; a camera failure stops before lights are
// tried. No copy callback is given, so membership is not carried over when a light or camera is
// copied.
RwInt32 rpClumpExtensionsRegister()
{
    rwPluginOffsetClearOnClose(&cameraLinkOffset);
    rwPluginOffsetClearOnClose(&lightLinkOffset);
    cameraLinkOffset =
        RwCameraRegisterPlugin(sizeof(ClumpLink), rwID_CLUMPEXTENSION, LinkConstruct, LinkDestruct, nullptr);
    if (cameraLinkOffset < 0) {
        return cameraLinkOffset;
    }
    lightLinkOffset =
        RpLightRegisterPlugin(sizeof(ClumpLink), rwID_CLUMPEXTENSION, LinkConstruct, LinkDestruct, nullptr);
    return lightLinkOffset;
}

RwPluginRegistry *rpClumpRegistry() { return &clumpRegistry; }

void RpAtomicSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    atomicEntriesPerBlock = blockSize;
    atomicBlocksToPreallocate = numBlocksToPrealloc;
}

// The values are read when ModuleOpen builds the freelist, so a call made while the module is open
// does not change the current list.
void RpClumpSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    clumpEntriesPerBlock = blockSize;
    clumpBlocksToPreallocate = numBlocksToPrealloc;
}

RpClump *RpClumpCreate()
{
    RwFreeList *const freeList = moduleOffset >= 0 && rwEngineIsOpen() ? Module()->clumpFreeList : nullptr;
    auto *const clump = static_cast<RpClump *>(freeList ? RwEngineFreeListAlloc(freeList, clumpHint) : nullptr);
    if (!clump) {
        return nullptr;
    }
    // Clears the base struct; the plug-in data behind it is left to the constructors run by
    // RwPluginRegistryInitObject.
    std::memset(clump, 0, sizeof(RpClump));
    clump->object = RwObjectHeader{rpCLUMP, 0, 0, 0, nullptr};
    rwLinkListInitialize(&clump->atomicList);
    rwLinkListInitialize(&clump->lightList);
    rwLinkListInitialize(&clump->cameraList);
    rwLLLinkInitialize(&clump->inWorldLink);
    clump->callback = DefaultCallBack;
    if (!RwPluginRegistryInitObject(&clumpRegistry, clump)) {
        // The entry goes straight back to the freelist, since RpClumpDestroy would run the plug-in
        // destructors on a clump whose construction did not succeed.
        RwEngineFreeListFree(freeList, clump);
        return nullptr;
    }
    return clump;
}

RwBool RpClumpDestroy(RpClump *clump)
{
    // Plug-in destructors run first, while the members and the frame are still there for them to
    // use.
    RwPluginRegistryDeInitObject(&clumpRegistry, clump);
    while (!rwLinkListEmpty(&clump->atomicList)) {
        RpAtomic *const atomic = AtomicOfLink(rwLinkListGetFirstLLLink(&clump->atomicList));
        // Removing the first member is what shortens the list and lets the loop end. It also
        // clears the atomic's clump pointer before the atomic is destroyed.
        RpClumpRemoveAtomic(clump, atomic);
        RpAtomicDestroy(atomic);
    }
    while (!rwLinkListEmpty(&clump->lightList)) {
        RpLight *const light = ObjectOfLink<RpLight>(rwLinkListGetFirstLLLink(&clump->lightList), lightLinkOffset);
        RpClumpRemoveLight(clump, light);
        RpLightDestroy(light);
    }
    while (!rwLinkListEmpty(&clump->cameraList)) {
        RwCamera *const camera = ObjectOfLink<RwCamera>(rwLinkListGetFirstLLLink(&clump->cameraList), cameraLinkOffset);
        RpClumpRemoveCamera(clump, camera);
        RwCameraDestroy(camera);
    }
    // The frames go last, after the atomics, lights and cameras that may be attached to them. The
    // whole hierarchy under the clump's frame is destroyed, so no one else may still hold a frame
    // from it.
    if (RwFrame *const frame = RpClumpGetFrame(clump)) {
        RwFrameDestroyHierarchy(frame);
    }
    RwEngineFreeListFree(Module()->clumpFreeList, clump);
    return 1;
}

// The atomic has a single clump link and it is not tested here, so the atomic must be out of its
// old clump's list first.
RpClump *RpClumpAddAtomic(RpClump *clump, RpAtomic *atomic)
{
    rwLinkListAddLLLink(&clump->atomicList, &atomic->inClumpLink);
    atomic->clump = clump;
    return clump;
}

// Unlinks through the atomic's own link, so the clump argument serves just as the return value.
// Harmless for an atomic that is in no list.
RpClump *RpClumpRemoveAtomic(RpClump *clump, RpAtomic *atomic)
{
    if (rwLLLinkAttached(&atomic->inClumpLink)) {
        rwLLLinkRemove(&atomic->inClumpLink);
    }
    atomic->clump = nullptr;
    return clump;
}

// As with atomics, the light must not be in a clump's list already. The link is found through
// lightLinkOffset, so the extension must have been registered before the light was created.
RpClump *RpClumpAddLight(RpClump *clump, RpLight *light)
{
    ClumpLink *const link = LinkOf(light, lightLinkOffset);
    rwLinkListAddLLLink(&clump->lightList, &link->inClumpLink);
    link->clump = clump;
    return clump;
}

RpClump *RpClumpRemoveLight(RpClump *clump, RpLight *light)
{
    ClumpLink *const link = LinkOf(light, lightLinkOffset);
    if (rwLLLinkAttached(&link->inClumpLink)) {
        rwLLLinkRemove(&link->inClumpLink);
    }
    link->clump = nullptr;
    return clump;
}

RpClump *RpClumpAddCamera(RpClump *clump, RwCamera *camera)
{
    ClumpLink *const link = LinkOf(camera, cameraLinkOffset);
    rwLinkListAddLLLink(&clump->cameraList, &link->inClumpLink);
    link->clump = clump;
    return clump;
}

RpClump *RpClumpRemoveCamera(RpClump *clump, RwCamera *camera)
{
    ClumpLink *const link = LinkOf(camera, cameraLinkOffset);
    if (rwLLLinkAttached(&link->inClumpLink)) {
        rwLLLinkRemove(&link->inClumpLink);
    }
    link->clump = nullptr;
    return clump;
}

RpClump *RpLightGetClump(const RpLight *light) { return LinkOf(light, lightLinkOffset)->clump; }

RpClump *RwCameraGetClump(const RwCamera *camera) { return LinkOf(camera, cameraLinkOffset)->clump; }

RpClump *RpClumpForAllAtomics(RpClump *clump, RpAtomicCallBack callback, void *data)
{
    RwLLLink *const end = rwLinkListGetTerminator(&clump->atomicList);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&clump->atomicList); link != end;) {
        RwLLLink *const next = link->next;
        if (!callback(AtomicOfLink(link), data)) {
            break;
        }
        link = next;
    }
    return clump;
}

RpClump *RpClumpForAllLights(RpClump *clump, RpLightCallBack callback, void *data)
{
    ForAll<RpLight>(&clump->lightList, lightLinkOffset, callback, data);
    return clump;
}

RpClump *RpClumpForAllCameras(RpClump *clump, RwCameraCallBack callback, void *data)
{
    ForAll<RwCamera>(&clump->cameraList, cameraLinkOffset, callback, data);
    return clump;
}

RwInt32 RpClumpGetNumAtomics(RpClump *clump) { return Count(&clump->atomicList); }
RwInt32 RpClumpGetNumLights(RpClump *clump) { return Count(&clump->lightList); }
RwInt32 RpClumpGetNumCameras(RpClump *clump) { return Count(&clump->cameraList); }

// Calls the render callback of the atomics that have rpATOMICRENDER set. A failing callback does
// not stop the walk: if the second of three returns null, the third is still rendered and the
// function returns null.
RpClump *RpClumpRender(RpClump *clump)
{
    RpClump *result = clump;
    RwLLLink *const end = rwLinkListGetTerminator(&clump->atomicList);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&clump->atomicList); link != end;) {
        RwLLLink *const next = link->next;
        RpAtomic *const atomic = AtomicOfLink(link);
        if (RpAtomicGetFlags(atomic) & rpATOMICRENDER) {
            if (RwFrame *const frame = RpAtomicGetFrame(atomic)) {
                // Called for its effect, not its result: the frame's world matrix is brought up to
                // date before the render callback runs.
                RwFrameGetWorldMatrix(frame);
            }
            if (!atomic->renderCallBack(atomic)) {
                result = nullptr;
            }
        }
        link = next;
    }
    return result;
}

RpClump *RpClumpSetCallBack(RpClump *clump, RpClumpCallBack callback)
{
    clump->callback = callback ? callback : DefaultCallBack;
    return clump;
}

// Reports the built-in callback as null, the same value that selects it in RpClumpSetCallBack, so
// a value read here can be set again unchanged.
RpClumpCallBack RpClumpGetCallBack(const RpClump *clump)
{
    return clump->callback == DefaultCallBack ? nullptr : clump->callback;
}

RpClump *RpClumpClone(RpClump *clump)
{
    RpClump *const copy = RpClumpCreate();
    if (!copy) {
        return nullptr;
    }
    RwFrame *const root = RpClumpGetFrame(clump);
    RwFrameList sourceFrames = {nullptr, 0};
    if (root) {
        if (!RwFrameListInitialize(&sourceFrames, root)) {
            RpClumpDestroy(copy);
            return nullptr;
        }
        RwFrame *const rootCopy = RwFrameCloneHierarchy(root);
        if (!rootCopy) {
            RwFrameListDeinitialize(&sourceFrames);
            RpClumpDestroy(copy);
            return nullptr;
        }
        // From here the copy owns the cloned hierarchy, so destroying the copy on a later failure
        // frees these frames as well.
        RpClumpSetFrame(copy, rootCopy);
    }
    // Cloning the hierarchy left in each source frame's root pointer the frame's copy.
    bool complete = true;
    RwLLLink *const end = rwLinkListGetTerminator(&clump->atomicList);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&clump->atomicList); link != end; link = link->next) {
        RpAtomic *const source = AtomicOfLink(link);
        RwFrame *const frame = RpAtomicGetFrame(source);
        RwInt32 index = 0;
        // An atomic can be cloned only if its frame belongs to the clump's hierarchy, since no
        // other frame has a copy to attach to. A clump without a frame has an empty list here, so
        // it can be cloned only when it has no atomics.
        if (!frame || !RwFrameListFindFrame(&sourceFrames, frame, &index)) {
            rpWorldErrorPost(rpERRORATOMICNOFRAME);
            complete = false;
            break;
        }
        RpAtomic *const atomic = RpAtomicClone(source);
        if (!atomic) {
            complete = false;
            break;
        }
        RpAtomicSetFrame(atomic, frame->root);
        RpClumpAddAtomic(copy, atomic);
    }
    if (root) {
        // Restores the source frames' root pointers, which served as the map from frame to copy.
        // This has to wait until the loop is done and must also happen when the loop broke off
        // early.
        RwFrameUpdateHierarchyRoot(root);
        RwFrameListDeinitialize(&sourceFrames);
    }
    if (!complete) {
        // Also destroys the atomics added before the failure.
        RpClumpDestroy(copy);
        return nullptr;
    }
    copy->callback = clump->callback;
    // Plug-in data is copied last, so the copy callbacks see a clump that already has its frames
    // and atomics.
    RwPluginRegistryCopyObject(&clumpRegistry, copy, clump);
    return copy;
}

RpClump *RpClumpCreateSpace(const RwV3d *position, RwReal radius)
{
    RpClump *const clump = RpClumpCreate();
    RpAtomic *const atomic = RpAtomicCreate();
    RwFrame *const frame = RwFrameCreate();
    RpGeometry *const geometry = RpGeometryCreateSpace(radius);
    // The four objects are created before the test and are not yet connected, so on failure those
    // that exist can be destroyed one by one without one taking another with it.
    if (!clump || !atomic || !frame || !geometry) {
        if (geometry) {
            RpGeometryDestroy(geometry);
        }
        if (frame) {
            RwFrameDestroy(frame);
        }
        if (atomic) {
            RpAtomicDestroy(atomic);
        }
        if (clump) {
            RpClumpDestroy(clump);
        }
        return nullptr;
    }
    RpAtomicSetGeometry(atomic, geometry, 0);
    // The atomic now holds a reference, so the creating one is released and the geometry goes away
    // with the atomic.
    RpGeometryDestroy(geometry);
    // Keeps the atomic out of RpClumpRender while leaving its other flags alone: flags of 5 become
    // 1, which still has the collision test bit.
    RpAtomicSetFlags(atomic, RpAtomicGetFlags(atomic) & ~rpATOMICRENDER);
    RwFrameTranslate(frame, position, rwCOMBINEREPLACE);
    RpAtomicSetFrame(atomic, frame);
    // One frame serves both clump and atomic, so moving the clump moves the sphere, RpClumpClone
    // finds the atomic's frame in the hierarchy, and RpClumpDestroy frees it.
    RpClumpSetFrame(clump, frame);
    RpClumpAddAtomic(clump, atomic);
    return clump;
}

// Returns the offset of the plug-in's data within a clump. Register before the module opens,
// because the freelist entry size is fixed then.
RwInt32 RpClumpRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&clumpRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

// Attaches stream callbacks in the same registry that holds the constructors, under the same
// plug-in ID.
RwInt32 RpClumpRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&clumpRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RpClumpSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryRegisterStreamAlways(&clumpRegistry, pluginID, alwaysCB);
}

RwInt32 RpClumpGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&clumpRegistry, pluginID); }

RwBool RpClumpValidatePlugins(const RpClump *) { return 1; }
