/*
 * Draws atomics and world sectors through Direct3D 9 fixed-function state, with one pipeline node
 * for each of the two kinds of object. A node body takes its object from the pipeline parameter,
 * leaves early when there is nothing to draw, and brings the instance data up to date. It then
 * runs the lighting callback, sets the world transform and normal handling, and runs the render
 * callback, in that order. The callbacks sit in the node's private data, where the init functions
 * put defaults and the setters can replace them. Lighting depends on the engine's current world
 * and on a shared light counter, which keeps a light listed in several sectors from being handled
 * twice for one atomic.
 */
#include "engine/world/all_in_one.h"

#include <cmath>
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/matrix.h"
#include "engine/core/resources.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/world/atomic.h"
#include "engine/world/d3d9_light.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"

namespace {

// The cast holds because both definitions below give sizeof(RpD3D9AllInOneNodeData) as their
// private data size. Nodes of any other definition must not reach the callback setters and
// getters, which come through here.
RpD3D9AllInOneNodeData *DataOf(RxPipelineNode *node)
{
    return static_cast<RpD3D9AllInOneNodeData *>(node->privateData);
}

RxNodeDefinition atomicNode = {"nodeD3D9AtomicAllInOne.csl",
                               RpD3D9AtomicAllInOneNodeBody,
                               nullptr,
                               nullptr,
                               RpD3D9AtomicAllInOneNodeInit,
                               nullptr,
                               nullptr,
                               nullptr,
                               0,
                               nullptr,
                               nullptr,
                               0,
                               nullptr,
                               sizeof(RpD3D9AllInOneNodeData),
                               0,
                               0,
                               0};

RxNodeDefinition sectorNode = {"nodeD3D9WorldSectorAllInOne.csl",
                               RpD3D9WorldSectorAllInOneNodeBody,
                               nullptr,
                               nullptr,
                               RpD3D9WorldSectorAllInOneNodeInit,
                               nullptr,
                               nullptr,
                               nullptr,
                               0,
                               nullptr,
                               nullptr,
                               0,
                               nullptr,
                               sizeof(RpD3D9AllInOneNodeData),
                               0,
                               0,
                               0};

bool LightingOn()
{
    // Starts at zero so that a query which leaves it untouched reads as lighting off.
    RwUInt32 lighting = 0;
    RwD3D9GetRenderState(gfx::RS_LIGHTING, &lighting);
    return lighting != 0;
}

// Normals need normalising when the world matrix scales by more than a tenth either way.
bool NeedsNormalising(const RwMatrix *matrix)
{
    // Either flag marks the axes as already of unit length, so measuring them can be skipped.
    if (matrix->flags & (rwMATRIXTYPENORMAL | rwMATRIXINTERNALIDENTITY)) {
        return false;
    }
    for (const RwV3d *axis : {&matrix->right, &matrix->up, &matrix->at}) {
        const RwReal squared = RwV3dDotProduct(axis, axis);
        // The limits apply to squared length, so an axis passes between about 0.949 and 1.049. A
        // scale of 1.04 gives 1.0816 and is left alone; 1.05 gives 1.1025 and asks for
        // normalising.
        if (squared > 1.1f || squared < 0.9f) {
            return true;
        }
    }
    return false;
}

}  // namespace

RxNodeDefinition *RxNodeDefinitionGetD3D9AtomicAllInOne() { return &atomicNode; }
RxNodeDefinition *RxNodeDefinitionGetD3D9WorldSectorAllInOne() { return &sectorNode; }

// Replaces all four callbacks at once, so one installed through a setter survives only if it is
// set after this has run.
RwBool RpD3D9AtomicAllInOneNodeInit(RxPipelineNode *node)
{
    *DataOf(node) = RpD3D9AllInOneNodeData{RpD3D9AtomicInstanceCallback, RpD3D9AtomicReinstanceCallback,
                                           RpD3D9AtomicLightingCallback, RpD3D9DefaultRenderCallback};
    return 1;
}

// The reinstance slot is null because the sector body hands only the instance callback to
// RpD3D9WorldSectorUseInstance. Setting one on a sector node changes nothing there.
RwBool RpD3D9WorldSectorAllInOneNodeInit(RxPipelineNode *node)
{
    *DataOf(node) = RpD3D9AllInOneNodeData{RpD3D9WorldSectorInstanceCallback, nullptr,
                                           RpD3D9WorldSectorLightingCallback, RpD3D9DefaultRenderCallback};
    return 1;
}

