// Pick regions: the outline, the inverse of the region's matrix, the point test and the chunk.
#include "engine/toolkit2d/rt2d_pick_region.h"

#include "engine/core/error.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_fields.h"
#include "engine/toolkit2d/rt2d_path.h"

namespace {

bool IsPickRegion(const Rt2dObject *object) { return object && object->type == rt2DOBJECTTYPEPICKREGION; }

void Identity(RwMatrix *m)
{
    m->right = {1.0f, 0.0f, 0.0f};
    m->up = {0.0f, 1.0f, 0.0f};
    m->at = {0.0f, 0.0f, 1.0f};
    m->pos = {0.0f, 0.0f, 0.0f};
    m->flags = rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;
}

}  // namespace

Rt2dObject *Rt2dPickRegionCreate()
{
    Rt2dObject *const region = Rt2dObjectInit(rt2dObjectAlloc(), rt2DOBJECTTYPEPICKREGION);
    if (!region) {
        return nullptr;
    }
    region->data.pickRegion.path = Rt2dPathCreate();
    if (!region->data.pickRegion.path) {
        rt2dObjectFree(region);
        return nullptr;
    }
    Identity(&region->data.pickRegion.inverse);
    region->flags &= ~rt2dOBJECTFORM;
    return region;
}

RwBool Rt2dPickRegionDestroy(Rt2dObject *pickRegion) { return Rt2dObjectDestroy(pickRegion); }

void rt2dPickRegionDestroyData(Rt2dObject *pickRegion)
{
    if (pickRegion->data.pickRegion.path) {
        Rt2dPathDestroy(pickRegion->data.pickRegion.path);
    }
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
    if (step < 0) {
        return pickRegion;
    }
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
    const RwV3d in = {point->x, point->y, 0.0f};
    RwV3d local;
    RwV3dTransformPoint(&local, &in, &pickRegion->data.pickRegion.inverse);
    const RwV2d p = {local.x, local.y};
    return Rt2dSubPathIsInside(pickRegion->data.pickRegion.path, &p);
}

Rt2dObject *rt2dPickRegionCopy(Rt2dObject *destination, const Rt2dObject *source)
{
    if (!destination || !IsPickRegion(source)) {
        return nullptr;
    }
    Rt2dPath *path = nullptr;
    if (source->data.pickRegion.path) {
        path = Rt2dPathDuplicate(source->data.pickRegion.path);
        if (!path) {
            return nullptr;
        }
    }
    *destination = *source;
    destination->data.pickRegion.path = path;
    return destination;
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
    data.path = nullptr;
    Identity(&data.inverse);
    pickRegion->flags &= ~rt2dOBJECTFORM;
    if (!RwStreamFindChunk(stream, rt2dID_PATH, nullptr, nullptr)) {
        rt2dRefuseChunk("pick-region chunk", rwERRORREADSHORT, "no path chunk follows its header");
        return false;
    }
    data.path = Rt2dPathStreamRead(stream);
    return data.path != nullptr;
}

RwUInt32 Rt2dPickRegionStreamGetSize(const Rt2dObject *pickRegion)
{
    return rwCHUNKHEADERSIZE + Rt2dObjectHeaderStreamGetSize() + rt2dPickRegionBodyStreamGetSize(pickRegion);
}

Rt2dObject *Rt2dPickRegionStreamWrite(Rt2dObject *pickRegion, RwStream *stream)
{
    if (!IsPickRegion(pickRegion) || !stream || !pickRegion->data.pickRegion.path) {
        return nullptr;
    }
    rt2dFieldWriter out{stream};
    if (!out.Header(rt2dID_PICKREGION, Rt2dPickRegionStreamGetSize(pickRegion)) ||
        !Rt2dObjectHeaderStreamWrite(pickRegion, stream) || !rt2dPickRegionBodyStreamWrite(pickRegion, stream)) {
        return nullptr;
    }
    return pickRegion;
}

Rt2dObject *Rt2dPickRegionStreamRead(RwStream *stream)
{
    Rt2dObject *const region = rt2dObjectAlloc();
    if (!region || !stream) {
        rt2dObjectFree(region);
        rt2dRefuseChunk("pick-region chunk", rwERRORNOMEMORY, "no pick region can be made (is the 2-D toolkit open?)");
        return nullptr;
    }
    if (!Rt2dObjectHeaderStreamRead(region, stream)) {
        rt2dObjectFree(region);
        return nullptr;
    }
    if (region->type != rt2DOBJECTTYPEPICKREGION) {
        rt2dRefuseChunk("pick-region chunk", rwERRORBADARGUMENT, "its header is not of a pick region");
        rt2dObjectFree(region);
        return nullptr;
    }
    if (!rt2dPickRegionBodyStreamRead(region, stream)) {
        Rt2dObjectDestroy(region);
        return nullptr;
    }
    return region;
}
