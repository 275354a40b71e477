/*
 * Answers questions about a clump by walking its atomics with small callbacks that pass results
 * through the walk's data pointer, and hands clumps to an installed light volume manager. The
 * manager is one shared pointer that is not owned, so whoever installs it must set null before
 * destroying it.
 */
#include "framework/maths/clump_helpers.h"

#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"

namespace {

ILightVolumeManager *g_lightVolumeManager = nullptr;

}  // namespace

RwSphere *GetClumpBoundingSphere(RwSphere *out, RpClump *clump)
{
    RpAtomic *first = nullptr;
    if (clump)
        RpClumpForAllAtomics(
            clump,
            [](RpAtomic *atomic, void *data) -> RpAtomic * {
                *static_cast<RpAtomic **>(data) = atomic;
                // Returning null ends the walk, so only the first atomic is stored.
                return nullptr;
            },
            &first);
    const RwSphere *const sphere = first ? RpAtomicGetWorldBoundingSphere(first) : nullptr;
    *out = sphere ? *sphere : RwSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
    return out;
}

// Each call multiplies again: two calls on one atomic make its own radius 25 times as large,
// unless a resync falls between them.
RpAtomic *EnlargeAtomicBoundingSphere(RpAtomic *atomic, void *)
{
    if (RpGeometry *const geometry = RpAtomicGetGeometry(atomic))
        if (geometry->numMorphTargets > 0)
            RpGeometryGetMorphTarget(geometry, 0)->boundingSphere.radius *= 5.0f;
    // The resync has to come before the atomic's own radius is enlarged, since a later one would
    // overwrite the enlarged value.
    if (atomic->interpolator.flags & rpINTERPOLATORDIRTYSPHERE)
        RpAtomicResyncInterpolatedSphere(atomic);
    atomic->boundingSphere.radius *= 5.0f;
    return atomic;
}

// The counts are zeroed before the null test, so a null clump still leaves valid zeros. A geometry
// used by two atomics is counted twice.
RpClump *SumClumpGeometryCounts(RpClump *clump, ClumpGeometryCounts *out)
{
    *out = ClumpGeometryCounts{0, 0, 0, 0};
    if (!clump)
        return clump;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *atomic, void *data) -> RpAtomic * {
            auto *const counts = static_cast<ClumpGeometryCounts *>(data);
            ++counts->atomics;
            if (const RpGeometry *const geometry = RpAtomicGetGeometry(atomic)) {
                counts->materials += RpGeometryGetNumMaterials(geometry);
                counts->vertices += geometry->numVertices;
                counts->triangles += geometry->numTriangles;
            }
            return atomic;
        },
        out);
    return clump;
}

void SetLightVolumeManager(ILightVolumeManager *manager) { g_lightVolumeManager = manager; }
ILightVolumeManager *GetLightVolumeManager() { return g_lightVolumeManager; }
bool LightVolumeManagerExists() { return g_lightVolumeManager != nullptr; }

void ApplyLightVolumeToClump(RpClump *clump, bool lit)
{
    if (clump && g_lightVolumeManager)
        g_lightVolumeManager->SetUpClump(clump, lit);
}
