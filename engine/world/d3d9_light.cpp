/*
 * Turns engine lights into device lights, one drawn object at a time. RpD3D9LightPluginAttach must
 * come first, since every access to a light's extra data goes through the offset it obtains. For
 * each object, the global and local setters fill a device record and append the light's index to a
 * current list; RpD3D9LightsApply then enables that list, disables leftovers of the previous
 * object and swaps the two lists. Lists, index allocator and record templates are file-level state
 * shared by all calls, so objects must be handled strictly one after another.
 */
#include "engine/world/d3d9_light.h"

#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/matrix.h"
#include "engine/core/plugin_offsets.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/world/light.h"
#include "engine/world/world.h"

namespace {

constexpr RwUInt32 listHint = 0x103050D;
constexpr RwUInt32 lightExtensionId = 0x505;
constexpr RwReal pi = 3.14159265358979f;

// Extra data inside each RpLight. An index of -1 means no device light has been taken yet; the
// attenuation values are stored for a radius of 1 and scaled when the light is set.
struct LightData {
    RwInt32 index;
    RwReal attenuation[3];
};

// Byte offset of LightData within a light, negative while the extension is not registered.
RwInt32 dataOffset = -1;

// Index allocation.
RwInt32 nextIndex = 0;
// Stack of indices given back by destroyed lights. TakeIndex empties it before counting nextIndex
// up.
RwInt32 *freed = nullptr;
RwInt32 numFreed = 0;
RwInt32 freedCapacity = 0;
// The current object's indices and the previous object's.
RwInt32 *current = nullptr;
RwInt32 numCurrent = 0;
RwInt32 currentCapacity = 0;
// What is enabled on the device since the last lit object. RpD3D9LightsApply compares against it.
RwInt32 *previous = nullptr;
RwInt32 numPrevious = 0;
RwInt32 previousCapacity = 0;
RwUInt32 maxActive = 0;  // 0: no limit
// Filled anew for each light, but only in part: a field that a setter does not write keeps its
// value from ResetTemplates or from the light before.
gfx::Light directionalTemplate;
gfx::Light localTemplate;

LightData *Data(const RpLight *light)
{
    return reinterpret_cast<LightData *>(reinterpret_cast<RwUInt8 *>(const_cast<RpLight *>(light)) + dataOffset);
}

void *Construct(void *object, RwInt32, RwInt32)
{
    LightData *const data = Data(static_cast<RpLight *>(object));
    data->index = -1;
    // Direct3D divides the light by a0 + a1*d + a2*d*d. With 1, 0, 5 and distances measured in
    // radii, the centre gets full intensity and the edge of the radius 1/6.
    data->attenuation[0] = 1.0f;
    data->attenuation[1] = 0.0f;
    data->attenuation[2] = 5.0f;
    return object;
}

void *Destruct(void *object, RwInt32, RwInt32)
{
    LightData *const data = Data(static_cast<RpLight *>(object));
    if (data->index < 0) {
        return object;
    }
    // True while some other light still holds an index. With nextIndex 3 and one index freed, 1 <
    // 2 and this one is pushed; with two freed, this is the last one out and the allocator starts
    // over.
    if (numFreed < nextIndex - 1) {
        if (numFreed == freedCapacity) {
            const RwInt32 capacity = freedCapacity + 256;
            // Kept in a separate pointer so that the old stack stays valid if growing fails.
            auto *const grown = static_cast<RwInt32 *>(RwRealloc(freed, sizeof(RwInt32) * capacity, listHint));
            if (!grown) {
                data->index = -1;
                return object;  // the index is lost; the next ones keep counting up
            }
            freed = grown;
            freedCapacity = capacity;
        }
        freed[numFreed++] = data->index;
    } else {
        // Every index is free again.
        nextIndex = 0;
        numFreed = 0;
        RwFree(freed);
        freed = nullptr;
        freedCapacity = 0;
    }
    data->index = -1;
    return object;
}

void *Copy(void *dst, const void *src, RwInt32, RwInt32)
{
    LightData *const to = Data(static_cast<RpLight *>(dst));
    const LightData *const from = Data(static_cast<const RpLight *>(src));
    std::memcpy(to->attenuation, from->attenuation, sizeof to->attenuation);
    // The copy must take an index of its own. Sharing one would make the two lights overwrite each
    // other's device record.
    to->index = -1;
    return dst;
}

RwInt32 TakeIndex(RpLight *light)
{
    LightData *const data = Data(light);
    if (data->index < 0) {
        // Last freed, first reused: with freed holding 4 and 1, the next lights get 1, then 4,
        // then nextIndex. A light keeps its index until it is destroyed.
        data->index = numFreed > 0 ? freed[--numFreed] : nextIndex++;
    }
    return data->index;
}

// Adds an index to the current object's list in order of arrival, which decides who is kept when
// the device limit cuts the list. Duplicates are not looked for.
bool AppendCurrent(RwInt32 index)
{
    if (numCurrent == currentCapacity) {
        const RwInt32 capacity = currentCapacity + 8;
        auto *const grown = static_cast<RwInt32 *>(RwRealloc(current, sizeof(RwInt32) * capacity, listHint));
        if (!grown) {
            return false;  // the light stays unset for this object
        }
        std::memset(grown + currentCapacity, 0, sizeof(RwInt32) * 8);
        current = grown;
        currentCapacity = capacity;
    }
    current[numCurrent++] = index;
    return true;
}

// World-space direction of the light, taken from its frame's at axis; a light without a frame
// points along +z.
gfx::Vector3 AtVector(RpLight *light)
{
    RwFrame *const frame = RpLightGetFrame(light);
    if (!frame) {
        return gfx::Vector3{0.0f, 0.0f, 1.0f};
    }
    const RwMatrix *const m = RwFrameGetWorldMatrix(frame);
    return gfx::Vector3{m->at.x, m->at.y, m->at.z};
}

// Specular, ambient and falloff are set only here, and so is the directional type. The setters
// rely on them staying put.
void ResetTemplates()
{
    directionalTemplate = gfx::Light{};
    directionalTemplate.type = gfx::LIGHT_DIRECTIONAL;
    directionalTemplate.diffuse.a = 1.0f;
    directionalTemplate.specular = gfx::ColorValue{0.0f, 0.0f, 0.0f, 1.0f};
    directionalTemplate.ambient = gfx::ColorValue{0.0f, 0.0f, 0.0f, 1.0f};
    localTemplate = gfx::Light{};
    localTemplate.diffuse.a = 1.0f;
    localTemplate.specular = gfx::ColorValue{0.0f, 0.0f, 0.0f, 1.0f};
    localTemplate.ambient = gfx::ColorValue{0.0f, 0.0f, 0.0f, 1.0f};
    localTemplate.falloff = 1.0f;
}

void ResetAmbient()
{
    RwReal *const ambient = rwD3D9AmbientLightColour();
    ambient[0] = ambient[1] = ambient[2] = 0.0f;
    ambient[3] = 1.0f;
}

}  // namespace

