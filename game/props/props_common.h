// What the level props share: walking the model resources an entity names, reading clump roles
// from marker texts in resource names, the physics kit's transform of an engine matrix, a
// phantom's overlaps handed to the collision handler, and the event functions of scripts.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/attribute_packet.h"
#include "framework/shared/event.h"
#include "game/flow/game_play_state.h"
#include "framework/binder/object_script.h"
#include "host/physics/kit_base.h"
#include "script/auxlib.h"

#include <cstdint>
#include <functional>
#include <string>

class pkShapePhantom;
struct RpAtomic;
struct RpClump;
struct scr_State;

// The name upper-cased (a null name is empty).
std::string UpperCaseName(const char *name);

// Calls back for every loaded resource of the packet's "CSystemCommands" command 0 GUIDs, in
// packet order, with its type and name (either may be null); unknown GUIDs are passed over.
void ForEachAttachedResource(const AttributePacket &packet,
                             const std::function<void(void *resource, const char *type, const char *name)> &visit);

// Calls back for every loaded "rwID_CLUMP" resource of the packet's "CSystemCommands" command 0
// GUIDs, in packet order, with its upper-cased name; unknown GUIDs and other types are passed over.
void ForEachClumpResource(const AttributePacket &packet,
                          const std::function<void(RpClump *clump, const std::string &upperName)> &visit);

// Rotation (the quaternion of the matrix's axes) and translation (fourth component 0).
pkTransform RwMatrixToHavokTransform(const RwMatrix &matrix);

// Lets the phantom report what overlaps it to the physics world's collision handler; nothing
// when the phantom is not in the current physics world.
void ReportPhantomOverlaps(const pkShapePhantom *phantom);

// Takes the phantom out of the current physics world when it is in it.
void RemovePhantomFromWorld(pkShapePhantom *phantom);

// A period from the engine's random numbers, both bounds included, in either order.
uint32_t RandomPeriodMs(uint32_t a, uint32_t b);

// Draws an atomic whose render callback a prop replaced: through the gameplay services'
// propAtomicRender (the occlusion system's), else the engine's default.
RpAtomic *RenderPropAtomic(RpAtomic *atomic);

// Gives every atomic of the clump whose geometry has a material the render callback, adding the
// geometry flags modulate-material-colour, prelit and light it lacks. Nothing for a clump
// without a frame.
void InstallMaterialColourCallback(RpClump *clump, RpAtomic *(*render)(RpAtomic *atomic));

// An event function of a script class: the object at argument 1 as T, then its event connected,
// disconnected or raised as the script runtime asks; a script error when it is no live T.
template <class T>
int ConnectObjectEvent(scr_State *L, CEvent<const char *> T::*event, const char *what)
{
    T *const object = ScriptObjectOf<T>(L, 1);
    if (!object)
        return scrL_error(L, "%s: the object is not a live %s", what, T::TypeName());
    return ConnectScriptEventHandler(L, object->*event);
}
