/*
 * Builds convex shapes and rigid bodies from the vertices of a clump's atomics, along two paths.
 * GatherClumpVertices merges atomics that share a frame into one group, and the Create functions
 * make hulls from the first group or from each of them. The trigger builders instead run
 * AddAtomicShape once per atomic, which can fall back on device positions or the bounding sphere
 * and can apply a placement. Both paths end in CreateConvexShapeFromVertices, whose null result
 * means that no hull could be made.
 */
#include "physics/clump_convex.h"

#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/instance.h"
#include "framework/shared/memory_category.h"

#include <cmath>
#include <cstring>

// Returns the atomic even when it adds nothing, because a null return would end the walk of
// RpClumpForAllAtomics. The group is made before the geometry is examined, so an atomic without
// vertices still leaves a group, possibly an empty one, in the list.
RpAtomic *GatherAtomicVertices(RpAtomic *atomic, void *data)
{
    auto *const list = static_cast<VertexGroupList *>(data);
    if (!atomic || !list)
        return atomic;
    RwFrame *const frame = RpAtomicGetFrame(atomic);
    VertexGroup *group = nullptr;
    for (VertexGroup &g : *list)
        if (g.frame == frame) {
            group = &g;
            break;
        }
    if (!group) {
        list->push_back(VertexGroup{frame, {}});
        // Taken after the push_back, which may move the groups to new storage.
        group = &list->back();
    }
    const RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    if (!geometry || geometry->numMorphTargets <= 0 || geometry->numVertices <= 0 || !geometry->morphTarget)
        return atomic;
    const RwV3d *const verts = geometry->morphTarget[0].verts;
    if (!verts)
        return atomic;
    // Atomics on one frame add up: 8 vertices and then 12 give a group of 20.
    group->vertices.reserve(group->vertices.size() + size_t(geometry->numVertices));
    for (RwInt32 i = 0; i < geometry->numVertices; ++i)
        group->vertices.emplace_back(verts[i].x, verts[i].y, verts[i].z, 0.0f);
    return atomic;
}

VertexGroupList GatherClumpVertices(RpClump *clump)
{
    VertexGroupList list;
    if (clump)
        RpClumpForAllAtomics(clump, GatherAtomicVertices, &list);
    return list;
}

pkConvexVerticesShape *CreateConvexShapeFromVertices(const std::vector<pkVector4> &vertices)
{
    // Has to precede the &vertices[0] below, which needs an element.
    if (vertices.empty())
        return nullptr;
    pkGeometry hull;
    std::vector<pkVector4> planes;
    if (!pkGeometryUtility::CreateConvexGeometry(&vertices[0].x, int(vertices.size()), 16, hull, planes))
        return nullptr;
    return new pkConvexVerticesShape(&hull.vertices[0].x, int(hull.vertices.size()), 16, planes);
}

// Only the first group counts: if it is empty or has no hull the result is null, even when later
// groups have vertices.
pkRigidBody *CreateFixedConvexBodyFromClump(RpClump *clump)
{
    const VertexGroupList groups = GatherClumpVertices(clump);
    if (groups.empty())
        return nullptr;
    pkConvexVerticesShape *const shape = CreateConvexShapeFromVertices(groups.front().vertices);
    if (!shape)
        return nullptr;
    pkRigidBodyCinfo info;
    info.shape = shape;
    info.mass = 0.0f;
    info.motionType = PK_MOTION_FIXED;
    auto *const body = new pkRigidBody(info);
    // Gives up the creating reference, so the body's hold on the shape is what keeps it alive.
    shape->RemoveReference();
    return body;
}

pkConvexVerticesShape *CreateConvexShapeFromClump(RpClump *clump)
{
    // Lasts until the return, so it covers the gathered vertices as well as the shape.
    const MemoryCategoryScope scope(19);
    const VertexGroupList groups = GatherClumpVertices(clump);
    return groups.empty() ? nullptr : CreateConvexShapeFromVertices(groups.front().vertices);
}

bool CreateConvexShapesFromClumpAtomics(RpClump *clump, std::vector<pkConvexVerticesShape *> &shapes,
                                        std::vector<pkVector4> *centres)
{
    const VertexGroupList groups = GatherClumpVertices(clump);
    if (groups.empty())
        return false;
    for (const VertexGroup &group : groups) {
        pkConvexVerticesShape *const shape = CreateConvexShapeFromVertices(group.vertices);
        // Shapes already appended stay in the list, and the caller has to release them after a
        // false result too.
        if (!shape)
            return false;
        shapes.push_back(shape);
        if (centres) {
            pkVector4 sum;
            for (const pkVector4 &v : group.vertices)
                sum = sum + v;
            // The size is above zero here, since an empty group gives no shape. Vertices with x of
            // 0, 2 and 4 average to 2.
            const float inverse = 1.0f / float(group.vertices.size());
            centres->emplace_back(sum.x * inverse, sum.y * inverse, sum.z * inverse);
        }
    }
    return true;
}

