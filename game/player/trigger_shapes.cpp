#include "game/player/trigger_shapes.h"

#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "framework/entities/attribute_handler.h"
#include "framework/levels/resource_registry.h"
#include "game/enemies/spline_manager.h"
#include "physics/clump_convex.h"

#include <cstring>

namespace {

struct Collected {
    std::vector<pkConvexVerticesShape *> *shapes;
    std::vector<pkVector4> *centres;
};

RpAtomic *AddAtomicShape(RpAtomic *atomic, void *data)
{
    auto *const out = static_cast<Collected *>(data);
    const RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    if (!geometry || geometry->numMorphTargets <= 0 || !geometry->morphTarget)
        return atomic;
    const RpMorphTarget &target = geometry->morphTarget[0];
    std::vector<pkVector4> vertices;
    if (target.verts) {
        for (RwInt32 i = 0; i < geometry->numVertices; ++i)
            vertices.emplace_back(target.verts[i].x, target.verts[i].y, target.verts[i].z, 0.0f);
    } else {
        const RwSphere &s = target.boundingSphere;
        if (!(s.radius > 0.0f))
            return atomic;
        for (int i = 0; i < 8; ++i)
            vertices.emplace_back(s.center.x + (i & 1 ? s.radius : -s.radius),
                                  s.center.y + (i & 2 ? s.radius : -s.radius),
                                  s.center.z + (i & 4 ? s.radius : -s.radius), 0.0f);
    }
    pkConvexVerticesShape *const shape = CreateConvexShapeFromVertices(vertices);
    if (!shape)
        return atomic;
    pkVector4 sum;
    for (const pkVector4 &v : vertices)
        sum = sum + v;
    const float inverse = 1.0f / float(vertices.size());
    out->shapes->push_back(shape);
    out->centres->emplace_back(sum.x * inverse, sum.y * inverse, sum.z * inverse);
    return atomic;
}

}  // namespace

void BuildTriggerShapes(RpClump *clump, std::vector<pkConvexVerticesShape *> &shapes, std::vector<pkVector4> &centres)
{
    if (!clump)
        return;
    Collected out{&shapes, &centres};
    RpClumpForAllAtomics(clump, AddAtomicShape, &out);
}

void ForEachClumpResource(const AttributePacket &packet, const std::function<void(RpClump *, const char *)> &visit)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        RwsGuid guid;
        if (it.GetCommandId() != RWS::CSystemCommands::CMD_AttachResource || !it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        void *const resource = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
        if (resource && type && std::strncmp(type, "rwID_CLUMP", 11) == 0)
            visit(static_cast<RpClump *>(resource), name ? name : "");
    }
}

CSplineManager *MainSplineManager()
{
    const CSplineManagerCollection *const c = CSplineManagerCollection::GetExisting();
    return c ? c->GetManager(0) : nullptr;
}
