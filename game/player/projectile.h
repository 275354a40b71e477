// Projectiles: bullets, missiles and smart bombs. They are never made when fired: the level
// stream holds a pool of inactive entities per kind under the instance names "Bullet",
// "Missile" and "SmartBomb", and a weapon takes the first inactive one, launches it with a
// launch record and lets it deactivate itself when its life ends or it hits something. Each is
// a game object with a rigid body, a model, trails, hit effects and a hit sound; the player's
// bullets and every missile cast a ray one tick ahead so that they never fly through thin
// objects. Whatever a projectile may hit is reached only through its collision receiver and
// IReceivesProjectileDamage: props, the barrel's target hull and, later, the robots (layer 12).
#pragma once

#include "audio/audio_system.h"
#include "engine/core/vector.h"
#include "framework/entities/linear_allocation_policy.h"
#include "game/objects/game_object.h"
#include "physics/collision_receiver.h"

#include <cstdint>
#include <memory>

class CBoostBoard;
class CIntervalSphereCaster;
struct CasterResult;
class IParticleEmitter;
class pkShapePhantom;
class pkWorldObject;
struct RpClump;
struct RwMatrix;

// The rules a hit follows by the collision layer of what was hit.
namespace projectile_rules {

enum HitEffectKind : int { HIT_NONE = 0, HIT_WORLD = 1, HIT_ENEMY = 2, HIT_BOARD = 3 };
// 1, 2, 3, 13, 21 the world's; 12, 19, 22 the enemies'; 17 the board's; nothing on any other.
HitEffectKind HitEffectFor(uint32_t layer);
// Only the player's projectiles count hits, and only on the enemies' layers (12, 19, 22).
bool CountsHit(bool fromPlayer, uint32_t layer);
// Hit effects play at most once in this many milliseconds per projectile.
constexpr uint32_t kHitEffectIntervalMs = 1000;
// The transform a projectile flies with: "at" along the direction, "up" from the hint, both
// made orthonormal, at the position. A zero direction keeps the z axis.
void LookAlong(RwMatrix &out, const RwV3d &position, const RwV3d &direction, const RwV3d &upHint);
// The cross product a x b.
RwV3d CrossVector3(const RwV3d &a, const RwV3d &b);

}  // namespace projectile_rules

struct BulletLaunch {
    bool fromPlayer = false;
    RwV3d position = {0, 0, 0};
    RwV3d velocity = {0, 0, 0};
    int32_t damage = 0;
    uint32_t layer = 0;
    uint32_t life = 0;
};

struct MissileLaunch {
    bool fromPlayer = false;
    RwV3d position = {0, 0, 0};
    RwV3d launchVelocity = {0, 0, 0};
    int32_t damage = 0;
    uint32_t layer = 0;
    float speed = 0.0f;
    uint32_t steerTime = 0;
    RwV3d launchDirection = {0, 0, 1};
    float turnRate = 0.0f;
    uint32_t life = 0;
};

struct SmartBombLaunch {
    bool fromPlayer = false;
    int32_t damage = 0;
    RwV3d position = {0, 0, 0};
    RwV3d carrierVelocity = {0, 0, 0};
    RwV3d throwVelocity = {0, 0, 0};
    float blastRadius = 30.0f;
    uint32_t life = 0;
};

class CProjectile : public CGameObject, public ICollisionEventReceiver, public IGivesProjectileDamage {
public:
    static const char *TypeName() { return "CProjectile"; }
    static constexpr float kSphereRadius = 0.25f;

    explicit CProjectile(const AttributePacket &packet);
    ~CProjectile() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    void Activate() override;
    void Update() override;
    void GetPosition2d(RwV2d &out) override { out = {m_aimPoint.x, m_aimPoint.z}; }
    void Resume() override;
    void Suspend() override;
    void OnPrePhysicsStep() override;
    void OnPostPhysicsStep() override;
    virtual void SetCollisionLayer(uint32_t layer);
    virtual void Expire() { m_expired = true; }
    // The per-tick ray of the missiles and of the player's bullets.
    virtual void CastAhead();

