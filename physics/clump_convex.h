// Convex collision from a clump's geometry: the vertices of every atomic are gathered frame by
// frame (in order of first appearance), and a convex hull of a frame's vertices becomes a
// convex-vertices shape or a fixed convex body. Vertices are taken in their geometry's own
// space: no frame transform is applied.
#pragma once

#include "host/physics/kit_world.h"

#include <vector>

struct RpAtomic;
struct RpClump;
struct RwFrame;
struct RwMatrix;

// One frame's vertices, (x, y, z, 0), 16 bytes apart.
struct VertexGroup {
    RwFrame *frame = nullptr;
    std::vector<pkVector4> vertices;
};
using VertexGroupList = std::vector<VertexGroup>;

// The per-atomic callback of the walk over a clump's atomics (data: a VertexGroupList).
RpAtomic *GatherAtomicVertices(RpAtomic *atomic, void *list);
// Every atomic of the clump, gathered.
VertexGroupList GatherClumpVertices(RpClump *clump);

// The convex hull of a group as a convex-vertices shape (one reference, the caller's); null
// when the group has no hull.
pkConvexVerticesShape *CreateConvexShapeFromVertices(const std::vector<pkVector4> &vertices);

// A fixed convex body from the first frame's atomics, at the origin with identity rotation,
// no owner and filter information 0, in no world; null for a clump without atomics.
pkRigidBody *CreateFixedConvexBodyFromClump(RpClump *clump);

// One shape from the first frame's atomics; null without atomics.
pkConvexVerticesShape *CreateConvexShapeFromClump(RpClump *clump);
// One shape per frame group appended to the list and, when asked, the plain average of each
// group's vertices. False for a clump without atomics, or as soon as a shape cannot be made
// (the shapes appended so far stay).
bool CreateConvexShapesFromClumpAtomics(RpClump *clump, std::vector<pkConvexVerticesShape *> &shapes,
                                        std::vector<pkVector4> *centres);
// One trigger shape (a reference for the caller) and its centre per atomic, in the clump's order:
// the convex hull of the atomic's vertices (for an atomic whose own copy went to the graphics
// device when the level loaded, those its device instance holds), or the box round its bounding
// sphere where neither holds any. Atomics that have neither vertices nor bounds are left out.
void BuildTriggerShapes(RpClump *clump, std::vector<pkConvexVerticesShape *> &shapes, std::vector<pkVector4> &centres);
// The trigger shapes of a placed model, in world space: each atomic's vertices (those its device
// instance holds when the level's loading gave its own copy to the graphics device) taken through
// the placement (position, orientation and scale), so that the volume stands where the model is
// drawn and as large as it is; the box round the bounding sphere only where neither holds any.
// The centres are in world space too.
void BuildPlacedTriggerShapes(RpClump *clump, const RwMatrix &placement, std::vector<pkConvexVerticesShape *> &shapes,
                              std::vector<pkVector4> &centres);

// The parameters of CreateRigidBodyFromClump.
struct ClumpBodyParameters {
    pkVector4 position;
    pkVector4 centreOfMass;
    float mass = 1.0f;
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    pkMotionType motionType = PK_MOTION_DYNAMIC;
    uint32_t collisionFilterInfo = 0;
};

// A body of the first frame's hull. With computeCentre, the centre of mass is the average of
// the hull's vertices c, and `direction` receives c scaled by |c|, turned upwards when it
// points down; without it the parameters' centre of mass is used. Null without a hull.
pkRigidBody *CreateRigidBodyFromClump(RpClump *clump, const ClumpBodyParameters &parameters, bool computeCentre,
                                      pkVector4 *direction);
