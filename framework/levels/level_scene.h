// What the framework's resources hand to the neighbouring systems that are not below them: the
// scene's three worlds (the game flow's scene registers them while it exists) and the
// occlusion system's entry points (the camera and effects system registers them). Without a
// registration the worlds are null and the occlusion data stays with its resource.
#pragma once

#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "framework/shared/framework_services.h"

#include <cstddef>
#include <cstdint>

struct RpAtomic;
struct RwStream;
struct RpWorld;

// The scene's worlds: opaque, transparent and additive. Null for a world it does not have.
void SetLevelSceneWorlds(RpWorld *opaque, RpWorld *transparent, RpWorld *additive);
RpWorld *GetLevelSceneWorld();
RpWorld *GetLevelSceneTransparentWorld();
RpWorld *GetLevelSceneAdditiveWorld();
// Whether the game camera draws the frames now (it says so while a level holds it): the shell's
// backdrop then draws nothing of its own.
void SetLevelSceneCameraDraws(bool draws);
bool LevelSceneCameraDraws();

// An occluder polygon: that many consecutive vertices of its resource's vertex array.
struct COccluderPolygon {
    uint32_t vertexCount;
    const RwV3d *vertices;
};

// A node of the occluder tree, as the occlusion system walks it; the array of nodes belongs to
// the world-geometry resource that read it.
struct COccluderNode {
    RwV3d normal;
    RwReal distance;  // points p of the plane have normal . p = distance
    uint32_t positiveCount;
    const COccluderPolygon *positive;
    uint32_t negativeCount;
    const COccluderPolygon *negative;
    COccluderNode *positiveChild;
    COccluderNode *negativeChild;
    RwV3d subtreeCentre;
    RwReal subtreeRadius;
    RwV3d polygonCentre;
    RwReal polygonRadius;
    // Read from the stream; ResolveLinks turns them into the child pointers.
    bool hasPositiveChild;
    bool hasNegativeChild;

    bool IsEmpty() const { return positiveCount == 0 && negativeCount == 0 && !positiveChild && !negativeChild; }
    // Reads one 128-byte node record and takes its polygons, the positive-facing ones first,
    // from the polygon array at the cursor on (which moves past them). Null, or what is wrong.
    const char *Read(RwStream *stream, const COccluderPolygon *polygons, size_t polygonCount, size_t &cursor);
    // Points this node's subtree at its children in the array of `count` nodes read in
    // pre-order (a node, its positive subtree, its negative subtree); the counter is the index
    // of the next node to hand out (1 for the root). Null, or what is wrong.
    const char *ResolveLinks(COccluderNode *nodes, size_t count, size_t &counter);
};

// One record per world atomic: its oriented box.
struct COccludee {
    RpAtomic *atomic;
    RwV3d centre;
    RwV3d axes[3];
    RwReal halfExtents[3];
};

// The occlusion system's entry points (OcclusionHooks) are the framework services' occlusion.
