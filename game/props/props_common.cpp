/*
 * Gives the props their shared helpers. Packet walks find attached resources and pass them to a
 * visitor, the clump walk being a filter over the general one. The phantom helpers check the
 * current physics world before they act on it, and the render helpers route a clump's atomics
 * through a chosen callback.
 */
#include "game/props/props_common.h"

#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "framework/levels/resource_registry.h"
#include "framework/maths/shared_maths.h"
#include "game/objects/gameplay_services.h"
#include "physics/collision_handler.h"
#include "physics/interval_caster.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

#include <cctype>
#include <cstring>

std::string UpperCaseName(const char *name)
{
    std::string upper = name ? name : "";
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

void ForEachAttachedResource(const AttributePacket &packet,
                             const std::function<void(void *resource, const char *type, const char *name)> &visit)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource)
            continue;
        RwsGuid guid;
        if (!it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        // An unknown guid is skipped, so the visitor gets a resource that is not null; the type
        // and name may still be null.
        if (void *const resource = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name))
            visit(resource, type, name);
    }
}

void ForEachClumpResource(const AttributePacket &packet,
                          const std::function<void(RpClump *clump, const std::string &upperName)> &visit)
{
    ForEachAttachedResource(packet, [&visit](void *resource, const char *type, const char *name) {
        if (type && std::strcmp(type, "rwID_CLUMP") == 0)
            visit(static_cast<RpClump *>(resource), UpperCaseName(name));
    });
}

pkTransform RwMatrixToHavokTransform(const RwMatrix &matrix)
{
    pkTransform transform;
    // Only rotation and position carry over; a rotation quaternion has no room for scale.
    transform.rotation = QuaternionFromMatrix(&matrix);
    transform.translation = pkVector4(matrix.pos.x, matrix.pos.y, matrix.pos.z, 0.0f);
    return transform;
}

void ReportPhantomOverlaps(const pkShapePhantom *phantom)
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    // The phantom must be in the very world that is queried; one not yet added, or left from
    // another world, is skipped.
    if (!phantom || !world || !world->GetHkWorld() || phantom->GetWorld() != world->GetHkWorld())
        return;
    CPhantomCollisionCollector collector(world->GetCollisionHandler());
    world->GetHkWorld()->GetPhantomPenetrations(phantom, collector);
}

void RemovePhantomFromWorld(pkShapePhantom *phantom)
{
    // The world the phantom went into may have gone with its scene and taken the phantom out.
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    // The world's own set is searched by pointer, so the phantom is not read to find out.
    if (phantom && world && world->GetPhantoms().count(phantom))
        world->RemovePhantom(phantom);
}

namespace {

RpAtomic *PrepareAtomic(RpAtomic *atomic, void *data)
{
    RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    // Returning the atomic keeps RpClumpForAllAtomics going; null would stop it before the
    // remaining atomics.
    if (!geometry || RpGeometryGetNumMaterials(geometry) < 1)
        return atomic;
    // The flags go on the geometry, which other atomics may share, while the callback is set on
    // this atomic alone.
    geometry->flags |= rpGEOMETRYMODULATEMATERIALCOLOR | rpGEOMETRYPRELIT | rpGEOMETRYLIGHT;
    atomic->renderCallBack = reinterpret_cast<RpAtomicCallBackRender>(data);
    return atomic;
}

}  // namespace

RpAtomic *RenderPropAtomic(RpAtomic *atomic)
{
    // Looked up at each draw, so a renderer installed later takes effect at once.
    const auto render = GetGameplayServices().propAtomicRender;
    return render ? render(atomic) : RpAtomicDefaultRenderCallBack(atomic);
}

void InstallMaterialColourCallback(RpClump *clump, RpAtomic *(*render)(RpAtomic *atomic))
{
    if (!clump || !RpClumpGetFrame(clump))
        return;
    // The callback travels as untyped data, and PrepareAtomic casts it back.
    RpClumpForAllAtomics(clump, PrepareAtomic, reinterpret_cast<void *>(render));
}

uint32_t RandomPeriodMs(uint32_t a, uint32_t b)
{
    // The bounds pass through int, so neither may exceed 2147483647.
    return static_cast<uint32_t>(RandomIntInRange(static_cast<int>(a), static_cast<int>(b)));
}
