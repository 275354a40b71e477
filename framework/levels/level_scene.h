// What the framework's resources share with the neighbouring systems that are not below them:
// the level scene whose worlds a level's contents go into (the game flow's scene, shown through
// the level-stream dispatcher that fills it) and the records of the occluders a level holds.
// Without a scene shown the worlds are null.
#pragma once

#include "engine/core/types.h"
#include "engine/core/vector.h"

#include <cstddef>
#include <cstdint>

struct RpAtomic;
struct RwStream;
struct RpWorld;

// A scene as the framework, the render step and the level's objects see it: its three worlds,
// opaque, transparent and additive (null for a world it does not have). The game's scene is
// one; the demo scenes and the tests' fixtures show worlds of their own through CLevelWorlds.
class ILevelScene {
public:
    virtual RpWorld *GetWorld() const = 0;
    virtual RpWorld *GetTransparentWorld() const = 0;
    virtual RpWorld *GetAdditiveWorld() const = 0;

protected:
    ~ILevelScene() = default;
};

// Three worlds that someone else owns, shown as a scene.
class CLevelWorlds final : public ILevelScene {
public:
    CLevelWorlds() = default;
    CLevelWorlds(RpWorld *opaque, RpWorld *transparent, RpWorld *additive) : m_worlds{opaque, transparent, additive} {}
    RpWorld *GetWorld() const override { return m_worlds[0]; }
    RpWorld *GetTransparentWorld() const override { return m_worlds[1]; }
    RpWorld *GetAdditiveWorld() const override { return m_worlds[2]; }

private:
    RpWorld *m_worlds[3] = {nullptr, nullptr, nullptr};
};

// The scene shown: the one whose worlds the level streams fill (world geometry, models) and the
// level's objects go into. The chunk dispatcher keeps it for the scene, which shows itself while
// it holds a level; false when no dispatcher runs (nothing is shown then). Hiding a scene that
// is not the one shown changes nothing.
bool ShowLevelScene(const ILevelScene *scene);
void HideLevelScene(const ILevelScene *scene);
// Null while no scene is shown.
const ILevelScene *GetLevelScene();
// The shown scene's worlds; null without one.
RpWorld *GetLevelSceneWorld();
RpWorld *GetLevelSceneTransparentWorld();
RpWorld *GetLevelSceneAdditiveWorld();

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