RwBool RpD3D9LightPluginAttach()
{
    rwPluginOffsetClearOnClose(&dataOffset);
    dataOffset = RpLightRegisterPlugin(sizeof(LightData), lightExtensionId, Construct, Destruct, Copy);
    return dataOffset >= 0;
}

RpLight *RpD3D9LightSetAttenuationParams(RpLight *light, const RwReal *params)
{
    // Three values: constant, linear and quadratic. The device record changes only the next time
    // the light is set.
    std::memcpy(Data(light)->attenuation, params, sizeof(RwReal) * 3);
    return light;
}

const RpLight *RpD3D9LightGetAttenuationParams(const RpLight *light, RwReal *params)
{
    std::memcpy(params, Data(light)->attenuation, sizeof(RwReal) * 3);
    return light;
}

RwInt32 RpD3D9LightGetIndex(const RpLight *light) { return Data(light)->index; }

RwBool RpD3D9LightsOpen()
{
    // Frees the lists of an earlier opening, so opening twice does not leak them.
    RpD3D9LightsClose();
    const gfx::Caps *const caps = RwD3D9GetCaps();
    maxActive = caps ? caps->maxActiveLights : 0;
    ResetAmbient();
    ResetTemplates();
    return 1;
}

void RpD3D9LightsClose()
{
    RwFree(freed);
    RwFree(current);
    RwFree(previous);
    freed = current = previous = nullptr;
    numFreed = freedCapacity = numCurrent = currentCapacity = numPrevious = previousCapacity = 0;
    nextIndex = 0;
}

RwBool RpD3D9LightSetDirectional(RpLight *light)
{
    const RwInt32 index = TakeIndex(light);
    const RwRGBAReal *const colour = RpLightGetColor(light);
    directionalTemplate.diffuse = gfx::ColorValue{colour->red, colour->green, colour->blue, 1.0f};
    directionalTemplate.direction = AtVector(light);
    // The record is written before the index is listed. If the list can't grow, the result is
    // false and the light is not enabled for this object.
    RwD3D9SetLight(index, &directionalTemplate);
    return AppendCurrent(index);
}

