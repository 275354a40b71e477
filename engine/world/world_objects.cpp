// Objects in worlds: the world-objects module, the extensions of cameras, atomics, clumps and
// lights, adding and removing, ties and the walks over them.
#include "engine/world/world_objects.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/matrix.h"
#include "engine/core/plugin_offsets.h"
#include "engine/core/resources.h"
#include "engine/world/native_data.h"
#include "engine/world/world_error.h"

namespace {

constexpr RwUInt32 freeListHint = 0x40507;
constexpr RwUInt32 tieHint = 0x30507;

// Lives inside the engine instance, so it exists only while the engine is open. The counter is
// raised by each frustum walk over clumps or atomics, and its value stamps what that walk has
// already reported.
struct ObjectsModule {
    RwFreeList *atomicTies;
    RwFreeList *lightTies;
    RwUInt32 visitCounter;
};

// The visible array is owned by the camera: space is its allocated length and count the part in
// use, so count never exceeds space. The three function pointers are those the camera had before
// this extension replaced them, kept so that the replacements can call on to them.
struct CameraData {
    RpWorldSector **visible;
    RwInt32 space;
    RwInt32 count;
    RpWorld *world;
    RwCameraBeginUpdateFunc beginUpdate;
    RwCameraEndUpdateFunc endUpdate;
    RwObjectFrameLinkSyncCallBack sync;
};

struct AtomicData {
    RpWorld *world;
    RwObjectFrameLinkSyncCallBack sync;
    // The frustum walks' own visit stamp. The atomic's 16-bit stamp belongs to RpWorldRender:
    // were the walks to write the visit counter there, a counter equal to the render frame
    // would mark an atomic as drawn before it was.
    RwUInt32 walkStamp;
};

struct ClumpData {
    // The world the clump is in, or null; RpWorldRemoveClump relies on it to tell whether there is
    // anything to remove.
    RpWorld *world;
    RwUInt32 stamp;
};

struct LightData {
    RpWorld *world;
    RwObjectFrameLinkSyncCallBack sync;
};

RwInt32 moduleOffset = -1;
RwInt32 openCount = 0;
RwInt32 cameraOffset = -1;
RwInt32 atomicOffset = -1;
RwInt32 clumpOffset = -1;
RwInt32 lightOffset = -1;
// Read once, when the module opens; a change made later takes effect at the next open.
RwInt32 atomicTieBlock = 256, atomicTiePrealloc = 1;
RwInt32 lightTieBlock = 32, lightTiePrealloc = 1;

ObjectsModule *Module() { return rwEngineModuleData<ObjectsModule>(moduleOffset); }
// Checked before touching the module data, because objects may be created or destroyed while no
// engine is open.
bool ModuleOpen() { return openCount > 0 && rwEngineIsOpen(); }

template <typename T>
T *Ext(const void *object, RwInt32 offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<RwUInt8 *>(const_cast<void *>(object)) + offset);
}
CameraData *Cam(const RwCamera *camera) { return Ext<CameraData>(camera, cameraOffset); }
AtomicData *Atom(const RpAtomic *atomic) { return Ext<AtomicData>(atomic, atomicOffset); }
ClumpData *Clu(const RpClump *clump) { return Ext<ClumpData>(clump, clumpOffset); }
LightData *Lig(const RpLight *light) { return Ext<LightData>(light, lightOffset); }

void *ModuleOpenCB(void *instance, RwInt32 offset, RwInt32)
{
    // Must be stored first, since Module() finds the data through it.
    moduleOffset = offset;
    ObjectsModule *const module = Module();
    // Ties hold pointers: aligned for them on this 64-bit build.
    module->atomicTies = RwFreeListCreateAndPreallocateSpace(sizeof(RpTie), atomicTieBlock, alignof(RpTie),
                                                             atomicTiePrealloc, nullptr, freeListHint);
    module->lightTies = RwFreeListCreateAndPreallocateSpace(sizeof(RpLightTie), lightTieBlock, alignof(RpLightTie),
                                                            lightTiePrealloc, nullptr, freeListHint);
    // If either list could not be made, the other is destroyed and the null return makes the
    // engine open fail.
    if (!module->atomicTies || !module->lightTies) {
        if (module->atomicTies) {
            RwFreeListDestroy(module->atomicTies);
        }
        if (module->lightTies) {
            RwFreeListDestroy(module->lightTies);
        }
        return nullptr;
    }
    // Starts at 1, so an atomic created now is stamped 0 and does not look already drawn.
    RWSRCGLOBAL(renderFrame) = 1;
    module->visitCounter = 0;
    ++openCount;
    return instance;
}

void *ModuleCloseCB(void *instance, RwInt32, RwInt32)
{
    ObjectsModule *const module = Module();
    RwFreeListDestroy(module->atomicTies);
    RwFreeListDestroy(module->lightTies);
    module->atomicTies = module->lightTies = nullptr;
    --openCount;
    return instance;
}

// ---- Ties ------------------------------------------------------------------------------------

void FreeAtomicTie(RpTie *tie)
{
    // A tie stands in two lists at once, the sector's and the atomic's. It must leave both before
    // its memory goes back, or the other list would keep a dangling link.
    rwLLLinkRemove(&tie->lWorldSector);
    rwLLLinkRemove(&tie->lAtomic);
    // After the module has closed its free lists are destroyed, and the tie's memory with them, so
    // there is nothing to give back.
    if (ModuleOpen()) {
        RwEngineFreeListFree(Module()->atomicTies, tie);
    }
}

