// Clump and atomic helpers shared by the game's objects: bounding spheres, enlarged atomic
// spheres, geometry counts, and the hand-over of clumps to the light volumes.
#pragma once

#include "engine/core/bbox.h"

struct RpAtomic;
struct RpClump;

// The world bounding sphere of the first atomic the clump's atomic walk visits. A clump without
// atomics (or none at all) gives an empty sphere: centre (0, 0, 0), radius 0.
RwSphere *GetClumpBoundingSphere(RwSphere *out, RpClump *clump);

// Per-atomic walk callback: the radius of the sphere of the geometry's first morph target times
// 5, the atomic's sphere recomputed first when its interpolator says it is out of date, then
// the atomic's own sphere radius times 5. A geometry shared by several atomics grows once for
// each of them.
RpAtomic *EnlargeAtomicBoundingSphere(RpAtomic *atomic, void *data);

struct ClumpGeometryCounts {
    int atomics;
    int materials;
    int vertices;
    int triangles;
};
// out = the sums over every atomic's geometry (an atomic without geometry counts as an atomic
// only). Returns the clump.
RpClump *SumClumpGeometryCounts(RpClump *clump, ClumpGeometryCounts *out);

// The light volumes as the clumps of the game see them: the render layer installs its manager,
// which sets a clump up for light-volume lighting.
class ILightVolumeManager {
public:
    virtual ~ILightVolumeManager() = default;
    virtual void SetUpClump(RpClump *clump, bool lit) = 0;
};
// The manager in use; null uninstalls it. Not owned.
void SetLightVolumeManager(ILightVolumeManager *manager);
ILightVolumeManager *GetLightVolumeManager();
bool LightVolumeManagerExists();
// Hands the clump and the flag to the manager; nothing for a null clump or without a manager.
void ApplyLightVolumeToClump(RpClump *clump, bool lit);
