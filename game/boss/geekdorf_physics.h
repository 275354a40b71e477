// The boss's collision: one animated collision hull per boss state, swapped as the state
// changes, and the damage points — small bodies that follow one animation node each and turn
// contacts into damage for the boss: two on the feet take projectile hits, one on the chest
// takes the shielded board's bash. A state without clump has no hull.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/attribute_packet.h"
#include "physics/collision_filter.h"
#include "physics/collision_receiver.h"

#include <cstdint>

class CAnimatedCollisionHull;
class CGeekdorf;
class CPhysicsEntity;
struct RpClump;

class CGeekdorfDamagePoint : public ICollisionEventReceiver, public IReceivesProjectileDamage {
public:
    static constexpr uint32_t kFootLayer = kLayerBossDamagePoint;
    static constexpr uint32_t kChestLayer = kLayerBossBoardPoint;
    static constexpr uint32_t kFootHitInterval = 1000;
    static constexpr uint32_t kChestHitInterval = 2000;

    // A convex hull body of the clump on the layer, following the node; null clump, no body.
    CGeekdorfDamagePoint(CGeekdorf *owner, RpClump *clump, int32_t nodeId, uint32_t layer);
    ~CGeekdorfDamagePoint() override;
    CGeekdorfDamagePoint(const CGeekdorfDamagePoint &) = delete;
    CGeekdorfDamagePoint &operator=(const CGeekdorfDamagePoint &) = delete;

    uint32_t GetCollisionLayer() override { return m_layer; }
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *) override {}
    void ReceiveProjectileDamage(uint32_t amount, bool firedByPlayer, bool force) override;

    void AddToWorld();
    void RemoveFromWorld();
    bool IsInWorld() const;
    // Places the body at the node's world matrix of the current state, raised by the lift.
    void Follow(float lift);

    int32_t GetNodeId() const { return m_nodeId; }
    uint32_t GetLastHit() const { return m_lastHit; }
    CPhysicsEntity *GetBody() const { return m_body; }

private:
    CPhysicsEntity *m_body = nullptr;
    RpClump *m_clump = nullptr;
    CGeekdorf *m_owner;
    uint32_t m_layer;
    int32_t m_nodeId;
    uint32_t m_lastHit = 0;
    bool m_hit = false;
};

class CGeekdorfPhysics : public ICollisionEventReceiver, public IReceivesProjectileDamage {
public:
    static const char *TypeName() { return "CGeekdorfPhysics"; }
    static constexpr int32_t kStates = 4;
    static constexpr uint32_t kLayer = kLayerBossHull;
    static constexpr uint32_t kPhase3Layer = kLayerBossHullFinal;
    static constexpr int32_t kFirstFootNode = 2000;
    static constexpr int32_t kChestNode = 1500;

    explicit CGeekdorfPhysics(CGeekdorf *owner);
    ~CGeekdorfPhysics() override;
    CGeekdorfPhysics(const CGeekdorfPhysics &) = delete;
    CGeekdorfPhysics &operator=(const CGeekdorfPhysics &) = delete;

    uint32_t GetCollisionLayer() override { return m_state == 3 ? kPhase3Layer : kLayer; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
    void ReceiveProjectileDamage(uint32_t amount, bool firedByPlayer, bool force) override;
    virtual const char *GetClassName() const { return TypeName(); }

    void AddHull(RpClump *clump, int32_t state);
    // A foot point on the next foot node (2000, 2001); a third is refused.
    void AddFootPoint(RpClump *clump);
    void SetChestPoint(RpClump *clump);
    void HandleAttributes(const AttributePacket &packet);
    void ChangeState(int32_t state);
    void Resume();
    void Suspend();
    void Update();
    void ChestIn();
    void ChestOut();

    int32_t GetState() const { return m_state; }
    float GetLift() const { return m_lift; }
    bool IsHullInWorld() const { return m_hullInWorld; }
    bool IsChestInWorld() const { return m_chestInWorld; }
    CAnimatedCollisionHull *GetHull(int32_t state) const
    {
        return state >= 0 && state < kStates ? m_hulls[state] : nullptr;
    }
    int32_t GetFootPointCount() const { return m_footCount; }
    CGeekdorfDamagePoint *GetFootPoint(int32_t i) const { return i >= 0 && i < 2 ? m_feet[i] : nullptr; }
    CGeekdorfDamagePoint *GetChestPoint() const { return m_chest; }

    // Plane geometry nothing calls today: where segment (a, b)-(c, d) meets (e, f)-(g, h)
    // (the point on the first), and whether segment (a, b)-(c, d) crosses the circle at (e, f)
    // of radius g.
    static bool IntersectSegments(float a, float b, float c, float d, float e, float f, float g, float h,
                                  RwV2d *point);
    static bool SegmentCrossesCircle(float a, float b, float c, float d, float e, float f, float g);

private:
    void HullOut();
    void HullIn();

    CGeekdorf *m_owner;
    CAnimatedCollisionHull *m_hulls[kStates] = {};
    CGeekdorfDamagePoint *m_feet[2] = {};
    int32_t m_footCount = 0;
    CGeekdorfDamagePoint *m_chest = nullptr;
    float m_lift = 2.5f;
    int32_t m_state = 4;
    bool m_hullInWorld = false;
    bool m_chestInWorld = false;
    bool m_feetInWorld = false;
    // Between Resume and Suspend: a state change puts the new hull into the world.
    bool m_resumed = false;
};