void FreeLightTie(RpLightTie *tie)
{
    // Unlinks from the sector's and the light's lists, for the same reason as an atomic's tie.
    rwLLLinkRemove(&tie->lightInWorldSector);
    rwLLLinkRemove(&tie->WorldSectorInLight);
    if (ModuleOpen()) {
        RwEngineFreeListFree(Module()->lightTies, tie);
    }
}

// The world sectors a box overlaps, through an explicit stack.
template <typename Visit>
void ForSectorsInBox(RpWorld *world, const RwBBox &box, Visit visit)
{
    // Each level of the tree pushes at most one subtree, the right one, while the walk goes on
    // down the left. The number of pending entries is therefore bounded by the tree's depth.
    RpSector *stack[rpWORLDMAXTREEDEPTH];
    RwInt32 depth = 0;
    RpSector *node = world->rootSector;
    while (node) {
        // A negative type marks a leaf, which is a world sector; other values mark a splitting
        // plane.
        if (node->type < 0) {
            visit(reinterpret_cast<RpWorldSector *>(node));
            node = depth > 0 ? stack[--depth] : nullptr;
            continue;
        }
        const auto *const plane = reinterpret_cast<const RpPlaneSector *>(node);
        // The plane type is the byte offset of a coordinate in a vector of 4-byte floats: 0, 4 and
        // 8 become axis 0, 1 and 2 for x, y and z.
        const RwInt32 axis = plane->type / 4;
        // The left side reaches up to leftValue and the right side starts at rightValue, and the
        // two may overlap. With leftValue 10 and rightValue 8, a box from 9 to 12 enters both
        // sides, as 9 < 10 and 8 < 12. The comparisons are strict, so merely touching a side does
        // not count.
        const bool left = (&box.inf.x)[axis] < plane->leftValue;
        const bool right = plane->rightValue < (&box.sup.x)[axis];
        if (left) {
            if (right && depth < rpWORLDMAXTREEDEPTH) {
                stack[depth++] = plane->rightSubTree;
            }
            node = plane->leftSubTree;
        } else if (right) {
            node = plane->rightSubTree;
        } else {
            // The box lies in the gap between the sides, for example 4.5 to 5.5 with leftValue 4
            // and rightValue 6, so this branch holds nothing for it.
            node = depth > 0 ? stack[--depth] : nullptr;
        }
    }
}

void TieAtomic(RpAtomic *atomic, RpWorld *world)
{
    const RwSphere *const sphere = RpAtomicGetWorldBoundingSphere(atomic);
    const RwReal r = sphere->radius;
    // The first corner is the upper one, as RwBBox stores sup before inf. The box encloses the
    // sphere, so an atomic may also be tied to a sector that only a corner of the box reaches.
    const RwBBox box = {{sphere->center.x + r, sphere->center.y + r, sphere->center.z + r},
                        {sphere->center.x - r, sphere->center.y - r, sphere->center.z - r}};
    ForSectorsInBox(world, box, [&](RpWorldSector *sector) {
        auto *const tie = static_cast<RpTie *>(RwEngineFreeListAlloc(Module()->atomicTies, tieHint));
        // A failed allocation leaves this sector without the tie; the walk goes on and the
        // remaining sectors are still tried.
        if (!tie) {
            return;
        }
        tie->apAtom = atomic;
        tie->worldSector = sector;
        // One tie joins both lists, so the atomic can be found from the sector and the sector from
        // the atomic.
        rwLinkListAddLLLink(&sector->collAtomicsInWorldSector, &tie->lWorldSector);
        rwLinkListAddLLLink(&atomic->llWorldSectorsInAtomic, &tie->lAtomic);
    });
}

void TieLight(RpLight *light, RpWorld *world)
{
    // A light has no bounding sphere of its own here; its frame's world position and its radius
    // give the box. The caller must make sure the light has a frame.
    const RwV3d &p = RwFrameGetWorldMatrix(RpLightGetFrame(light))->pos;
    const RwReal r = RpLightGetRadius(light);
    const RwBBox box = {{p.x + r, p.y + r, p.z + r}, {p.x - r, p.y - r, p.z - r}};
    ForSectorsInBox(world, box, [&](RpWorldSector *sector) {
        auto *const tie = static_cast<RpLightTie *>(RwEngineFreeListAlloc(Module()->lightTies, tieHint));
        if (!tie) {
            return;
        }
        tie->light = light;
        tie->sect = sector;
        rwLinkListAddLLLink(&sector->lightsInWorldSector, &tie->lightInWorldSector);
        rwLinkListAddLLLink(&light->WorldSectorsInLight, &tie->WorldSectorInLight);
    });
}

// ---- Frame synchronisation and camera updates ------------------------------------------------

RwObjectFrameLink *AtomicSync(RwObjectFrameLink *object)
{
    // The cast works because the frame link is the first member of the atomic; the other sync
    // callbacks depend on the same layout.
    auto *const atomic = reinterpret_cast<RpAtomic *>(object);
    AtomicData *const data = Atom(atomic);
    // The sync that was there before runs first. If it fails, the atomic keeps its old ties.
    if (data->sync && !data->sync(object)) {
        return nullptr;
    }
    // The frame has moved, so the old ties may name the wrong sectors. They are dropped and built
    // again from the current bounding sphere.
    if (data->world && ModuleOpen()) {
        rpAtomicRemoveTies(atomic);
        TieAtomic(atomic, data->world);
    }
    return object;
}

