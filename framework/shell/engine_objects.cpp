#include "framework/shell/engine_objects.h"

#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/skin.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "framework/shell/main_camera.h"

#include <unordered_set>
#include <vector>

void SetClumpVisible(RpClump *clump, bool visible)
{
    if (!clump)
        return;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *atomic, void *data) -> RpAtomic * {
            const RwUInt32 flags = RpAtomicGetFlags(atomic);
            RpAtomicSetFlags(atomic,
                             *static_cast<bool *>(data) ? flags | rpATOMICRENDER : flags & ~RwUInt32(rpATOMICRENDER));
            return atomic;
        },
        &visible);
}

void ForAllSkinnedAtomics(RpClump *clump, SkinCallBack callback, void *data)
{
    if (!clump || !callback)
        return;
    struct Walk {
        SkinCallBack callback;
        void *data;
    } walk = {callback, data};
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *atomic, void *data) -> RpAtomic * {
            const Walk *const walk = static_cast<const Walk *>(data);
            RpSkin *const skin = RpSkinGeometryGetSkin(RpAtomicGetGeometry(atomic));
            if (!skin)
                return atomic;
            return walk->callback(skin, walk->data) ? atomic : nullptr;
        },
        &walk);
}

namespace {

// The walks collect first and move afterwards: a world's lists change as objects leave it.
template <class T>
T *Collect(T *object, void *data)
{
    static_cast<std::vector<T *> *>(data)->push_back(object);
    return object;
}

RpWorldSector *CollectSectorAtomics(RpWorldSector *sector, void *data)
{
    RpWorldSectorForAllAtomics(sector, Collect<RpAtomic>, data);
    return sector;
}

}  // namespace

void MoveWorldContents(RpWorld *source, RpWorld *target)
{
    if (!source || !target || source == target)
        return;
    // Atomics are tied to the sectors they overlap when their frames are brought up to date:
    // one added since the last update would not be found in any sector yet.
    SyncDirtyFrames();
    std::vector<RpClump *> clumps;
    RpWorldForAllClumps(source, Collect<RpClump>, &clumps);
    for (RpClump *clump : clumps) {
        RpWorldRemoveClump(source, clump);
        RpWorldAddClump(target, clump);
    }
    std::vector<RpLight *> lights;
    RpWorldForAllLights(source, Collect<RpLight>, &lights);
    for (RpLight *light : lights) {
        RpWorldRemoveLight(source, light);
        RpWorldAddLight(target, light);
    }
    // An atomic ties to every sector it overlaps: each moves once, in the order first met. The
    // atomics of the clumps moved above have left the source's sectors already.
    std::vector<RpAtomic *> atomics;
    RpWorldForAllWorldSectors(source, CollectSectorAtomics, &atomics);
    std::unordered_set<RpAtomic *> moved;
    for (RpAtomic *atomic : atomics) {
        if (RpAtomicGetWorld(atomic) != source || !moved.insert(atomic).second)
            continue;
        RpWorldRemoveAtomic(source, atomic);
        RpWorldAddAtomic(target, atomic);
    }
}
