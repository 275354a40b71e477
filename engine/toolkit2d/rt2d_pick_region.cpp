// Pick regions: the outline, the inverse of the region's matrix, the point test and the chunk.
#include "engine/toolkit2d/rt2d_pick_region.h"

#include "engine/core/error.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_fields.h"
#include "engine/toolkit2d/rt2d_path.h"

namespace {

// Keeps an outline together with the inverse of the region's current matrix, so that a point in
// scene coordinates can be carried back into the outline's own coordinates and tested there. The
// update step refreshes the inverse while the tree's matrices are walked; the point test just
// reads it, so its answer reflects the last update. The stream body carries the path alone, and
// reading starts again from an identity inverse.
bool IsPickRegion(const Rt2dObject *object) { return object && object->type == rt2DOBJECTTYPEPICKREGION; }

}  // namespace

Rt2dObject *Rt2dPickRegionInit(Rt2dObject *object)
{
    if (!Rt2dObjectInit(object, rt2DOBJECTTYPEPICKREGION)) {
        return nullptr;
    }
    object->data.pickRegion.path = Rt2dPathCreate();
    if (!object->data.pickRegion.path) {
        return nullptr;
    }
    object->data.pickRegion.inverse.flags = 0;
    RwMatrixSetIdentity(&object->data.pickRegion.inverse);
    object->flags &= ~rt2dOBJECTFORM;
    return object;
}

Rt2dObject *Rt2dPickRegionCreate()
{
    Rt2dObject *const region = rt2dObjectAlloc();
    if (region && !Rt2dPickRegionInit(region)) {
        // A failed init leaves no path behind, so freeing the record is enough as far as the
        // outline goes.
        rt2dObjectFree(region);
        return nullptr;
    }
    return region;
}

RwBool Rt2dPickRegionDestroy(Rt2dObject *pickRegion) { return Rt2dObjectDestroy(pickRegion); }

void rt2dPickRegionDestroyData(Rt2dObject *pickRegion)
{
    if (pickRegion->data.pickRegion.path) {
        Rt2dPathDestroy(pickRegion->data.pickRegion.path);
    }
    // Cleared so that a repeated call finds no path to destroy twice.
    pickRegion->data.pickRegion.path = nullptr;
}

Rt2dPath *Rt2dPickRegionGetPath(const Rt2dObject *pickRegion)
{
    return IsPickRegion(pickRegion) ? pickRegion->data.pickRegion.path : nullptr;
}

Rt2dObject *Rt2dPickRegionUpdate(Rt2dObject *pickRegion)
{
    if (!IsPickRegion(pickRegion)) {
        return nullptr;
    }
    if (!Rt2dObjectIsVisible(pickRegion)) {
        return pickRegion;
    }
    const RwInt32 step = rt2dObjectMatrixStep(pickRegion);
    // A negative step returns without a pop; other results are paired with the Rt2dCTMPop below.
    if (step < 0) {
        return pickRegion;
    }
    // The inverse is worked out again only on a step of 1, the result on which scenes also mark
    // their children's matrices as changed. Otherwise the stored one still fits.
    if (step == 1) {
        RwMatrix &inverse = pickRegion->data.pickRegion.inverse;
        inverse.flags = 0;
        RwMatrixInvert(&inverse, &pickRegion->currentMatrix);
    }
    Rt2dCTMPop();
    return pickRegion;
}

RwBool Rt2dPickRegionIsPointIn(const Rt2dObject *pickRegion, const RwV2d *point)
{
    if (!IsPickRegion(pickRegion) || !point || !Rt2dObjectIsVisible(pickRegion) || !pickRegion->data.pickRegion.path) {
        return 0;
    }
    // The region's matrix takes outline coordinates to scene coordinates, so the inverse takes the
    // point back. For a region moved by (10, 5), the point (12, 6) is tested as (2, 1).
    const RwV3d in = {point->x, point->y, 0.0f};
    RwV3d local;
    RwV3dTransformPoint(&local, &in, &pickRegion->data.pickRegion.inverse);
    const RwV2d p = {local.x, local.y};
    return Rt2dSubPathIsInside(pickRegion->data.pickRegion.path, &p);
}

// The chunk.

RwUInt32 rt2dPickRegionBodyStreamGetSize(const Rt2dObject *pickRegion)
{
    const Rt2dPath *const path = pickRegion->data.pickRegion.path;
    return path ? Rt2dPathStreamGetSize(path) : 0;
}

bool rt2dPickRegionBodyStreamWrite(const Rt2dObject *pickRegion, RwStream *stream)
{
    Rt2dPath *const path = pickRegion->data.pickRegion.path;
    return path && Rt2dPathStreamWrite(path, stream);
}

bool rt2dPickRegionBodyStreamRead(Rt2dObject *pickRegion, RwStream *stream)
{
    Rt2dPickRegionData &data = pickRegion->data.pickRegion;
    // Nulled before anything can fail, so destroying the object after a refused read meets no
    // stale pointer.
    data.path = nullptr;
    data.inverse.flags = 0;
    RwMatrixSetIdentity(&data.inverse);
    pickRegion->flags &= ~rt2dOBJECTFORM;
    if (!RwStreamFindChunk(stream, rt2dID_PATH, nullptr, nullptr)) {
        rt2dRefuseChunk("pick-region chunk", rwERRORREADSHORT, "no path chunk follows its header");
        return false;
    }
    data.path = Rt2dPathStreamRead(stream);
    return data.path != nullptr;
}

RwUInt32 Rt2dPickRegionStreamGetSize(const Rt2dObject *pickRegion) { return rt2dObjectStreamGetSize(pickRegion); }

Rt2dObject *Rt2dPickRegionStreamWrite(Rt2dObject *pickRegion, RwStream *stream)
{
    if (!pickRegion || pickRegion->type != rt2DOBJECTTYPEPICKREGION || !pickRegion->data.pickRegion.path) {
        return nullptr;
    }
    return rt2dObjectStreamWrite(pickRegion, stream, rt2DOBJECTTYPEPICKREGION);
}

Rt2dObject *Rt2dPickRegionStreamRead(RwStream *stream) { return rt2dObjectStreamRead(stream, rt2DOBJECTTYPEPICKREGION); }