RwObjectFrameLink *LightSync(RwObjectFrameLink *object)
{
    auto *const light = reinterpret_cast<RpLight *>(object);
    LightData *const data = Lig(light);
    if (data->sync && !data->sync(object)) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    // Lights below rpLIGHTPOSITIONINGSTART have no place in space and reach sectors through the
    // world's directional list, so they get no ties. A positioned light without a frame has no
    // position to tie by.
    if (data->world && ModuleOpen() && RpLightGetType(light) >= rpLIGHTPOSITIONINGSTART && RpLightGetFrame(light)) {
        rpLightRemoveTies(light);
        TieLight(light, data->world);
    }
    return object;
}

RwObjectFrameLink *CameraSync(RwObjectFrameLink *object)
{
    auto *const camera = reinterpret_cast<RwCamera *>(object);
    CameraData *const data = Cam(camera);
    // Runs before the visible sectors are computed, because these are chosen by the camera's
    // frustum box and planes.
    if (data->sync && !data->sync(object)) {
        return nullptr;
    }
    if (data->world) {
        rpCameraComputeVisibleSectors(camera);
        rwStandardFunctionCall(rwSTANDARDHINTRENDERF2B, nullptr, nullptr,
                               data->world->renderOrder == rpWORLDRENDERFRONT2BACK);
    }
    return object;
}

RwCamera *CameraBeginUpdate(RwCamera *camera)
{
    CameraData *const data = Cam(camera);
    // RpWorldRender draws the world stored here, so a camera that is in no world draws nothing
    // through it.
    RWSRCGLOBAL(curWorld) = data->world;
    // A new frame number makes atomics drawn in the previous update eligible again. It is kept to
    // 16 bits to match the atomic's stamp, so 65535 is followed by 0.
    RWSRCGLOBAL(renderFrame) = static_cast<RwUInt16>(RWSRCGLOBAL(renderFrame) + 1);
    return data->beginUpdate ? data->beginUpdate(camera) : camera;
}

RwCamera *CameraEndUpdate(RwCamera *camera)
{
    CameraData *const data = Cam(camera);
    // Cleared before the wrapped function runs, so RpWorldRender does nothing outside an update.
    RWSRCGLOBAL(curWorld) = nullptr;
    return data->endUpdate ? data->endUpdate(camera) : camera;
}

// ---- Extensions ------------------------------------------------------------------------------

void *CameraConstruct(void *object, RwInt32, RwInt32)
{
    auto *const camera = static_cast<RwCamera *>(object);
    CameraData *const data = Cam(camera);
    std::memset(data, 0, sizeof *data);
    // The camera's own functions are saved before they are replaced below; in the opposite order
    // the wrappers would end up calling themselves.
    data->beginUpdate = camera->beginUpdate;
    data->endUpdate = camera->endUpdate;
    data->sync = camera->object.sync;
    camera->beginUpdate = CameraBeginUpdate;
    camera->endUpdate = CameraEndUpdate;
    camera->object.sync = CameraSync;
    return object;
}

void *CameraDestruct(void *object, RwInt32, RwInt32)
{
    auto *const camera = static_cast<RwCamera *>(object);
    CameraData *const data = Cam(camera);
    // The visible array belongs to this extension and is freed with it. The camera then gets back
    // the functions it had before construction.
    RwFree(data->visible);
    camera->beginUpdate = data->beginUpdate;
    camera->endUpdate = data->endUpdate;
    camera->object.sync = data->sync;
    std::memset(data, 0, sizeof *data);
    return object;
}

void *CameraCopy(void *dst, const void *src, RwInt32, RwInt32)
{
    CameraData *const to = Cam(static_cast<RwCamera *>(dst));
    const CameraData *const from = Cam(static_cast<const RwCamera *>(src));
    // The copy gets no share of the source's visible array, since both destructors would free it.
    // The saved function pointers, set when the copy was constructed, are left alone.
    to->visible = nullptr;
    to->space = to->count = 0;
    to->world = nullptr;
    if (from->world) {
        RpWorldAddCamera(from->world, static_cast<RwCamera *>(dst));
    }
    return dst;
}

void *AtomicConstruct(void *object, RwInt32, RwInt32)
{
    auto *const atomic = static_cast<RpAtomic *>(object);
    AtomicData *const data = Atom(atomic);
    data->world = nullptr;
    // One less than the current frame, so an atomic created in the middle of an update can still
    // be drawn in it.
    atomic->renderFrame = static_cast<RwUInt16>(RWSRCGLOBAL(renderFrame) - 1);
    // Matching the current counter does not hide the atomic, because a walk raises the counter
    // before comparing.
    data->walkStamp = ModuleOpen() ? Module()->visitCounter : 0;
    data->sync = atomic->object.sync;
    atomic->object.sync = AtomicSync;
    return object;
}

void *AtomicDestruct(void *object, RwInt32, RwInt32)
{
    auto *const atomic = static_cast<RpAtomic *>(object);
    // Sectors must not keep ties to an atomic that is about to be freed.
    rpAtomicRemoveTies(atomic);
    atomic->object.sync = Atom(atomic)->sync;
    return object;
}

void *ClumpConstruct(void *object, RwInt32, RwInt32)
{
    ClumpData *const data = Clu(static_cast<RpClump *>(object));
    data->world = nullptr;
    data->stamp = ModuleOpen() ? Module()->visitCounter : 0;
    return object;
}

void *ClumpDestruct(void *object, RwInt32, RwInt32)
{
    // A clump destroyed while still in a world leaves it first, so the world never lists a
    // freed clump.
    auto *const clump = static_cast<RpClump *>(object);
    if (Clu(clump)->world) {
        RpWorldRemoveClump(Clu(clump)->world, clump);
    }
    return object;
}

