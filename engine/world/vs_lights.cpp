// Lights of the vertex-shader paths: collected per object (at most fifteen of each kind), then
// written as constants from c4 in the layout the generator reads: ambient, directional lights,
// point-light groups and spot-light groups, each group of up to four led by a register of
// reciprocal ranges.
#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/atomic.h"
#include "engine/world/d3d9_vs_render.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"

namespace {

// Files a local light by its kind. Hard and soft spot lights share one list, and SetLights tells
// them apart again when it works out the cone. A full list drops the light silently, which keeps
// the count within the arrays and within the key's four-bit field. Other kinds are ignored here.
void List(RpD3D9VertexShaderLights *lists, RpLight *light)
{
    switch (RpLightGetType(light)) {
    case rpLIGHTPOINT:
        if (lists->numPoint < rpD3D9VSMAXLIGHTSOFAKIND) {
            lists->point[lists->numPoint++] = light;
        }
        break;
    case rpLIGHTSPOT:
    case rpLIGHTSPOTSOFT:
        if (lists->numSpot < rpD3D9VSMAXLIGHTSOFAKIND) {
            lists->spot[lists->numSpot++] = light;
        }
        break;
    default:
        break;
    }
}

// Global lights that light objects of `flag`: directional ones listed (when wanted), ambient
// ones summed. True when any was used.
bool Globals(RpWorld *world, RwUInt32 flag, RpD3D9VertexShaderLights *lists, bool directional, RwRGBAReal *ambient)
{
    bool any = false;
    RwLLLink *const end = rwLinkListGetTerminator(&world->directionalLightList);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&world->directionalLightList); link != end; link = link->next) {
        RpLight *const light = rwLLLinkGetData(link, RpLight, inWorld);
        // The flag picks the audience: the atomic path passes rpLIGHTLIGHTATOMICS, the sector path
        // rpLIGHTLIGHTWORLD.
        if (!(RpLightGetFlags(light) & flag)) {
            continue;
        }
        if (RpLightGetType(light) == rpLIGHTDIRECTIONAL) {
            if (directional && lists->numDirectional < rpD3D9VSMAXLIGHTSOFAKIND) {
                lists->directional[lists->numDirectional++] = light;
                any = true;
            }
        } else if (RpLightGetType(light) == rpLIGHTAMBIENT) {
            const RwRGBAReal *const c = RpLightGetColor(light);
            // The sum is added to what the caller passed in, so the caller has to start from zero.
            // It is not clamped: two lights with red 0.7 give 1.4.
            ambient->red += c->red;
            ambient->green += c->green;
            ambient->blue += c->blue;
            any = true;
        }
    }
    return any;
}

void Set4(float *r, RwReal x, RwReal y, RwReal z, RwReal w)
{
    r[0] = x;
    r[1] = y;
    r[2] = z;
    r[3] = w;
}

// The result points into the frame's matrix, or to a static origin for a light without a frame, so
// it is never null and the caller does not own it.
const RwV3d *WorldPosition(RpLight *light)
{
    static const RwV3d origin = {0, 0, 0};
    RwFrame *const frame = RpLightGetFrame(light);
    return frame ? &RwFrameGetWorldMatrix(frame)->pos : &origin;
}

// A light shines along the at axis of its frame; without a frame it shines along +z.
RwV3d WorldAt(RpLight *light)
{
    RwFrame *const frame = RpLightGetFrame(light);
    return frame ? RwFrameGetWorldMatrix(frame)->at : RwV3d{0, 0, 1};
}

// Takes the range into object space before inverting it, so the world matrix of the object has to
// be set first. A range of zero or less gives 0 instead of a division by zero.
RwReal Reciprocal(RwReal radius)
{
    RwReal r;
    RpD3D9WorldToObjectRadius(radius, &r);
    return r > 0.0f ? 1.0f / r : 0.0f;
}

}  // namespace

