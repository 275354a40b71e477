// Pick-up points: the spinning score tokens the player collects by riding through them. Each is
// a scripted level object with one of five models and point values and a box trigger on
// collision layer 14 standing a unit above its origin; the player's board touching the trigger
// adds the points to the level goal, makes the player comment, plays the collect sound and
// takes the pick-up away until a script activates it again. All pick-ups share the five models
// of the level and eight spinning rotations, which turn once per physics step.
#pragma once

#include "audio/audio_system.h"
#include "engine/core/matrix.h"
#include "framework/entities/linear_allocation_policy.h"
#include "game/flow/scripted_game_object.h"
#include "host/physics/kit_world.h"
#include "physics/collision_receiver.h"

#include <cstddef>
#include <cstdint>

struct RpClump;

class CPickupPoint : public CScriptedGameObject, public ICollisionEventReceiver, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CPickupPoint"; }
    static const char *GetScriptTypeName() { return "CPickupPoint*"; }
    static void BindScript();

    static constexpr int32_t kVariants = 5;
    // The commands of its attributes.
    enum Command : uint32_t {
        kCmdHalfExtents = 0,  // three floats: the trigger box's half-extents
        kCmdVariant = 1,      // i32: the variant shown, 0..kVariants - 1
    };
    static constexpr int32_t kSpins = 8;
    static constexpr uint32_t kCollisionLayer = 14;
    // The trigger box stands this far above the pick-up's origin.
    static constexpr float kTriggerLift = 1.0f;
    static constexpr float kTriggerConvexRadius = 0.05f;
    // The hook-line event of a collected pick-up.
    static constexpr uint32_t kCollectHookline = 5;
    static constexpr const char *kCollectSound = "PickupPoints";

    // The model resource name and the points of a variant (0..4).
    static const char *ModelName(int32_t variant);
    static int32_t PointsOf(int32_t variant);

    explicit CPickupPoint(const AttributePacket &packet);
    ~CPickupPoint() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void RegisterScriptInstance() override;
    // Where the trigger box stands.
    void GetPosition3d(RwV3d &out) override;

    void Activate() override;
    void Deactivate() override;
    // Places the model on its shared spin; no script coroutine resumes per tick.
    void Update() override;
    void Resume() override;
    void Suspend() override;
    void OnPrePhysicsStep() override;
    void ReSpawn() override {}

    // ICollisionEventReceiver
    uint32_t GetCollisionLayer() override { return kCollisionLayer; }
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *) override {}

    void SetVariant(int32_t variant);
    int32_t GetVariant() const { return m_variant; }
    bool IsCollected() const { return m_collected; }
    RpClump *GetModel() const { return m_model; }
    bool IsModelInWorld() const { return m_inWorld; }
    const float *GetHalfExtents() const { return m_halfExtents; }
    pkShapePhantom *GetTrigger() const { return m_trigger; }
    int32_t GetSpinIndex() const { return m_spinIndex; }
    const RwMatrix &GetStoredMatrix() const { return m_stored; }

    // Turns the eight shared spins one physics step on; the physics world calls it before
    // each step's pre-step event.
    static void SpinModels();
    static float GetSpinAngle(int32_t index);
    static const RwMatrix &GetSpinMatrix(int32_t index);
    static RpClump *GetSharedModel(int32_t variant);
    static size_t GetInstanceCount();

private:
    void MakeModel();
    void DropModel();
    void AddModelToWorld();
    void RemoveModelFromWorld();
    void BuildTrigger();
    void DropTrigger();

    int32_t m_variant = kVariants - 1;
    bool m_collected = false;
    RpClump *m_model = nullptr;
    bool m_inWorld = false;
    RwMatrix m_stored;
    float m_halfExtents[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    pkShapePhantom *m_trigger = nullptr;
    int32_t m_spinIndex = 0;
    // The collect sound, found when the pick-up is made, and the owner id it plays under.
    CHeldAudioObject m_collectSound;
    uint32_t m_soundOwner = 0;
};

// Names the pick-up's class table so that it is linked and registered, and lets the physics
// world turn the pick-ups' shared spins. Returns the number of classes.
size_t LinkPickupClasses();
