// Trigger boxes: invisible box volumes placed in a level. The entity transform is the box: the
// level editor scales its three axes to the box's edge lengths, and the box stands on the
// entity's origin, rising along its up axis. A phantom of the box on the trigger layer reports
// the player's vehicle entering and leaving ("Enter", "Exit"); a box can also switch the music
// to its action layer on entry, carry a particle effect and show a mini-map dot.
#pragma once

#include "engine/core/matrix.h"
#include "game/flow/gameplay_flow_checkpoint.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/box_volume.h"
#include "framework/entities/map_dot.h"
#include "host/physics/kit_base.h"
#include "physics/collision_receiver.h"

class IParticleEmitter;
class pkShapePhantom;

class CCollisionTriggerMatrix : public CScriptedGameObject,
                                public ICollisionEventReceiver,
                                public IBoxVolume,
                                public ICheckpointVolume {
public:
    static const char *TypeName() { return "CCollisionTriggerMatrix"; }
    static void BindScript();
    static constexpr uint32_t kCollisionLayer = 14;
    static constexpr float kConvexRadius = 0.05f;

    enum Command : uint32_t {
        kCmdActionMusicOnEnter = 0,  // u32: nonzero switches the music to its action layer
        kCmdEffect = 1,              // text: the particle effect shown at the box
    };
    // The map dot's kinds scripts choose from.
    static constexpr int32_t MISSION_TEXTURE_TYPE_LEVELCHANGE = 0;
    static constexpr int32_t MISSION_TEXTURE_TYPE_ENEMY = 1;
    static constexpr int32_t MISSION_TEXTURE_TYPE_LEVELCOMPLETE = 4;

    explicit CCollisionTriggerMatrix(const AttributePacket &packet);
    ~CCollisionTriggerMatrix() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void Activate() override;
    void Deactivate() override;
    void Resume() override;
    void Suspend() override;
    void OnPrePhysicsStep() override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override { out = m_boxMatrix.pos; }

    // IBoxVolume: the unscaled box and its half sizes.
    const RwMatrix *GetBoxMatrix() const override { return &m_boxMatrix; }
    const float *GetHalfExtents() const override { return m_halfExtents; }
    // The entity transform, scaled.
    virtual const RwMatrix *GetTransformMatrix() const { return &m_placement; }

    uint32_t GetCollisionLayer() override { return kCollisionLayer; }
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *other) override;

    void SetMapDotEnabled(bool enabled) { m_mapDot.SetEnabled(enabled); }
    // Shows on the dot's next announcement.
    void SetMapDotType(int32_t type) { m_mapDot.SetTextureType(type); }
    // ICheckpointVolume: the level goal's checkpoints ("Checkpoint1", ...) are trigger boxes.
    bool IsPlayerInside() override { return m_playerInside; }
    void SetMapDotBlinking(bool blinking) { m_mapDot.SetBlinking(blinking); }
    void ClearPlayerInside() override { m_playerInside = false; }

    CEvent<const char *> m_enterEvent;
    CEvent<const char *> m_exitEvent;

    const pkShapePhantom *GetPhantom() const { return m_phantom; }
    const pkTransform &GetBoxTransform() const { return m_boxTransform; }
    const CMapDot &GetMapDot() const { return m_mapDot; }
    IParticleEmitter *GetEffect() const { return m_effect; }
    bool IsActionMusicOnEnter() const { return m_actionMusicOnEnter; }

private:
    void BuildVolume();
    void ReleaseEffect();

    RwMatrix m_boxMatrix;
    float m_halfExtents[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    pkTransform m_boxTransform = pkTransform::Identity();
    pkShapePhantom *m_phantom = nullptr;
    bool m_playerInside = false;
    CMapDot m_mapDot;
    IParticleEmitter *m_effect = nullptr;
    bool m_actionMusicOnEnter = false;
};