RwBool RpD3D9AtomicAllInOneNodeBody(RxPipelineNode *node, const RxPipelineNodeParam *params)
{
    auto *const atomic = static_cast<RpAtomic *>(params->dataParam);
    RpD3D9AllInOneNodeData *const data = DataOf(node);
    RpGeometry *const geometry = atomic->geometry;
    // Nothing to draw counts as success, so an empty atomic does not make the node report a
    // failure.
    if (!geometry || geometry->numVertices == 0 || !geometry->mesh || geometry->mesh->numMeshes == 0) {
        return 1;
    }
    RwResourceEntry *entry = nullptr;
    // There are two outcomes to tell apart: a false result is a failure and returns 0, while
    // success with a null entry just means there is nothing to light or draw.
    if (!RpD3D9AtomicUseInstance(atomic, data->instanceCallback, data->reinstanceCallback, &entry)) {
        return 0;
    }
    if (!entry) {
        return 1;
    }
    // Tested after the instancing call, so native geometry still goes through that step but gets
    // no lighting, transform or drawing from this node.
    if (geometry->flags & rpGEOMETRYNATIVEINSTANCE) {
        return 1;
    }
    // Lights have to be in place before the render callback draws. With a null callback the device
    // keeps the lighting of whatever was drawn before.
    if (data->lightingCallback) {
        data->lightingCallback(atomic);
    }
    RwFrame *const frame = RpAtomicGetFrame(atomic);
    const RwMatrix *const matrix = frame ? RwFrameGetWorldMatrix(frame) : nullptr;
    RwD3D9SetTransformWorld(matrix);
    // A scaling world matrix also scales the normals, which would change the lit brightness. The
    // lighting state is read after the lighting callback so that any change made there counts.
    // Writing 0 in the other cases also clears a 1 left by an earlier atomic.
    RwD3D9SetRenderState(gfx::RS_NORMALIZENORMALS, LightingOn() && matrix && NeedsNormalising(matrix) ? 1 : 0);
    if (data->renderCallback) {
        data->renderCallback(entry, atomic, rpD3D9RENDERATOMIC, geometry->flags);
    }
    return 1;
}

RwBool RpD3D9WorldSectorAllInOneNodeBody(RxPipelineNode *node, const RxPipelineNodeParam *params)
{
    auto *const sector = static_cast<RpWorldSector *>(params->dataParam);
    RpD3D9AllInOneNodeData *const data = DataOf(node);
    // This comes before the world lookup, so an empty sector succeeds even with no current world.
    if (sector->numVertices == 0 || !sector->mesh || sector->mesh->numMeshes == 0) {
        return 1;
    }
    const auto *const world = static_cast<const RpWorld *>(RWSRCGLOBAL(curWorld));
    // The flags that steer instancing and drawing come from the world, so a sector with geometry
    // cannot go on without one.
    if (!world) {
        return 0;
    }
    const RwUInt32 flags = world->flags;
    RwResourceEntry *entry = nullptr;
    if (!RpD3D9WorldSectorUseInstance(sector, flags, data->instanceCallback, &entry)) {
        return 0;
    }
    if (flags & rpWORLDNATIVEINSTANCE) {
        return 1;
    }
    if (!entry) {
        return 1;
    }
    if (data->lightingCallback) {
        data->lightingCallback(sector);
    }
    // Sectors are drawn with no world matrix of their own. Both states are set explicitly because
    // an atomic drawn earlier may have left its matrix and normalising on.
    RwD3D9SetTransformWorld(nullptr);
    RwD3D9SetRenderState(gfx::RS_NORMALIZENORMALS, 0);
    if (data->renderCallback) {
        data->renderCallback(entry, sector, rpD3D9RENDERWORLDSECTOR, flags);
    }
    return 1;
}

