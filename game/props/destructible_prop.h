// The destructible prop: a static level object that can be shot to pieces. It shows its intact
// clump until its health runs out, then its damaged clump, stops being a target and raises
// "Death". Two fixed convex bodies built from dedicated clumps report to it on the destructible
// layer: the collision hull, which stays, and the target hull, which goes with the prop's death.
#pragma once

#include "game/flow/scripted_game_object.h"
#include "game/objects/damage.h"
#include "host/physics/kit_base.h"
#include "physics/collision_receiver.h"

class pkRigidBody;
struct RpClump;

class CDestructibleProp : public CScriptedGameObject, public CDamageableObject, public ICollisionEventReceiver {
public:
    static const char *TypeName() { return "CDestructibleProp"; }
    static void BindScript();
    static constexpr uint32_t kCollisionLayer = 15;

    explicit CDestructibleProp(const AttributePacket &packet);
    ~CDestructibleProp() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void Resume() override;
    void Suspend() override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override;

    // CDamageableObject.
    const char *GetName() const override { return GetInstanceName(); }
    void OnKilled() override {}
    // The damaged look swaps in and the target hull leaves the physics world, then "Death".
    void RaiseDeathEvent() override;

    uint32_t GetCollisionLayer() override { return kCollisionLayer; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}

    RpClump *GetIntactClump() const { return m_intactClump; }
    RpClump *GetDamagedClump() const { return m_damagedClump; }
    RpClump *GetCurrentClump() const { return m_currentClump; }
    pkRigidBody *GetCollisionHull() const { return m_collisionHull; }
    pkRigidBody *GetTargetHull() const { return m_targetHull; }
    bool IsCollisionHullAdded() const { return m_collisionHullAdded; }
    bool IsTargetHullAdded() const { return m_targetHullAdded; }

private:
    void ShowCurrentClump();
    void HideCurrentClump();
    void PlaceHull(pkRigidBody *body, bool added);
    void AddHull(pkRigidBody *body, bool &added);
    void RemoveHull(pkRigidBody *body, bool &added);

    bool m_collisionHullAdded = false;
    pkRigidBody *m_collisionHull = nullptr;
    bool m_targetHullAdded = false;
    pkRigidBody *m_targetHull = nullptr;
    pkTransform m_transform = pkTransform::Identity();
    RpClump *m_intactClump = nullptr;
    RpClump *m_damagedClump = nullptr;
    RpClump *m_currentClump = nullptr;
};