// Adds the ambient light to the caller's sum and lists the rest. SetLights passes localLights as
// "the geometry has normals": without them neither directional nor local lights are listed, and
// only ambient light reaches the object.
RwBool RpD3D9VertexShaderCollectAtomicLights(RwRGBAReal *ambient, RpAtomic *atomic, RpD3D9VertexShaderLights *lists,
                                             RwBool localLights)
{
    auto *const world = static_cast<RpWorld *>(RWSRCGLOBAL(curWorld));
    if (!world) {
        return 0;
    }
    bool any = Globals(world, rpLIGHTLIGHTATOMICS, lists, localLights != 0, ambient);
    if (!localLights) {
        return any;
    }
    // An atomic can lie in several sectors and a light can be tied to several of them. A new stamp
    // for each collection marks the lights already met, so each is tested and listed at most once.
    const RwUInt16 stamp = ++RWSRCGLOBAL(lightFrame);
    const RwSphere *const sphere = RpAtomicGetWorldBoundingSphere(atomic);
    RwLLLink *const tiesEnd = rwLinkListGetTerminator(&atomic->llWorldSectorsInAtomic);
    for (RwLLLink *t = rwLinkListGetFirstLLLink(&atomic->llWorldSectorsInAtomic); t != tiesEnd; t = t->next) {
        RpWorldSector *const sector = rwLLLinkGetData(t, RpTie, lAtomic)->worldSector;
        RwLLLink *const end = rwLinkListGetTerminator(&sector->lightsInWorldSector);
        for (RwLLLink *l = rwLinkListGetFirstLLLink(&sector->lightsInWorldSector); l != end; l = l->next) {
            RpLight *const light = rwLLLinkGetData(l, RpLightTie, lightInWorldSector)->light;
            if (!light || !(RpLightGetFlags(light) & rpLIGHTLIGHTATOMICS) || light->lightFrame == stamp) {
                continue;
            }
            // Stamped before the range test, since a light that fails it would fail again in the
            // next sector.
            light->lightFrame = stamp;
            RwV3d d;
            RwV3dSub(&d, WorldPosition(light), &sphere->center);
            const RwReal reach = RpLightGetRadius(light) + sphere->radius;
            // Sphere against sphere, compared squared to save a root. With light range 10 and
            // atomic radius 2 the reach is 12: at distance 11, 144 > 121 lists the light; at
            // exactly 12 it is left out. Spot lights are tested by range alone, not by their cone.
            if (reach * reach > RwV3dDotProduct(&d, &d)) {
                List(lists, light);
                any = true;
            }
        }
    }
    return any;
}

RwBool RpD3D9VertexShaderCollectSectorLights(RpD3D9VertexShaderLights *lists, RpWorldSector *sector,
                                             RwRGBAReal *ambient)
{
    auto *const world = static_cast<RpWorld *>(RWSRCGLOBAL(curWorld));
    if (!world) {
        return 0;
    }
    bool any = Globals(world, rpLIGHTLIGHTWORLD, lists, true, ambient);
    const RwUInt16 stamp = RWSRCGLOBAL(lightFrame);
    RwLLLink *const end = rwLinkListGetTerminator(&sector->lightsInWorldSector);
    for (RwLLLink *l = rwLinkListGetFirstLLLink(&sector->lightsInWorldSector); l != end; l = l->next) {
        RpLight *const light = rwLLLinkGetData(l, RpLightTie, lightInWorldSector)->light;
        if (!light || !(RpLightGetFlags(light) & rpLIGHTLIGHTWORLD) || light->lightFrame == stamp) {
            continue;
        }
        // No distance test here: being tied to the sector is enough.
        List(lists, light);
        any = true;
    }
    return any;
}