// Gathers lights in two passes: first the world's global list, then the local lights of each
// sector the atomic is tied to. Geometry without normals gets only the ambient sum, since
// directional and local lights need normals.
void RpD3D9AtomicLightingCallback(void *object)
{
    auto *const atomic = static_cast<RpAtomic *>(object);
    const RpGeometry *const geometry = atomic->geometry;
    auto *const world = static_cast<RpWorld *>(RWSRCGLOBAL(curWorld));
    if (!(geometry->flags & rpGEOMETRYLIGHT) || !world) {
        RpD3D9LightsApply(0);
        return;
    }
    const bool normals = (geometry->flags & rpGEOMETRYNORMALS) != 0;
    RwReal *const ambient = rwD3D9AmbientLightColour();
    // The sum is shared storage, so it restarts for each atomic. Ambient lights then add up
    // without a clamp here: reds of 0.3 and 0.4 give 0.7.
    ambient[0] = ambient[1] = ambient[2] = 0.0f;
    ambient[3] = 1.0f;
    bool globalMatched = false;
    RwLLLink *const globalEnd = rwLinkListGetTerminator(&world->directionalLightList);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&world->directionalLightList); link != globalEnd;
         link = link->next) {
        RpLight *const light = rwLLLinkGetData(link, RpLight, inWorld);
        if (!(RpLightGetFlags(light) & rpLIGHTLIGHTATOMICS)) {
            continue;
        }
        // Any light in this list that is not directional is treated as ambient.
        if (RpLightGetType(light) != rpLIGHTDIRECTIONAL) {
            const RwRGBAReal *const colour = RpLightGetColor(light);
            ambient[0] += colour->red;
            ambient[1] += colour->green;
            ambient[2] += colour->blue;
            globalMatched = true;
        } else if (normals) {
            RpD3D9LightSetDirectional(light);
            globalMatched = true;
        }
    }
    // Clears the ambient state so that a colour left by an earlier object does not carry over when
    // only local lights, or none, reach this atomic.
    if (!globalMatched) {
        RwD3D9SetRenderState(gfx::RS_AMBIENT, 0);
    }
    bool localSet = false;
    if (normals) {
        // An atomic can span several sectors that list the same light. Lights carrying this new
        // stamp have been handled for this atomic.
        const RwUInt16 stamp = ++RWSRCGLOBAL(lightFrame);
        const RwSphere *const sphere = RpAtomicGetWorldBoundingSphere(atomic);
        RwLLLink *const tiesEnd = rwLinkListGetTerminator(&atomic->llWorldSectorsInAtomic);
        for (RwLLLink *t = rwLinkListGetFirstLLLink(&atomic->llWorldSectorsInAtomic); t != tiesEnd; t = t->next) {
            RpWorldSector *const sector = rwLLLinkGetData(t, RpTie, lAtomic)->worldSector;
            RwLLLink *const lightsEnd = rwLinkListGetTerminator(&sector->lightsInWorldSector);
            for (RwLLLink *l = rwLinkListGetFirstLLLink(&sector->lightsInWorldSector); l != lightsEnd; l = l->next) {
                RpLight *const light = rwLLLinkGetData(l, RpLightTie, lightInWorldSector)->light;
                if (!light || !(RpLightGetFlags(light) & rpLIGHTLIGHTATOMICS) || light->lightFrame == stamp) {
                    continue;
                }
                // Stamped before the frame and distance tests, so a light rejected once is not
                // tested again from the next sector.
                light->lightFrame = stamp;
                RwFrame *const frame = RpLightGetFrame(light);
                if (!frame) {
                    continue;
                }
                const RwV3d &position = RwFrameGetWorldMatrix(frame)->pos;
                RwV3d d;
                RwV3dSub(&d, &position, &sphere->center);
                const RwReal reach = RpLightGetRadius(light) + sphere->radius;
                // Comparing squares avoids a square root. A light of radius 5 and a sphere of
                // radius 2 reach 7: at distance 6, 49 > 36 sets the light, while at exactly 7 the
                // two only touch and it is skipped.
                if (reach * reach > RwV3dDotProduct(&d, &d)) {
                    // The call stands left of the || so that it still runs for later lights once
                    // one has been set.
                    localSet = RpD3D9LightSetLocal(light) || localSet;
                }
            }
        }
    }
    RpD3D9LightsApply(localSet || globalMatched);
}