    // ICollisionEventReceiver
    uint32_t GetCollisionLayer() override { return m_layer; }
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *) override {}

    // IGivesProjectileDamage: the damage and the owner, whoever the receiver is.
    void GiveProjectileDamage(ICollisionEventReceiver *receiver, uint32_t &amount, bool &fromPlayer) override;

    // The hit effect of a hit on the layer: throttled to one a second, the sound each time it
    // is not throttled, the effect once per activation.
    void PlayHitEffect(uint32_t layer);

    CPhysicsEntity *GetBody() const { return m_body.get(); }
    RpClump *GetModel() const { return m_model; }
    RpClump *GetHull() const { return m_hull; }
    bool IsFromPlayer() const { return m_fromPlayer; }
    int32_t GetDamage() const { return m_damage; }
    uint32_t GetLife() const { return m_life; }
    uint32_t GetLaunchTime() const { return m_launchTime; }
    float GetLookAhead() const { return m_lookAhead; }
    bool IsTransparent() const { return m_transparent; }
    bool IsExpired() const { return m_expired; }
    bool HasHitEffectPlayed() const { return m_hitEffectPlayed; }
    uint32_t GetLastHitEffectTime() const { return m_lastHitEffectTime; }
    const RwV3d &GetAimPoint() const { return m_aimPoint; }
    IParticleEmitter *GetTrail() const { return m_trail; }
    IParticleEmitter *GetSecondTrail() const { return m_secondTrail; }
    IParticleEmitter *GetHitEffect(int kind) const;
    const char *GetHitSoundName() const { return m_hitSound.GetName().empty() ? nullptr : m_hitSound.GetName().c_str(); }
    uint32_t GetSoundOwner() const { return m_soundOwner; }
    // The hit effects played and the hit sounds asked for since construction.
    uint32_t GetHitEffectCount() const { return m_hitEffects; }
    uint32_t GetHitSoundCount() const { return m_hitSounds; }

protected:
    // The position, as the body has it.
    RwV3d BodyPosition() const;
    RwV3d BodyVelocity() const;
    // A force of -gravity x mass, so the projectile flies straight.
    void CancelGravity();
    // The base pre-physics step: both trails follow the body.
    void MoveTrails();
    // The body's transform and velocities, and the model following it.
    void PlaceBody(const RwMatrix &transform, const RwV3d &velocity, const RwV3d &angularVelocity);
    // Projectile damage for the object behind a ray's hit; its collision receiver or null.
    ICollisionEventReceiver *DeliverDamage(const pkWorldObject *collidable);
    // The kind's effects and its hit sound, found now.
    void SetEffects(IParticleEmitter *trail, IParticleEmitter *enemyHit, IParticleEmitter *boardHit,
                    IParticleEmitter *worldHit, IParticleEmitter *secondTrail, const char *hitSound);
    void ReplaceSecondTrail(IParticleEmitter *trail);
    // Plays the sound for this projectile; false without it.
    bool PlaySound(const CHeldAudioObject &sound, const RwV3d *position);
    // Stops what the sound plays for this projectile.
    void StopSound(const CHeldAudioObject &sound);

    std::unique_ptr<CPhysicsEntity> m_body;
    RpClump *m_model = nullptr;
    RpClump *m_hull = nullptr;
    IParticleEmitter *m_trail = nullptr;
    IParticleEmitter *m_enemyHitEffect = nullptr;
    IParticleEmitter *m_boardHitEffect = nullptr;
    IParticleEmitter *m_worldHitEffect = nullptr;
    IParticleEmitter *m_secondTrail = nullptr;
    CHeldAudioObject m_hitSound;
    uint32_t m_layer = 0;
    bool m_fromPlayer = false;
    int32_t m_damage = 0;
    RwV3d m_aimPoint = {0, 0, 0};
    uint32_t m_life = 2000;
    uint32_t m_launchTime = 0;
    float m_lookAhead = 5.0f;
    bool m_transparent = false;
    uint32_t m_lastHitEffectTime = 0;
    bool m_hitEffectPlayed = false;
    bool m_expired = false;
    bool m_modelInWorld = false;
    uint32_t m_soundOwner = 0;
    uint32_t m_hitEffects = 0;
    uint32_t m_hitSounds = 0;
};

