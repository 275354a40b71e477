// Where the board comes back after a death: the respawn points of a level are the parts of one
// model clump, each a trigger on collision layer 14 whose centre is the place to reappear. The
// player's board riding into a trigger makes that point current. One manager per level, made
// by the level's "CRespawnManagerBehaviour" entity and deleted with it.
#pragma once

#include "engine/core/vector.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "physics/collision_receiver.h"

#include <memory>
#include <vector>

class CRespawnManager;
class pkConvexVerticesShape;
class pkShapePhantom;
struct RpClump;

class CRespawnPoint : public ICollisionEventReceiver {
public:
    // The trigger takes a reference to the shape (null: a point without a trigger).
    CRespawnPoint(CRespawnManager *manager, const pkConvexVerticesShape *shape, const RwV3d &position);
    ~CRespawnPoint() override;
    CRespawnPoint(const CRespawnPoint &) = delete;
    CRespawnPoint &operator=(const CRespawnPoint &) = delete;

    uint32_t GetCollisionLayer() override { return 14; }
    // The player's board entering makes this point current.
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *) override {}

    void AddToWorld();
    void RemoveFromWorld();
    bool IsInWorld() const { return m_inWorld; }
    // Registers the trigger's overlaps with the physics world's collision handler.
    void CollectOverlaps();
    const RwV3d &GetPosition() const { return m_position; }
    pkShapePhantom *GetTrigger() const { return m_trigger; }

private:
    CRespawnManager *m_manager;
    pkShapePhantom *m_trigger = nullptr;
    RwV3d m_position;
    bool m_inWorld = false;
};

class CRespawnManager {
public:
    // Farther points than this (squared) never become current by nearness.
    static constexpr float kNearestLimitSquared = 1000000.0f;

    CRespawnManager();
    virtual ~CRespawnManager();
    CRespawnManager(const CRespawnManager &) = delete;
    CRespawnManager &operator=(const CRespawnManager &) = delete;

    // The level's manager, or null.
    static CRespawnManager *Get();

    // The last clump resource of the packet's resource list becomes the respawn clump.
    void LoadClump(const AttributePacket &packet);
    void SetClump(RpClump *clump);
    // One point per part of the clump, in the clump's order; the old points go first.
    void BuildPoints();
    // A point at a place without a trigger (levels made by code).
    CRespawnPoint *AddPoint(const RwV3d &position);
    void AddPointsToWorld();

    void SetCurrentRespawnPoint(CRespawnPoint *point) { m_current = point; }
    CRespawnPoint *GetCurrentRespawnPoint() const { return m_current; }
    // False, leaving out unchanged, while there is no current point.
    bool GetCurrentRespawnPosition(RwV3d &out) const;
    // The nearest point within 1000 units becomes current (the earlier one on ties); none
    // when no point is that near.
    void SetCurrentToNearest(const RwV3d &position);
    size_t GetPointCount() const { return m_points.size(); }
    CRespawnPoint *GetPoint(size_t i) const { return m_points[i].get(); }

private:
    void BeforeStep();
    void AfterStep() {}
    void ClearPoints();

    RpClump *m_clump = nullptr;
    std::vector<std::unique_ptr<CRespawnPoint>> m_points;
    CRespawnPoint *m_current = nullptr;
};

// The level entity that makes the manager and its points from the respawn model.
class CRespawnManagerBehaviour : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CRespawnManagerBehaviour"; }
    explicit CRespawnManagerBehaviour(const AttributePacket &packet);
    ~CRespawnManagerBehaviour() override;
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &) override {}
};