void *ClumpCopy(void *dst, const void *src, RwInt32, RwInt32)
{
    ClumpData *const to = Clu(static_cast<RpClump *>(dst));
    // Cleared first, so the copy counts as outside any world unless it is added to the source's
    // world next.
    to->world = nullptr;
    if (RpWorld *const world = Clu(static_cast<const RpClump *>(src))->world) {
        RpWorldAddClump(world, static_cast<RpClump *>(dst));
    }
    return dst;
}

void *LightConstruct(void *object, RwInt32, RwInt32)
{
    auto *const light = static_cast<RpLight *>(object);
    LightData *const data = Lig(light);
    data->world = nullptr;
    data->sync = light->object.sync;
    light->object.sync = LightSync;
    // Puts the link in a known detached state, which RpWorldRemoveLight tests before unlinking.
    rwLLLinkInitialize(&light->inWorld);
    return object;
}

void *LightDestruct(void *object, RwInt32, RwInt32)
{
    // A light destroyed while still in a world leaves its list, so the world never walks a
    // freed light.
    auto *const light = static_cast<RpLight *>(object);
    if (Lig(light)->world) {
        RpWorldRemoveLight(Lig(light)->world, light);
    }
    // Also covers a light that is in no world; after RpWorldRemoveLight it finds the list already
    // empty.
    rpLightRemoveTies(light);
    light->object.sync = Lig(light)->sync;
    return object;
}

void *LightCopy(void *dst, const void *src, RwInt32, RwInt32)
{
    LightData *const to = Lig(static_cast<RpLight *>(dst));
    to->world = nullptr;
    if (RpWorld *const world = Lig(static_cast<const RpLight *>(src))->world) {
        RpWorldAddLight(world, static_cast<RpLight *>(dst));
    }
    return dst;
}

void MarkFrameChanged(RwFrame *frame)
{
    // Objects are not tied directly when they join a world. Marking the frame makes their sync
    // callbacks run, and those build the ties. An object without a frame is passed over.
    if (frame) {
        RwFrameUpdateObjects(frame);
    }
}

// The safe walk: a marker tie sits after the current one while the callback runs, so the
// callback may remove or move the current atomic.
template <typename Visit>
void SafeWalkAtomics(RpWorldSector *sector, Visit visit)
{
    // The marker has a null atomic, which is how a nested walk over the same sector recognises it
    // and steps over it.
    RpTie marker{};
    RwLLLink *const end = rwLinkListGetTerminator(&sector->collAtomicsInWorldSector);
    RwLLLink *link = rwLinkListGetFirstLLLink(&sector->collAtomicsInWorldSector);
    while (link != end) {
        RpTie *const tie = rwLLLinkGetData(link, RpTie, lWorldSector);
        if (!tie->apAtom) {
            link = link->next;
            continue;
        }
        // Links the marker in right behind the current tie. With ties A and B, the list becomes A,
        // marker, B while A is visited.
        marker.lWorldSector.next = link->next;
        marker.lWorldSector.prev = link;
        link->next->prev = &marker.lWorldSector;
        link->next = &marker.lWorldSector;
        const bool go = visit(tie->apAtom);
        // Read only after the callback. If it removed both A and B, the marker's next link now
        // leads to the list's end, whereas a pointer to B saved earlier would dangle.
        RwLLLink *const next = marker.lWorldSector.next;
        // The marker is a local variable, so it has to leave the list before an early return as
        // well.
        rwLLLinkRemove(&marker.lWorldSector);
        if (!go) {
            return;
        }
        link = next;
    }
}

}  // namespace

RwBool RpWorldObjectsAttach()
{
    rwPluginOffsetClearOnClose(&moduleOffset);
    rwPluginOffsetClearOnClose(&cameraOffset);
    rwPluginOffsetClearOnClose(&atomicOffset);
    rwPluginOffsetClearOnClose(&clumpOffset);
    rwPluginOffsetClearOnClose(&lightOffset);
    // The result is only checked for failure; the offset itself is stored when the engine opens
    // and calls ModuleOpenCB.
    if (RwEngineRegisterPlugin(sizeof(ObjectsModule), rwID_WORLDOBJECTMODULE, ModuleOpenCB, ModuleCloseCB) < 0) {
        return 0;
    }
    cameraOffset =
        RwCameraRegisterPlugin(sizeof(CameraData), rwID_WORLDOBJECTMODULE, CameraConstruct, CameraDestruct, CameraCopy);
    // No copy callback is given: unlike a camera, clump or light, a copied atomic does not join
    // the source's world through this extension.
    atomicOffset =
        RpAtomicRegisterPlugin(sizeof(AtomicData), rwID_WORLDOBJECTMODULE, AtomicConstruct, AtomicDestruct, nullptr);
    clumpOffset =
        RpClumpRegisterPlugin(sizeof(ClumpData), rwID_WORLDOBJECTMODULE, ClumpConstruct, ClumpDestruct, ClumpCopy);
    lightOffset =
        RpLightRegisterPlugin(sizeof(LightData), rwID_WORLDOBJECTMODULE, LightConstruct, LightDestruct, LightCopy);
    if (cameraOffset < 0 || atomicOffset < 0 || clumpOffset < 0 || lightOffset < 0) {
        return 0;
    }
    return rpNativeDataRegister();
}

