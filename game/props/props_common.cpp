#include "game/props/props_common.h"

#include "framework/levels/resource_registry.h"
#include "physics/casters.h"
#include "physics/collision_handler.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

#include <cctype>
#include <cstring>

std::string UpperCaseName(const char *name)
{
    std::string upper = name ? name : "";
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

void ForEachClumpResource(const AttributePacket &packet,
                          const std::function<void(RpClump *clump, const std::string &upperName)> &visit)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        if (it.GetCommandId() != RWS::CSystemCommands::CMD_AttachResource)
            continue;
        RwsGuid guid;
        if (!it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        void *const resource = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
        if (!resource || !type || std::strcmp(type, "rwID_CLUMP") != 0)
            continue;
        visit(static_cast<RpClump *>(resource), UpperCaseName(name));
    }
}

pkTransform RwMatrixToHavokTransform(const RwMatrix &matrix)
{
    pkTransform transform;
    transform.rotation = QuaternionFromMatrix(&matrix);
    transform.translation = pkVector4(matrix.pos.x, matrix.pos.y, matrix.pos.z, 0.0f);
    return transform;
}

void ReportPhantomOverlaps(const pkShapePhantom *phantom)
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!phantom || !world || !world->GetHkWorld() || phantom->GetWorld() != world->GetHkWorld())
        return;
    CPhantomCollisionCollector collector(world->GetCollisionHandler());
    world->GetHkWorld()->GetPhantomPenetrations(phantom, collector);
}

void RemovePhantomFromWorld(pkShapePhantom *phantom)
{
    // The world the phantom went into may have gone with its scene and taken the phantom out.
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (phantom && world && world->GetPhantoms().count(phantom))
        world->RemovePhantom(phantom);
}