RwUInt32 RpD3D9VertexShaderSetLights(void *object, RwUInt8 type, float (*constants)[4], RwUInt32 *key)
{
    // Starts with no lights in the key; the counts are written at the end, once the lists are
    // final.
    rpD3D9VSKeySet(key, rpVSKEYDIRECTIONAL, 4, 0);
    rpD3D9VSKeySet(key, rpVSKEYPOINT, 4, 0);
    rpD3D9VSKeySet(key, rpVSKEYSPOT, 4, 0);
    auto *const world = static_cast<RpWorld *>(RWSRCGLOBAL(curWorld));
    RwUInt32 flags = 0;
    // Type 1 means an atomic, and its flags come from its geometry. Anything else takes the
    // world's flags, which are tested below with the geometry constants, so both flag sets have to
    // agree on those bits.
    if (type == 1) {
        const RpGeometry *const geometry = static_cast<RpAtomic *>(object)->geometry;
        flags = geometry ? geometry->flags : 0;
    } else if (world) {
        flags = world->flags;
    }
    RwRGBAReal ambient = {0, 0, 0, 0};
    RpD3D9VertexShaderLights lists{};
    bool lit = false;
    if ((flags & rpGEOMETRYLIGHT) && world) {
        lit = type == 1 ? RpD3D9VertexShaderCollectAtomicLights(&ambient, static_cast<RpAtomic *>(object), &lists,
                                                                (flags & rpGEOMETRYNORMALS) != 0)
                        : RpD3D9VertexShaderCollectSectorLights(&lists, static_cast<RpWorldSector *>(object), &ambient);
    }
    (void)lit;
    // The ambient register is written even when nothing is lit, so the block has at least one
    // register. Its w is 0 for prelit objects and 1 for others.
    Set4(constants[0], ambient.red, ambient.green, ambient.blue, (flags & rpGEOMETRYPRELIT) ? 0.0f : 1.0f);
    RwUInt32 r = 1;  // relative to c4
    for (RwUInt32 i = 0; i < lists.numDirectional; ++i) {
        // Directions and positions are turned into object space, so the world matrix has to be set
        // before this call.
        RwV3d at = WorldAt(lists.directional[i]), local;
        RpD3D9WorldToObjectDirection(&at, &local);
        const RwRGBAReal *const c = RpLightGetColor(lists.directional[i]);
        Set4(constants[r++], local.x, local.y, local.z, 0.0f);
        Set4(constants[r++], c->red, c->green, c->blue, 0.0f);
    }
    for (RwUInt32 first = 0; first < lists.numPoint; first += 4) {
        // The group's register comes first but is filled while its lights are written, so its
        // address is kept while r moves on. Five point lights take 1 + 4 * 2 registers, then 1 + 1
        // * 2, twelve in all; the second group's three spare reciprocals stay 0.
        float *const recips = constants[r++];
        Set4(recips, 0, 0, 0, 0);
        for (RwUInt32 k = 0; k < 4 && first + k < lists.numPoint; ++k) {
            RpLight *const light = lists.point[first + k];
            recips[k] = Reciprocal(RpLightGetRadius(light));
            RwV3d local;
            RpD3D9WorldToObjectPoint(WorldPosition(light), &local);
            const RwRGBAReal *const c = RpLightGetColor(light);
            Set4(constants[r++], local.x, local.y, local.z, 0.0f);
            Set4(constants[r++], c->red, c->green, c->blue, 0.0f);
        }
    }
    for (RwUInt32 first = 0; first < lists.numSpot; first += 4) {
        float *const recips = constants[r++];
        Set4(recips, 0, 0, 0, 0);
        for (RwUInt32 k = 0; k < 4 && first + k < lists.numSpot; ++k) {
            RpLight *const light = lists.spot[first + k];
            recips[k] = Reciprocal(RpLightGetRadius(light));
            RwV3d position, at = WorldAt(light), direction;
            RpD3D9WorldToObjectPoint(WorldPosition(light), &position);
            RpD3D9WorldToObjectDirection(&at, &direction);
            const RwReal cosine = std::cos(RpLightGetConeAngle(light));
            // Scale and offset of a linear ramp: x * d + y is 0 when d equals the cone's cosine
            // and 1 when d is 1. A cosine of 0.5 gives x = 2 and y = -1. A hard spot, or a cone so
            // narrow that 1 - cosine nears zero, takes a fixed steep scale instead; at 0.999 the
            // formula itself would give about 1000, so the two cases meet.
            const RwReal cone =
                RpLightGetType(light) == rpLIGHTSPOT || cosine >= 0.999f ? 999.99994f : 1.0f / (1.0f - cosine);
            const RwRGBAReal *const c = RpLightGetColor(light);
            Set4(constants[r++], position.x, position.y, position.z, 0.0f);
            Set4(constants[r++], direction.x, direction.y, direction.z, 0.0f);
            Set4(constants[r++], cone, -cosine * cone, 0.5f, 0.0f);
            Set4(constants[r++], c->red, c->green, c->blue, 0.0f);
        }
    }
    // ScaleLightColors and LightRegisters find their way through the block from these counts
    // alone, so they have to match what was written above.
    rpD3D9VSKeySet(key, rpVSKEYDIRECTIONAL, 4, lists.numDirectional);
    rpD3D9VSKeySet(key, rpVSKEYPOINT, 4, lists.numPoint);
    rpD3D9VSKeySet(key, rpVSKEYSPOT, 4, lists.numSpot);
    // The transform's four registers plus the r used here, so the result counts from c0.
    return 4 + r;
}

// Walks the block in the order SetLights wrote it, using the counts in the key, and scales only
// the colour registers. It works in place, so the caller has to restore the unscaled colours
// before each call. Ambient light takes its own factor; the other kinds take the diffuse one.
void RpD3D9VertexShaderScaleLightColors(float (*constants)[4], const RwUInt32 *key, RwReal ambientFactor,
                                        RwReal diffuseFactor)
{
    const RwUInt32 nd = rpD3D9VSKeyGet(*key, rpVSKEYDIRECTIONAL, 4);
    const RwUInt32 np = rpD3D9VSKeyGet(*key, rpVSKEYPOINT, 4);
    const RwUInt32 ns = rpD3D9VSKeyGet(*key, rpVSKEYSPOT, 4);
    auto scale = [diffuseFactor](float *c) {
        c[0] *= diffuseFactor;
        c[1] *= diffuseFactor;
        c[2] *= diffuseFactor;
    };
    constants[0][0] *= ambientFactor;
    constants[0][1] *= ambientFactor;
    constants[0][2] *= ambientFactor;
    RwUInt32 r = 1;
    for (RwUInt32 i = 0; i < nd; ++i, r += 2) {
        // Each light is a direction or position register followed by its colour, hence r + 1.
        scale(constants[r + 1]);
    }
    for (RwUInt32 first = 0; first < np; first += 4) {
        ++r;  // reciprocal ranges
        for (RwUInt32 k = 0; k < 4 && first + k < np; ++k, r += 2) {
            scale(constants[r + 1]);
        }
    }
    for (RwUInt32 first = 0; first < ns; first += 4) {
        ++r;
        for (RwUInt32 k = 0; k < 4 && first + k < ns; ++k, r += 4) {
            // A spot light has position, direction and cone before its colour, hence r + 3.
            scale(constants[r + 3]);
        }
    }
    // By now r is the size of the whole block, so the unchanged registers are uploaded along with
    // the scaled ones.
    RwD3D9SetVertexShaderConstant(4, constants, r);
}