// Has to be called before the engine opens to affect that session's free list.
void RpWorldObjectsSetAtomicTieFreeListParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    atomicTieBlock = blockSize;
    atomicTiePrealloc = numBlocksToPrealloc;
}

void RpWorldObjectsSetLightTieFreeListParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    lightTieBlock = blockSize;
    lightTiePrealloc = numBlocksToPrealloc;
}

// Points into the engine instance, so it may be used only while the engine is open.
RwUInt32 *rpWorldObjectsVisitCounter() { return &Module()->visitCounter; }

void rpAtomicRemoveTies(RpAtomic *atomic)
{
    // FreeAtomicTie unlinks the first tie each time, so the loop ends when the list is empty.
    while (!rwLinkListEmpty(&atomic->llWorldSectorsInAtomic)) {
        FreeAtomicTie(rwLLLinkGetData(rwLinkListGetFirstLLLink(&atomic->llWorldSectorsInAtomic), RpTie, lAtomic));
    }
}

void rpLightRemoveTies(RpLight *light)
{
    if (!light->WorldSectorsInLight.link.next) {
        return;  // never initialised: the light was never tied
    }
    while (!rwLinkListEmpty(&light->WorldSectorsInLight)) {
        FreeLightTie(
            rwLLLinkGetData(rwLinkListGetFirstLLLink(&light->WorldSectorsInLight), RpLightTie, WorldSectorInLight));
    }
}

void rpWorldSectorRemoveTies(RpWorldSector *sector)
{
    // A null next link means the sector's lists were never initialised; an initialised empty list
    // points at itself.
    if (!sector->collAtomicsInWorldSector.link.next) {
        return;
    }
    while (!rwLinkListEmpty(&sector->collAtomicsInWorldSector)) {
        FreeAtomicTie(
            rwLLLinkGetData(rwLinkListGetFirstLLLink(&sector->collAtomicsInWorldSector), RpTie, lWorldSector));
    }
    while (!rwLinkListEmpty(&sector->lightsInWorldSector)) {
        FreeLightTie(
            rwLLLinkGetData(rwLinkListGetFirstLLLink(&sector->lightsInWorldSector), RpLightTie, lightInWorldSector));
    }
}

RpWorld *RpWorldAddLight(RpWorld *world, RpLight *light)
{
    // Set before the frame is marked, because LightSync ties the light only when it has a world.
    Lig(light)->world = world;
    // Positioned lights go to one list and get ties from their next sync. The others go to the
    // directional list and need neither a frame nor ties.
    if (RpLightGetType(light) >= rpLIGHTPOSITIONINGSTART) {
        MarkFrameChanged(RpLightGetFrame(light));
        rwLinkListAddLLLink(&world->lightList, &light->inWorld);
    } else {
        rwLinkListAddLLLink(&world->directionalLightList, &light->inWorld);
    }
    return world;
}

RpWorld *RpWorldRemoveLight(RpWorld *world, RpLight *light)
{
    Lig(light)->world = nullptr;
    rpLightRemoveTies(light);
    // The light may never have been linked, so it is unlinked only when attached. The link leaves
    // whichever of the two world lists holds it.
    if (rwLLLinkAttached(&light->inWorld)) {
        rwLLLinkRemove(&light->inWorld);
    }
    return world;
}

RpWorld *RpWorldAddCamera(RpWorld *world, RwCamera *camera)
{
    // The visible sectors are not computed here; marking the frame makes CameraSync do so.
    MarkFrameChanged(RwCameraGetFrame(camera));
    Cam(camera)->world = world;
    return world;
}

RpWorld *RpWorldRemoveCamera(RpWorld *world, RwCamera *camera)
{
    CameraData *const data = Cam(camera);
    if (!data->world) {
        return nullptr;
    }
    data->world = nullptr;
    // The old sectors must no longer be walked once the camera has left the world. The array and
    // its space are kept for reuse.
    data->count = 0;
    return world;
}

RpWorld *RpWorldAddAtomic(RpWorld *world, RpAtomic *atomic)
{
    Atom(atomic)->world = world;
    MarkFrameChanged(RpAtomicGetFrame(atomic));
    return world;
}

RpWorld *RpWorldRemoveAtomic(RpWorld *world, RpAtomic *atomic)
{
    // The atomic's own instance data is released here; clearing the pointer prevents a second
    // release.
    if (atomic->repEntry) {
        RwResourcesFreeEntry(atomic->repEntry);
        atomic->repEntry = nullptr;
    }
    rpAtomicRemoveTies(atomic);
    Atom(atomic)->world = nullptr;
    return world;
}

RpWorld *RpWorldAddClump(RpWorld *world, RpClump *clump)
{
    rwLinkListAddLLLink(&world->clumpList, &clump->inWorldLink);
    ++world->numClumpsInWorld;
    // The clump's own entry comes first; then its atomics, lights and cameras are given the world
    // and their frames are marked, so their syncs place them.
    Clu(clump)->world = world;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *atomic, void *data) {
            MarkFrameChanged(RpAtomicGetFrame(atomic));
            Atom(atomic)->world = static_cast<RpWorld *>(data);
            return atomic;
        },
        world);
    RpClumpForAllLights(
        clump,
        [](RpLight *light, void *data) {
            return RpWorldAddLight(static_cast<RpWorld *>(data), light) ? light : nullptr;
        },
        world);
    RpClumpForAllCameras(
        clump,
        [](RwCamera *camera, void *data) {
            RpWorldAddCamera(static_cast<RpWorld *>(data), camera);
            return camera;
        },
        world);
    if (RwFrame *const frame = RpClumpGetFrame(clump)) {
        // Brings the matrix's type flags up to date, with the default tolerance, before the frame
        // is marked for synchronisation.
        RwMatrixOptimize(RwFrameGetMatrix(frame), nullptr);
        RwFrameUpdateObjects(frame);
    }
    // Uses the current counter, so the next clump walk, which raises it first, can still report
    // this clump.
    Clu(clump)->stamp = ModuleOpen() ? Module()->visitCounter : 0;
    return world;
}

