// Engine lights as Direct3D 9 lights: each light gets a device light index (reused after the
// light dies) and three attenuation parameters; directional, point, spot and soft-spot lights
// become device light records, and exactly the lights the current object uses are enabled.
#pragma once

#include "engine/core/types.h"

struct RpLight;

RwBool RpD3D9LightPluginAttach();

RpLight *RpD3D9LightSetAttenuationParams(RpLight *light, const RwReal *params);
const RpLight *RpD3D9LightGetAttenuationParams(const RpLight *light, RwReal *params);
// The light's device index, -1 before it is first set.
RwInt32 RpD3D9LightGetIndex(const RpLight *light);

// Module state: reset when the default atomic pipeline is built, freed when it is destroyed.
RwBool RpD3D9LightsOpen();
void RpD3D9LightsClose();

// Collecting the lights of one object, then enabling them.
RwBool RpD3D9LightSetDirectional(RpLight *light);
// False for a light of radius 0 or a type that is not local: nothing is set then.
RwBool RpD3D9LightSetLocal(RpLight *light);
void RpD3D9LightsApply(RwBool anySet);
// Ambient lights of the current world add to the ambient colour, directional ones are set;
// true when any global light shares a bit with the mask.
RwBool RpD3D9LightsSetGlobal(RwUInt32 flagMask);

// Inspection for tests: the device's active-light limit (0: none), and the indices enabled
// for the previous object.
RwUInt32 rpD3D9LightsMaxActive();
RwInt32 rpD3D9LightsPreviousCount();
const RwInt32 *rpD3D9LightsPrevious();
