// Collision that follows animated geometry: one keyframed convex body per frame of a clump's
// atomics, driven each step to where the animation has put its frame.
#pragma once

#include "host/physics/kit_world.h"
#include "physics/collision_receiver.h"

#include <vector>

struct RpAtomic;
struct RpClump;
struct RpMaterial;
struct RpWorld;
struct RwFrame;

class CAnimatedCollisionHull {
public:
    // One part per distinct frame of the clump's atomics (in order of first appearance), each
    // a keyframed body of mass 5 on the receiver's layer with the receiver as owner. With the
    // show flag each hull is also drawn as a yellow atomic on its frame in the scene's world.
    CAnimatedCollisionHull(RpClump *clump, bool show, ICollisionEventReceiver *owner);
    virtual ~CAnimatedCollisionHull();
    CAnimatedCollisionHull(const CAnimatedCollisionHull &) = delete;
    CAnimatedCollisionHull &operator=(const CAnimatedCollisionHull &) = delete;

    void AddToWorld();
    void RemoveFromWorld();
    // Drives every part to its frame's world pose over one step of the given length.
    void KeyframeToFrames(float timeStep);
    void SetCollisionLayer(uint32_t layer);

    struct Part {
        RwFrame *frame = nullptr;
        pkRigidBody *body = nullptr;
        RpAtomic *debugAtomic = nullptr;  // with the show flag, while a scene is shown
    };
    const std::vector<Part> &GetParts() const { return m_parts; }
    bool IsShown() const { return m_show; }

private:
    RpAtomic *MakeDebugAtomic(const pkGeometry &hull, RwFrame *frame);

    std::vector<Part> m_parts;
    RpMaterial *m_debugMaterial = nullptr;
    RpWorld *m_debugWorld = nullptr;
    bool m_show;
};