// Uses the first group's hull only. The direction is written only with computeCentre; otherwise
// the caller's vector is left as it was.
pkRigidBody *CreateRigidBodyFromClump(RpClump *clump, const ClumpBodyParameters &parameters, bool computeCentre,
                                      pkVector4 *direction)
{
    const VertexGroupList groups = GatherClumpVertices(clump);
    if (groups.empty())
        return nullptr;
    pkConvexVerticesShape *const shape = CreateConvexShapeFromVertices(groups.front().vertices);
    if (!shape)
        return nullptr;
    pkVector4 centre = parameters.centreOfMass;
    if (computeCentre) {
        pkVector4 sum;
        // Averages the hull's corners rather than all gathered vertices, so points inside the hull
        // do not pull the centre.
        for (const pkVector4 &v : shape->GetVertices())
            sum = sum + v;
        centre = sum * (1.0f / float(shape->GetVertices().size()));
        centre.w = 0.0f;
        // The length of d is the square of the centre's length: (0, 2, 0) gives (0, 4, 0).
        pkVector4 d = centre * centre.Length3();
        // A downward d keeps only its horizontal heading and is tilted up by 45 degrees at unit
        // length. For the centre (3, -4, 0), d is (15, -20, 0), h becomes (1, 0, 0) and the result
        // is about (0.707, 0.707, 0). Straight down has no heading and gives (0, 1, 0).
        if (d.y < 0.0f) {
            pkVector4 h(d.x, 0.0f, d.z);
            const float hl = h.Length3();
            h = hl > 0.0f ? h * (1.0f / hl) : pkVector4();
            d = pkVector4(h.x, 1.0f, h.z);
            d = d * (1.0f / d.Length3());
        }
        if (direction)
            *direction = d;
    }
    pkMassProperties mass;
    pkInertiaTensorComputer::ComputeShapeVolumeMassProperties(shape, parameters.mass, mass);
    pkRigidBodyCinfo info;
    info.shape = shape;
    info.position = parameters.position;
    info.mass = parameters.mass;
    info.inertiaTensor = mass.inertiaTensor;
    info.centerOfMass = centre;
    info.friction = parameters.friction;
    info.restitution = parameters.restitution;
    info.linearDamping = parameters.linearDamping;
    info.angularDamping = parameters.angularDamping;
    info.motionType = parameters.motionType;
    info.collisionFilterInfo = parameters.collisionFilterInfo;
    auto *const body = new pkRigidBody(info);
    shape->RemoveReference();
    return body;
}

namespace {

// Carries the output lists through the walk's void pointer. All three pointers are borrowed for
// the length of the walk; a null placement leaves the vertices in the geometry's own space.
struct Collected {
    std::vector<pkConvexVerticesShape *> *shapes;
    std::vector<pkVector4> *centres;
    const RwMatrix *placement;
};

// The vertex positions a geometry's device instance holds (its own copy went when it was
// instanced): false when the instance keeps no readable positions.
bool InstancePositions(const RpGeometry *geometry, std::vector<pkVector4> &out)
{
    RpD3D9InstancePositions positions;
    if (!RpD3D9GetInstancePositions(geometry, positions))
        return false;
    const size_t before = out.size();
    RwV3d v;
    // Get ends the loop by returning false. Non-finite positions are dropped, as a single one
    // would spoil the average taken later.
    for (size_t i = 0; positions.Get(i, v); ++i)
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
            out.emplace_back(v.x, v.y, v.z, 0.0f);
    // False when every position was dropped, which sends AddAtomicShape on to the bounding sphere.
    return out.size() > before;
}

// Tries the geometry's own vertices, then the device instance, then a box round the sphere. An
// atomic that yields no shape is passed over and the walk goes on.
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
    } else if (!InstancePositions(geometry, vertices)) {
        const RwSphere &s = target.boundingSphere;
        if (!(s.radius > 0.0f))
            return atomic;
        // Bits 0, 1 and 2 of i pick the sides in x, y and z. With centre (1, 0, 0) and radius 2, i
        // = 5 gives (3, -2, 2).
        for (int i = 0; i < 8; ++i)
            vertices.emplace_back(s.center.x + (i & 1 ? s.radius : -s.radius),
                                  s.center.y + (i & 2 ? s.radius : -s.radius),
                                  s.center.z + (i & 4 ? s.radius : -s.radius), 0.0f);
    }
    if (const RwMatrix *const m = out->placement) {
        for (pkVector4 &v : vertices) {
            // The copy is needed because each new component reads all three old ones. With axes
            // scaled by 2 and pos (10, 0, 0), the point (1, 1, 1) goes to (12, 2, 2).
            const pkVector4 p = v;
            v = pkVector4(m->pos.x + p.x * m->right.x + p.y * m->up.x + p.z * m->at.x,
                          m->pos.y + p.x * m->right.y + p.y * m->up.y + p.z * m->at.y,
                          m->pos.z + p.x * m->right.z + p.y * m->up.z + p.z * m->at.z, 0.0f);
        }
    }
    pkConvexVerticesShape *const shape = CreateConvexShapeFromVertices(vertices);
    if (!shape)
        return atomic;
    pkVector4 sum;
    for (const pkVector4 &v : vertices)
        sum = sum + v;
    const float inverse = 1.0f / float(vertices.size());
    // Shape and centre are appended together, so lists that start with equal lengths keep matching
    // indices.
    out->shapes->push_back(shape);
    out->centres->emplace_back(sum.x * inverse, sum.y * inverse, sum.z * inverse);
    return atomic;
}

}  // namespace

// Appends to both lists without clearing them; a null clump leaves them unchanged.
void BuildTriggerShapes(RpClump *clump, std::vector<pkConvexVerticesShape *> &shapes, std::vector<pkVector4> &centres)
{
    if (!clump)
        return;
    Collected out{&shapes, &centres, nullptr};
    RpClumpForAllAtomics(clump, AddAtomicShape, &out);
}

void BuildPlacedTriggerShapes(RpClump *clump, const RwMatrix &placement, std::vector<pkConvexVerticesShape *> &shapes,
                              std::vector<pkVector4> &centres)
{
    if (!clump)
        return;
    Collected out{&shapes, &centres, &placement};
    RpClumpForAllAtomics(clump, AddAtomicShape, &out);
}