// Unlike the atomic version, this makes no distance test: being listed in the sector is enough for
// a light to be tried.
void RpD3D9WorldSectorLightingCallback(void *object)
{
    auto *const sector = static_cast<RpWorldSector *>(object);
    const auto *const world = static_cast<const RpWorld *>(RWSRCGLOBAL(curWorld));
    if (!world || !(world->flags & rpWORLDLIGHT)) {
        RpD3D9LightsApply(0);
        return;
    }
    const bool globalMatched = RpD3D9LightsSetGlobal(rpLIGHTLIGHTWORLD) != 0;
    // The walk below covers a single sector's list, so it does without the stamps; the counter
    // still moves on.
    ++RWSRCGLOBAL(lightFrame);
    bool localSet = false;
    RwLLLink *const end = rwLinkListGetTerminator(&sector->lightsInWorldSector);
    for (RwLLLink *l = rwLinkListGetFirstLLLink(&sector->lightsInWorldSector); l != end; l = l->next) {
        RpLight *const light = rwLLLinkGetData(l, RpLightTie, lightInWorldSector)->light;
        if (light && (RpLightGetFlags(light) & rpLIGHTLIGHTWORLD)) {
            localSet = RpD3D9LightSetLocal(light) || localSet;
        }
    }
    RpD3D9LightsApply(globalMatched || localSet);
}

// The type decides the cast: anything other than rpD3D9RENDERATOMIC is read as a world sector, so
// it must match the object. With no current camera the object counts as not inside and clipping
// stays on.
void RpD3D9ObjectSetClipping(void *object, RwUInt8 type)
{
    const RwCamera *const camera = RWSRCGLOBAL(curCamera);
    bool inside = false;
    if (camera) {
        if (type == rpD3D9RENDERATOMIC) {
            inside = RwD3D9CameraIsSphereFullyInsideFrustum(
                camera, RpAtomicGetWorldBoundingSphere(static_cast<RpAtomic *>(object)));
        } else {
            inside = RwD3D9CameraIsBBoxFullyInsideFrustum(camera, &static_cast<RpWorldSector *>(object)->boundingBox);
        }
    }
    RwD3D9SetRenderState(gfx::RS_CLIPPING, inside ? 0 : 1);
}

void RpD3D9AllInOneSetInstanceCallBack(RxPipelineNode *node, RpD3D9AllInOneInstanceCallBack callback)
{
    DataOf(node)->instanceCallback = callback;
}
RpD3D9AllInOneInstanceCallBack RpD3D9AllInOneGetInstanceCallBack(RxPipelineNode *node)
{
    return DataOf(node)->instanceCallback;
}
void RpD3D9AllInOneSetReinstanceCallBack(RxPipelineNode *node, RpD3D9AllInOneReinstanceCallBack callback)
{
    DataOf(node)->reinstanceCallback = callback;
}
RpD3D9AllInOneReinstanceCallBack RpD3D9AllInOneGetReinstanceCallBack(RxPipelineNode *node)
{
    return DataOf(node)->reinstanceCallback;
}
void RpD3D9AllInOneSetLightingCallBack(RxPipelineNode *node, RpD3D9AllInOneLightingCallBack callback)
{
    DataOf(node)->lightingCallback = callback;
}
RpD3D9AllInOneLightingCallBack RpD3D9AllInOneGetLightingCallBack(RxPipelineNode *node)
{
    return DataOf(node)->lightingCallback;
}
// Null is accepted: the node bodies then still instance and light the object but skip the draw.
// The lighting callback may be null in the same way.
void RpD3D9AllInOneSetRenderCallBack(RxPipelineNode *node, RpD3D9AllInOneRenderCallBack callback)
{
    DataOf(node)->renderCallback = callback;
}
RpD3D9AllInOneRenderCallBack RpD3D9AllInOneGetRenderCallBack(RxPipelineNode *node)
{
    return DataOf(node)->renderCallback;
}

// Returns null when there is no current world, otherwise whatever the world's callback returns.
RpWorldSector *RpWorldSectorRender(RpWorldSector *sector)
{
    const auto *const world = static_cast<const RpWorld *>(RWSRCGLOBAL(curWorld));
    return world ? world->renderCallBack(sector) : nullptr;
}

RwInt32 RpD3D9RealToInt(RwReal value)
{
    // As the processor converts: not-a-number and values past the 32-bit range give 0x80000000.
    const double r = std::nearbyint(static_cast<double>(value));
    // Not-a-number fails both comparisons, so the cast, which is undefined outside the range, sees
    // only values that fit.
    return r >= -2147483648.0 && r < 2147483648.0 ? static_cast<RwInt32>(r) : INT32_MIN;
}