RpWorld *RpWorldRemoveClump(RpWorld *world, RpClump *clump)
{
    ClumpData *const data = Clu(clump);
    if (!data->world) {
        rpWorldErrorPost(rpERRORCLUMPNOTINWORLD);
        return nullptr;
    }
    // The cursor and the count belong to the world recorded on the clump, so they are changed
    // there rather than through the argument.
    RpWorld *const holder = data->world;
    // A walk over the world's clumps may be standing on this link. Moving the cursor to the next
    // link first keeps the walk off a removed clump.
    if (holder->currentClumpLink == &clump->inWorldLink) {
        holder->currentClumpLink = clump->inWorldLink.next;
    }
    rwLLLinkRemove(&clump->inWorldLink);
    --holder->numClumpsInWorld;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *atomic, void *w) {
            // An atomic that has been moved to another world on its own, or already taken out, is
            // left where it is.
            if (Atom(atomic)->world == w) {
                RpWorldRemoveAtomic(static_cast<RpWorld *>(w), atomic);
            }
            return atomic;
        },
        world);
    RpClumpForAllLights(
        clump,
        [](RpLight *light, void *w) {
            if (Lig(light)->world == w) {
                RpWorldRemoveLight(static_cast<RpWorld *>(w), light);
            }
            return light;
        },
        world);
    RpClumpForAllCameras(
        clump,
        [](RwCamera *camera, void *w) {
            if (Cam(camera)->world == w) {
                RpWorldRemoveCamera(static_cast<RpWorld *>(w), camera);
            }
            return camera;
        },
        world);
    data->world = nullptr;
    return world;
}

// The getters ask the registries for the extension's offset: objects exist without the world
// library attached (a camera of an engine that never attached it has no world data at all).
RpWorld *RpClumpGetWorld(const RpClump *clump)
{
    const RwInt32 offset = RpClumpGetPluginOffset(rwID_WORLDOBJECTMODULE);
    return offset >= 0 ? Ext<ClumpData>(clump, offset)->world : nullptr;
}
RpWorld *RpAtomicGetWorld(const RpAtomic *atomic)
{
    const RwInt32 offset = RpAtomicGetPluginOffset(rwID_WORLDOBJECTMODULE);
    return offset >= 0 ? Ext<AtomicData>(atomic, offset)->world : nullptr;
}
RpWorld *RpLightGetWorld(const RpLight *light)
{
    const RwInt32 offset = RpLightGetPluginOffset(rwID_WORLDOBJECTMODULE);
    return offset >= 0 ? Ext<LightData>(light, offset)->world : nullptr;
}
RpWorld *RwCameraGetWorld(const RwCamera *camera)
{
    const RwInt32 offset = RwCameraGetPluginOffset(rwID_WORLDOBJECTMODULE);
    return offset >= 0 ? Ext<CameraData>(camera, offset)->world : nullptr;
}

RpWorldSector *RpWorldSectorForAllAtomics(RpWorldSector *sector, RpAtomicCallBack callback, void *data)
{
    // A null result from the callback ends the walk. The callback may remove or move the atomic it
    // is given, as the marker holds the place.
    SafeWalkAtomics(sector, [&](RpAtomic *atomic) { return callback(atomic, data) != nullptr; });
    return sector;
}

RpWorldSector *RpWorldSectorForAllCollisionAtomics(RpWorldSector *sector, RpAtomicCallBack callback, void *data)
{
    return RpWorldSectorForAllAtomics(sector, callback, data);
}

RpWorldSector *RpWorldSectorForAllLocalLights(RpWorldSector *sector, RpLightCallBack callback, void *data)
{
    // Visits tied lights only, without a marker. The next link is read after the callback returns,
    // so the callback must not untie the light it was given; the null check passes over markers
    // left by RpWorldSectorForAllLights.
    RwLLLink *const end = rwLinkListGetTerminator(&sector->lightsInWorldSector);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&sector->lightsInWorldSector); link != end; link = link->next) {
        RpLight *const light = rwLLLinkGetData(link, RpLightTie, lightInWorldSector)->light;
        if (light && !callback(light, data)) {
            break;
        }
    }
    return sector;
}

