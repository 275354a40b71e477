// Objects in worlds: clumps, atomics, lights and cameras put into a world and tied to the
// world sectors they overlap, so that a camera finds what to draw and a light what it
// reaches. The world-objects module (engine plug-in 0x509) keeps the tie freelists; the
// extensions of cameras, atomics, clumps and lights re-tie moved objects when their frames
// synchronise and make a camera's world current while it updates. World rendering and the
// frustum walks: world_render.cpp.
#pragma once

#include "engine/core/camera.h"
#include "engine/core/types.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/light.h"
#include "engine/world/world.h"

constexpr RwUInt32 rwID_WORLDOBJECTMODULE = 0x509;
constexpr RwUInt32 rwID_NATIVEDATAPLUGIN = 0x510;

// A tie between an atomic and a sector; a tie with a null atomic is a marker every walk skips.
struct RpTie {
    RwLLLink lWorldSector;  // in the sector's atomic ties
    RpAtomic *apAtom;
    RwLLLink lAtomic;  // in the atomic's ties
    RpWorldSector *worldSector;
};

struct RpLightTie {
    RwLLLink lightInWorldSector;  // in the sector's light ties
    RpLight *light;
    RwLLLink WorldSectorInLight;  // in the light's ties
    RpWorldSector *sect;
};

// Attachment (world library attach): the module, the object extensions and the native-data
// entries on geometries and world sectors.
RwBool RpWorldObjectsAttach();
// Before the engine opens: entries per block and blocks to preallocate.
void RpWorldObjectsSetAtomicTieFreeListParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void RpWorldObjectsSetLightTieFreeListParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// Adding and removing: each returns the world, or null.
RpWorld *RpWorldAddClump(RpWorld *world, RpClump *clump);
RpWorld *RpWorldRemoveClump(RpWorld *world, RpClump *clump);
RpWorld *RpWorldAddAtomic(RpWorld *world, RpAtomic *atomic);
RpWorld *RpWorldRemoveAtomic(RpWorld *world, RpAtomic *atomic);
RpWorld *RpWorldAddLight(RpWorld *world, RpLight *light);
RpWorld *RpWorldRemoveLight(RpWorld *world, RpLight *light);
RpWorld *RpWorldAddCamera(RpWorld *world, RwCamera *camera);
RpWorld *RpWorldRemoveCamera(RpWorld *world, RwCamera *camera);
RpWorld *RpClumpGetWorld(const RpClump *clump);
RpWorld *RpAtomicGetWorld(const RpAtomic *atomic);
RpWorld *RpLightGetWorld(const RpLight *light);
RpWorld *RwCameraGetWorld(const RwCamera *camera);

// Walks: the callback's null result stops them; each returns its first argument.
RpWorldSector *RpWorldSectorForAllAtomics(RpWorldSector *sector, RpAtomicCallBack callback, void *data);
RpWorldSector *RpWorldSectorForAllCollisionAtomics(RpWorldSector *sector, RpAtomicCallBack callback, void *data);
RpWorldSector *RpWorldSectorForAllLights(RpWorldSector *sector, RpLightCallBack callback, void *data);
RpWorldSector *RpWorldSectorForAllLocalLights(RpWorldSector *sector, RpLightCallBack callback, void *data);
RpAtomic *RpAtomicForAllWorldSectors(RpAtomic *atomic, RpWorldSectorCallBack callback, void *data);
RpLight *RpLightForAllWorldSectors(RpLight *light, RpWorldSectorCallBack callback, void *data);
RwCamera *RwCameraForAllSectorsInFrustum(RwCamera *camera, RpWorldSectorCallBack callback, void *data);
RwCamera *RwCameraForAllClumpsInFrustum(RwCamera *camera, void *data);
RwCamera *RwCameraForAllAtomicsInFrustum(RwCamera *camera, RpAtomicCallBack callback, void *data);

// Draws the sectors the current camera sees and the atomics tied to them, each atomic at most
// once per camera update.
RpWorld *RpWorldRender(RpWorld *world);

// The camera's visible sectors, as computed at its last frame synchronisation.
RwInt32 RwCameraGetNumVisibleSectors(const RwCamera *camera);
RpWorldSector *RwCameraGetVisibleSector(const RwCamera *camera, RwInt32 index);

// Engine-internal: removing every tie of a sector (its world is being destroyed), the
// recomputation of a camera's visible sectors, and the atomic's 16-bit visit counter.
void rpWorldSectorRemoveTies(RpWorldSector *sector);
void rpCameraComputeVisibleSectors(RwCamera *camera);
void rpAtomicRemoveTies(RpAtomic *atomic);
void rpLightRemoveTies(RpLight *light);
RwUInt32 *rpWorldObjectsVisitCounter();