class CBullet final : public CProjectile, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CBullet"; }
    static constexpr uint32_t kOtherOwnersRayLayer = 9;

    explicit CBullet(const AttributePacket &packet);
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }

    void Launch(const BulletLaunch &record);
    void OnPrePhysicsStep() override;

    bool HasPredictedHit() const { return m_predictedHit != nullptr; }
    const RwV3d &GetPredictedHitPoint() const { return m_predictedHitPoint; }

private:
    // The ray of a bullet of another owner: only once it crosses its predicted hit.
    void CheckPrediction();

    const pkWorldObject *m_predictedHit = nullptr;
    RwV3d m_predictedHitPoint = {0, 0, 0};
};

class CMissile final : public CProjectile, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CMissile"; }
    static constexpr float kFinderRadius = 20.0f;
    static constexpr float kTeslaFinderRadius = 100.0f;
    static constexpr float kFinderInterval = 0.05f;
    static constexpr const char *kFlySound = "WeaponMissileFly";
    // The flight sound found when the missile was made, while the audio system holds it.
    CAudioObject *GetFlySound() const { return m_flySound.Get(); }

    explicit CMissile(const AttributePacket &packet);
    ~CMissile() override;
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }

    void Launch(const MissileLaunch &record, bool tesla);
    void OnPrePhysicsStep() override;
    // One steering step: towards the aim point by the turn rate, along the track until the
    // steer time is over.
    void Steer();
    // Aim point = what the finder found (for the player's missile the middle of it), when it is
    // in sight (and, for the player's missile, ahead of the board); else position + fallback.
    void FindTarget(const RwV3d &position, const RwV3d &fallback);
    // The player's missile: the middle of the found collidable's box (its origin when it has no
    // shape). Any other missile: the found body's or phantom's origin.
    static RwV3d AimPointOf(const CasterResult &found, bool fromPlayer);

    float GetSpeed() const { return m_speed; }
    uint32_t GetSteerTime() const { return m_steerTime; }
    float GetTurnRate() const { return m_turnRate; }
    const RwV3d &GetLaunchDirection() const { return m_launchDirection; }
    bool IsTesla() const { return m_tesla; }
    CIntervalSphereCaster *GetTargetFinder() const { return m_targetFinder.get(); }

private:
    float m_speed = 0.0f;
    uint32_t m_steerTime = 0;
    RwV3d m_launchVelocity = {0, 0, 0};
    RwV3d m_launchDirection = {0, 0, 1};
    float m_turnRate = 0.0f;
    std::unique_ptr<CIntervalSphereCaster> m_targetFinder;
    bool m_tesla = false;
    bool m_teslaEffectMade = false;
    bool m_teslaRadiusSet = false;
    CBoostBoard *m_board = nullptr;
    CHeldAudioObject m_flySound;
};

class CSmartBomb final : public CProjectile, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CSmartBomb"; }
    static constexpr uint32_t kBlastLayer = 18;

    explicit CSmartBomb(const AttributePacket &packet);
    ~CSmartBomb() override;
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }

    void Launch(const SmartBombLaunch &record);
    void Update() override;
    void OnPrePhysicsStep() override;
    void Suspend() override;
    // Explodes: the blast sphere goes into the world at the bomb.
    void Expire() override;
    // Explodes on touching layers 12 and 13; no hit effect, no hit counted.
    void OnCollision(ICollisionEventReceiver *other) override;

    bool IsExploding() const { return m_exploding; }
    bool IsBlastCollected() const { return m_blastCollected; }
    float GetBlastRadius() const { return m_blastRadius; }
    const pkShapePhantom *GetBlastSphere() const { return m_blastSphere; }
    const RwV3d &GetVelocity() const { return m_velocity; }

private:
    void RemoveBlast();

    pkShapePhantom *m_blastSphere = nullptr;
    RwV3d m_velocity = {0, 0, 0};
    bool m_exploding = false;
    float m_blastRadius = 30.0f;
    bool m_blastCollected = false;
    bool m_blastInWorld = false;
};