RwBool RpD3D9LightSetLocal(RpLight *light)
{
    // The light holds its index from here on, even when it turns out not to be set.
    const RwInt32 index = TakeIndex(light);
    const RwRGBAReal *const colour = RpLightGetColor(light);
    localTemplate.diffuse = gfx::ColorValue{colour->red, colour->green, colour->blue, 1.0f};
    RwFrame *const frame = RpLightGetFrame(light);
    const RwV3d position = frame ? RwFrameGetWorldMatrix(frame)->pos : RwV3d{0.0f, 0.0f, 0.0f};
    localTemplate.position = gfx::Vector3{position.x, position.y, position.z};
    const RwReal radius = RpLightGetRadius(light);
    localTemplate.range = radius;
    // Must come before the divisions by the radius below.
    if (radius == 0.0f) {
        return 0;
    }
    const LightData *const data = Data(light);
    // Scaled so that the falloff has the same shape at any radius. With 1, 0, 5 and radius 10 the
    // values are 1, 0 and 0.05, and at distance 10 the divisor is 1 + 0.05 * 100 = 6, as for
    // radius 1 at distance 1.
    localTemplate.attenuation0 = data->attenuation[0];
    localTemplate.attenuation1 = data->attenuation[1] / radius;
    localTemplate.attenuation2 = data->attenuation[2] / (radius * radius);
    const RwInt32 type = RpLightGetType(light);
    if (type == rpLIGHTPOINT) {
        localTemplate.type = gfx::LIGHT_POINT;
        // Clears what an earlier spot light left in the shared template.
        localTemplate.direction = gfx::Vector3{};
        localTemplate.theta = 0.0f;
        localTemplate.phi = 0.0f;
    } else if (type == rpLIGHTSPOT || type == rpLIGHTSPOTSOFT) {
        localTemplate.type = gfx::LIGHT_SPOT;
        localTemplate.direction = AtVector(light);
        // The engine's angle runs from the axis to the edge, while the device's phi spans the full
        // cone, hence the doubling.
        const RwReal cone = 2.0f * RpLightGetConeAngle(light);
        localTemplate.phi = cone;
        if (type == rpLIGHTSPOT) {
            // A hard spot has inner and outer cone equal, so there is no fade at the edge. A cone
            // of pi gets an inner angle 0.001 smaller.
            localTemplate.theta = cone < pi ? cone : cone - 0.001f;
        } else {
            // An inner cone of zero makes a soft spot fade all the way from the axis to the edge.
            localTemplate.theta = 0.0f;
        }
    } else {
        return 0;
    }
    RwD3D9SetLight(index, &localTemplate);
    return AppendCurrent(index);
}

void RpD3D9LightsApply(RwBool anySet)
{
    if (!anySet) {
        // Only the lighting switch changes. The device lights stay enabled and the previous list
        // is kept, so the next lit object still knows what to disable.
        RwD3D9SetRenderState(gfx::RS_LIGHTING, 0);
        return;
    }
    RwInt32 used = numCurrent;
    // Lights collected first win: with a limit of 8 and 10 collected, the last two are dropped.
    if (maxActive != 0 && static_cast<RwUInt32>(used) > maxActive) {
        used = static_cast<RwInt32>(maxActive);
    }
    // Leftovers go off before new lights come on, so the number enabled stays within the limit.
    // With previous 0, 2 and current 2, 3, light 0 is disabled, then 2 and 3 are enabled.
    for (RwInt32 i = 0; i < numPrevious; ++i) {
        bool kept = false;
        for (RwInt32 j = 0; j < used && !kept; ++j) {
            kept = current[j] == previous[i];
        }
        if (!kept) {
            RwD3D9EnableLight(previous[i], 0);
        }
    }
    for (RwInt32 j = 0; j < used; ++j) {
        RwD3D9EnableLight(current[j], 1);
    }
    // The arrays trade places instead of being copied, so each keeps its capacity for later
    // objects. The previous count is the number enabled, not the number collected, since those
    // past the limit never went on.
    if (numCurrent > 0) {
        RwInt32 *const array = current;
        const RwInt32 capacity = currentCapacity;
        current = previous;
        currentCapacity = previousCapacity;
        previous = array;
        previousCapacity = capacity;
        numPrevious = used;
    } else {
        numPrevious = 0;
    }
    numCurrent = 0;
    RwD3D9SetRenderState(gfx::RS_LIGHTING, 1);
}

RwBool RpD3D9LightsSetGlobal(RwUInt32 flagMask)
{
    // The colour is summed from zero on each call, so nothing carries over from the last object.
    ResetAmbient();
    bool matched = false;
    auto *const world = static_cast<RpWorld *>(RWSRCGLOBAL(curWorld));
    if (world) {
        RwReal *const ambient = rwD3D9AmbientLightColour();
        RwLLLink *const end = rwLinkListGetTerminator(&world->directionalLightList);
        for (RwLLLink *link = rwLinkListGetFirstLLLink(&world->directionalLightList); link != end; link = link->next) {
            RpLight *const light = rwLLLinkGetData(link, RpLight, inWorld);
            if (!(RpLightGetFlags(light) & flagMask)) {
                continue;
            }
            matched = true;
            // Whatever else is in this list counts as ambient. The sum is not clamped: two lights
            // of 0.7 give 1.4.
            if (RpLightGetType(light) == rpLIGHTDIRECTIONAL) {
                RpD3D9LightSetDirectional(light);
            } else {
                const RwRGBAReal *const colour = RpLightGetColor(light);
                ambient[0] += colour->red;
                ambient[1] += colour->green;
                ambient[2] += colour->blue;
            }
        }
    }
    // Without a match, or without a current world, the device's ambient colour is set to black.
    // After a match the sum is only left in the shared colour array.
    if (!matched) {
        RwD3D9SetRenderState(gfx::RS_AMBIENT, 0);
    }
    return matched;
}

RwUInt32 rpD3D9LightsMaxActive() { return maxActive; }
RwInt32 rpD3D9LightsPreviousCount() { return numPrevious; }
// Valid until the next RpD3D9LightsApply or RpD3D9LightsClose, which swap or free the array.
const RwInt32 *rpD3D9LightsPrevious() { return previous; }