RpWorldSector *RpWorldSectorForAllLights(RpWorldSector *sector, RpLightCallBack callback, void *data)
{
    // Uses the same marker scheme as SafeWalkAtomics, here with a null light, so the callback may
    // untie the current light.
    RpLightTie marker{};
    RwLLLink *const end = rwLinkListGetTerminator(&sector->lightsInWorldSector);
    RwLLLink *link = rwLinkListGetFirstLLLink(&sector->lightsInWorldSector);
    while (link != end) {
        RpLightTie *const tie = rwLLLinkGetData(link, RpLightTie, lightInWorldSector);
        if (!tie->light) {
            link = link->next;
            continue;
        }
        marker.lightInWorldSector.next = link->next;
        marker.lightInWorldSector.prev = link;
        link->next->prev = &marker.lightInWorldSector;
        link->next = &marker.lightInWorldSector;
        const bool go = callback(tie->light, data) != nullptr;
        RwLLLink *const next = marker.lightInWorldSector.next;
        rwLLLinkRemove(&marker.lightInWorldSector);
        // Stopping among the tied lights also skips the world's directional lights.
        if (!go) {
            return sector;
        }
        link = next;
    }
    RpWorld *const world = RpWorldSectorGetWorld(sector);
    if (!world) {
        return sector;
    }
    // The lights in this list are not tied to sectors, yet count for all of them, so they come
    // after the tied ones.
    RwLLLink *const globalEnd = rwLinkListGetTerminator(&world->directionalLightList);
    for (RwLLLink *l = rwLinkListGetFirstLLLink(&world->directionalLightList); l != globalEnd;) {
        RpLight *const light = rwLLLinkGetData(l, RpLight, inWorld);
        // Advances before the callback, which may therefore take this light out of the world.
        l = l->next;
        if (!callback(light, data)) {
            break;
        }
    }
    return sector;
}

RpAtomic *RpAtomicForAllWorldSectors(RpAtomic *atomic, RpWorldSectorCallBack callback, void *data)
{
    RwLLLink *const end = rwLinkListGetTerminator(&atomic->llWorldSectorsInAtomic);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&atomic->llWorldSectorsInAtomic); link != end;) {
        RpWorldSector *const sector = rwLLLinkGetData(link, RpTie, lAtomic)->worldSector;
        // Advances first, so the callback may free the tie just visited, though not the one after
        // it.
        link = link->next;
        if (!callback(sector, data)) {
            break;
        }
    }
    return atomic;
}

RpLight *RpLightForAllWorldSectors(RpLight *light, RpWorldSectorCallBack callback, void *data)
{
    RpWorld *const world = Lig(light)->world;
    if (!world) {
        return light;
    }
    // A light without a position has no ties and reaches every sector, so the whole world is
    // walked.
    if (RpLightGetType(light) < rpLIGHTPOSITIONINGSTART) {
        RpWorldForAllWorldSectors(world, callback, data);
        return light;
    }
    RwLLLink *const end = rwLinkListGetTerminator(&light->WorldSectorsInLight);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&light->WorldSectorsInLight); link != end;) {
        RpWorldSector *const sector = rwLLLinkGetData(link, RpLightTie, WorldSectorInLight)->sect;
        link = link->next;
        if (!callback(sector, data)) {
            break;
        }
    }
    return light;
}

RwInt32 RwCameraGetNumVisibleSectors(const RwCamera *camera) { return Cam(camera)->count; }

RpWorldSector *RwCameraGetVisibleSector(const RwCamera *camera, RwInt32 index)
{
    const CameraData *const data = Cam(camera);
    // Entries between count and space are left over or unset, so count is the limit, not space.
    return index >= 0 && index < data->count ? data->visible[index] : nullptr;
}

void rpCameraComputeVisibleSectors(RwCamera *camera)
{
    CameraData *const data = Cam(camera);
    // Reset before the checks, so a camera without a world or a frame ends up with no visible
    // sectors.
    data->count = 0;
    RpWorld *const world = data->world;
    RwFrame *const frame = RwCameraGetFrame(camera);
    if (!world || !frame) {
        return;
    }
    const RwV3d position = RwFrameGetWorldMatrix(frame)->pos;
    const RwBBox &box = camera->frustumBoundBox;
    const bool backToFront = world->renderOrder == rpWORLDRENDERBACK2FRONT;
    RpSector *stack[rpWORLDMAXTREEDEPTH];
    RwInt32 depth = 0;
    RpSector *node = world->rootSector;
    bool full = false;
    while (node) {
        if (node->type >= 0) {
            const auto *const plane = reinterpret_cast<const RpPlaneSector *>(node);
            const RwInt32 axis = plane->type / 4;
            const bool left = (&box.inf.x)[axis] < plane->leftValue;
            const bool right = plane->rightValue < (&box.sup.x)[axis];
            if (left && right) {
                // When the box spans both sides, the side holding the camera is the near one. With
                // value 10 and the camera at 12, the right side is near: front to back walks right
                // and stacks left, back to front does the reverse. The leaves therefore enter the
                // list in render order.
                const bool nearIsRight = (&position.x)[axis] > plane->value;
                RpSector *const nearSide = nearIsRight ? plane->rightSubTree : plane->leftSubTree;
                RpSector *const farSide = nearIsRight ? plane->leftSubTree : plane->rightSubTree;
                if (depth < rpWORLDMAXTREEDEPTH) {
                    stack[depth++] = backToFront ? nearSide : farSide;
                }
                node = backToFront ? farSide : nearSide;
            } else if (left) {
                node = plane->leftSubTree;
            } else {
                // Also taken when the box falls in the gap between the sides; the plane test at
                // each leaf still applies.
                node = plane->rightSubTree;
            }
            continue;
        }
        auto *const sector = reinterpret_cast<RpWorldSector *>(node);
        bool outside = false;
        for (const RwFrustumPlane &fp : camera->frustumPlanes) {
            const RwBBox &b = sector->boundingBox;
            // Picks the box corner that lies furthest inwards for this plane, whose normal points
            // out of the frustum. If even that corner is beyond the plane, the whole box is.
            const RwV3d corner = {fp.closestX ? b.inf.x : b.sup.x, fp.closestY ? b.inf.y : b.sup.y,
                                  fp.closestZ ? b.inf.z : b.sup.z};
            // With normal (1, 0, 0) and distance 5, a box from x 6 to 9 gives 6 - 5 = 1 and is
            // outside, while one from 4 to 9 gives -1 and stays. A box outside the frustum but not
            // wholly beyond a single plane is kept, so the list may hold a few sectors too many.
            if (RwV3dDotProduct(&fp.plane.normal, &corner) - fp.plane.distance > 0.0f) {
                outside = true;
                break;
            }
        }
        if (!outside && !full) {
            // The array grows by 50 entries when it is full: at count 50 and space 50 it becomes
            // 100. It is kept between calls, so later ones seldom need to allocate.
            if (data->count == data->space) {
                const RwInt32 space = data->space + 50;
                auto *const grown = static_cast<RpWorldSector **>(
                    RwRealloc(data->visible, sizeof(RpWorldSector *) * static_cast<size_t>(space), 0x1030507));
                // The old array is still valid after a failed reallocation, so the sectors found
                // so far are kept. Setting full stops further additions and keeps the error from
                // being posted again.
                if (!grown) {
                    rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, space));
                    full = true;
                } else {
                    data->visible = grown;
                    data->space = space;
                }
            }
            if (!full) {
                data->visible[data->count++] = sector;
            }
        }
        node = depth > 0 ? stack[--depth] : nullptr;
    }
}

