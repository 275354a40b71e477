/*
 * Walks a packet's attached resources for clumps, resolving each GUID through the resource
 * registry, and looks up the first spline manager.
 */
#include "game/player/trigger_shapes.h"

#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "framework/entities/attribute_handler.h"
#include "framework/levels/resource_registry.h"
#include "game/enemies/spline_manager.h"
#include "physics/clump_convex.h"

#include <cstring>

void ForEachClumpResource(const AttributePacket &packet, const std::function<void(RpClump *, const char *)> &visit)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        RwsGuid guid;
        // Other system commands, and attachments whose GUID can't be read, are passed over.
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource || !it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        void *const resource = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
        // The count of 11 takes in the terminating null of the ten-letter name, so a longer type
        // that merely begins with it doesn't match.
        if (resource && type && std::strncmp(type, "rwID_CLUMP", 11) == 0)
            visit(static_cast<RpClump *>(resource), name ? name : "");
    }
}

CSplineManager *MainSplineManager()
{
    const CSplineManagerCollection *const c = CSplineManagerCollection::GetExisting();
    return c ? c->GetManager(0) : nullptr;
}
