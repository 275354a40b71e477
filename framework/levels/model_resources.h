// How entities take their models from the resource registry: the model named by the first
// "CSystemCommands" command 0 of their packet, copied for the entity, and the section's
// transform and visibility applied to a clump.
#pragma once

#include "framework/entities/attribute_packet.h"

#include <vector>

struct RpAtomic;
struct RpClump;

// The GUID of the packet's first "CSystemCommands" command 0; false when there is none.
bool GetModelGuid(const AttributePacket &packet, RwsGuid &guid);
// The clumps of every "CSystemCommands" command 0 of the packet, in order (resources that are
// missing or of another type left out).
std::vector<RpClump *> GetModelClumps(const AttributePacket &packet);

// A copy of the model's first atomic, keeping its frame (the frame hierarchy of the copied
// clump is the caller's with it); null without a clump model.
RpAtomic *CreateAtomicFromModel(const AttributePacket &packet);
// As above; an atomic without a frame gets a new identity frame.
RpAtomic *CreateFramedAtomicFromModel(const AttributePacket &packet);
// A copy of the model clump; null without one.
RpClump *CreateClumpFromModel(const AttributePacket &packet);
// As above; a copy without a frame gets a new identity frame, and the copy goes into the shown
// scene's opaque world (when a scene is shown). Destroying it takes it out of the world.
RpClump *CreateClumpInSceneFromModel(const AttributePacket &packet);

// "CSystemCommands" command 1 replaces the clump frame's matrix; command 4 hides (non-zero) or
// shows (zero) every atomic.
void ApplySystemCommandsToClump(RpClump *clump, const AttributePacket &packet);