RwCamera *RwCameraForAllSectorsInFrustum(RwCamera *camera, RpWorldSectorCallBack callback, void *data)
{
    // Uses the list from the camera's last synchronisation; nothing is recomputed here.
    const CameraData *const cam = Cam(camera);
    for (RwInt32 i = 0; i < cam->count; ++i) {
        if (!callback(cam->visible[i], data)) {
            break;
        }
    }
    return camera;
}

RwCamera *RwCameraForAllClumpsInFrustum(RwCamera *camera, void *data)
{
    // A fresh value means no clump has to be unmarked first. If the counter goes from 7 to 8, a
    // clump stamped 8 has been handled in this walk and an older stamp has not.
    const RwUInt32 counter = ++Module()->visitCounter;
    const CameraData *const cam = Cam(camera);
    bool go = true;
    for (RwInt32 i = 0; i < cam->count && go; ++i) {
        SafeWalkAtomics(cam->visible[i], [&](RpAtomic *atomic) {
            RpClump *const clump = atomic->clump;
            // A clump can be met through several atomics and several sectors; the stamp makes its
            // callback run once.
            if (!clump || Clu(clump)->stamp == counter) {
                return true;
            }
            // The clump is not stamped here, so another of its atomics that is in the frustum can
            // still bring it in.
            if (RwCameraFrustumTestSphere(camera, RpAtomicGetWorldBoundingSphere(atomic)) == rwSPHEREOUTSIDE) {
                return true;
            }
            Clu(clump)->stamp = counter;
            // A clump without a callback lets the walk go on; a null result ends both the sector
            // walk and the outer loop through go.
            if (clump->callback && !clump->callback(clump, data)) {
                go = false;
            }
            return go;
        });
    }
    return camera;
}

RwCamera *RwCameraForAllAtomicsInFrustum(RwCamera *camera, RpAtomicCallBack callback, void *data)
{
    const RwUInt32 counter = ++Module()->visitCounter;
    const CameraData *const cam = Cam(camera);
    bool go = true;
    for (RwInt32 i = 0; i < cam->count && go; ++i) {
        SafeWalkAtomics(cam->visible[i], [&](RpAtomic *atomic) {
            AtomicData *const extension = Atom(atomic);
            // The stamp is compared first because it is cheaper than the sphere test and is true
            // for an atomic already reported from another sector.
            if (extension->walkStamp == counter ||
                RwCameraFrustumTestSphere(camera, RpAtomicGetWorldBoundingSphere(atomic)) == rwSPHEREOUTSIDE) {
                return true;
            }
            extension->walkStamp = counter;
            // The shared flag stops the walk over this sector and the loop over the remaining
            // ones.
            go = callback(atomic, data) != nullptr;
            return go;
        });
    }
    return camera;
}

RpWorld *RpWorldRender(RpWorld *world)
{
    RwCamera *const camera = RWSRCGLOBAL(curCamera);
    // The world drawn is the one set by the camera's begin-update; the argument is only returned.
    // Without an active camera or world nothing is drawn.
    auto *const current = static_cast<RpWorld *>(RWSRCGLOBAL(curWorld));
    if (!camera || !current) {
        return world;
    }
    const RwUInt16 frame = RWSRCGLOBAL(renderFrame);
    const CameraData *const cam = Cam(camera);
    for (RwInt32 i = 0; i < cam->count; ++i) {
        RpWorldSector *const sector = cam->visible[i];
        // A callback that returns anything but its sector also suppresses the drawing of the
        // atomics tied to it.
        if (current->renderCallBack(sector) != sector) {
            continue;
        }
        SafeWalkAtomics(sector, [&](RpAtomic *atomic) {
            // An atomic tied to several visible sectors is drawn from the first one only, as the
            // later ones find the current frame number on it.
            if (!(RpAtomicGetFlags(atomic) & rpATOMICRENDER) || atomic->renderFrame == frame) {
                return true;
            }
            // Stamped before the sphere test: the answer would be the same in each sector, so an
            // atomic outside the frustum is tested once per frame too.
            atomic->renderFrame = frame;
            if (RwCameraFrustumTestSphere(camera, RpAtomicGetWorldBoundingSphere(atomic)) != rwSPHEREOUTSIDE) {
                atomic->renderCallBack(atomic);
            }
            return true;
        });
    }
    return world;
}
