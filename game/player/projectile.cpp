// The projectiles' common part: body, model, trails, hit effects and sound, the damage they
// give, the ray one tick ahead, and the life after launch.
#include "game/player/projectile.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/core/matrix.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/model_resources.h"
#include "framework/maths/clump_helpers.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "game/flow/gameplay_flow.h"
#include "game/objects/clump_life.h"
#include "game/player/trigger_shapes.h"
#include "physics/collision_handler.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "render/particles/particle_emitter.h"

#include <cctype>
#include <cmath>
#include <string>

namespace projectile_rules {

// Sorts the collision layer that was hit into the kind of effect to show. A layer not listed gives
// HIT_NONE, which means neither sound nor particles in PlayHitEffect.
HitEffectKind HitEffectFor(uint32_t layer)
{
    switch (layer) {
    case 1:
    case 2:
    case 3:
    case 13:
    case 21:
        return HIT_WORLD;
    case 12:
    case 19:
    case 22:
        return HIT_ENEMY;
    case 17:
        return HIT_BOARD;
    default:
        return HIT_NONE;
    }
}

// A player's shot on layer 12 counts; the same shot on layer 17, or an enemy's shot on layer 12,
// does not.
bool CountsHit(bool fromPlayer, uint32_t layer) { return fromPlayer && HitEffectFor(layer) == HIT_ENEMY; }

RwV3d CrossVector3(const RwV3d &a, const RwV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

namespace {

RwV3d Normalised(const RwV3d &v, const RwV3d &fallback)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated test also catches NaN, and the second one an overflowed length, so the division
    // below never sees a zero or non-finite length.
    if (!(length > 0.0f) || !std::isfinite(length))
        return fallback;
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

// Builds an orthonormal frame whose "at" axis follows the direction. Direction (0, 0, 1) with hint
// (0, 1, 0) gives right (1, 0, 0) and up (0, 1, 0). The hint only picks the plane; the final up is
// recomputed square to the other two axes. A zero direction falls back to +z.
void LookAlong(RwMatrix &out, const RwV3d &position, const RwV3d &direction, const RwV3d &upHint)
{
    const RwV3d at = Normalised(direction, {0.0f, 0.0f, 1.0f});
    // An up hint along "at" leaves no plane: any axis across it will do.
    RwV3d right = CrossVector3(upHint, at);
    // For "at" (0, 1, 0) and the same hint the cross product is zero, so the x axis is used and
    // right becomes (0, 0, 1). The y axis takes over once "at" lies within 0.9 of x, where x
    // itself would be nearly parallel.
    if (right.x * right.x + right.y * right.y + right.z * right.z < 1e-12f)
        right = CrossVector3(std::fabs(at.x) < 0.9f ? RwV3d{1, 0, 0} : RwV3d{0, 1, 0}, at);
    right = Normalised(right, {1.0f, 0.0f, 0.0f});
    RwMatrixSetIdentity(&out);
    out.right = right;
    out.up = CrossVector3(at, right);
    out.at = at;
    out.pos = position;
}

}  // namespace projectile_rules

namespace {

pkVector4 V4(const RwV3d &v) { return pkVector4(v.x, v.y, v.z); }

// Takes the pointer by reference and clears it, so a second call on the same member releases
// nothing.
void ReleaseEffect(IParticleEmitter *&effect)
{
    if (effect)
        effect->Release();
    effect = nullptr;
}

}  // namespace

CProjectile::CProjectile(const AttributePacket &packet) : CGameObject(packet), m_soundOwner(NewAudioOwnerId())
{
    ForEachClumpResource(packet, [this](RpClump *clump, const char *name) {
        std::string upper = name ? name : "";
        for (char &c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // The name was upper-cased first, so "rock_collhull" matches too. Such a clump only shapes
        // the body; others become the visible model.
        if (upper.find("_COLLHULL") != std::string::npos) {
            ReplaceClumpWithClone(m_hull, clump);
        } else if (ReplaceClumpWithClone(m_model, clump)) {
            ApplyLightVolumeToClump(m_model, true);
        }
    });
    if (m_hull) {
        m_body = std::make_unique<CPhysicsEntity>(m_hull);
    } else {
        // Without a hull resource the body is a plain sphere, so m_body exists after construction
        // in either case.
        m_body = std::make_unique<CPhysicsEntity>(uint32_t(CPhysicsEntityShape::Sphere));
        m_body->SetShapeRadius(kSphereRadius);
    }
    // The cast selects the ICollisionEventReceiver part of the object, the type GetCollidableOwner
    // hands back in DeliverDamage. With several bases its address can differ from that of the
    // whole object.
    m_body->SetUserObject(static_cast<ICollisionEventReceiver *>(this));
    // A starting layer only; SetCollisionLayer moves the body later and records the layer that
    // CastAhead casts with.
    m_body->SetCollisionLayer(10);
}

CProjectile::~CProjectile()
{
    // Runs while the body, model and trails still exist. In a destructor the call reaches this
    // class's version, not an override in a derived class.
    if (IsActive())
        Deactivate();
    if (m_body && m_body->IsInWorld())
        m_body->RemoveFromWorld();
    // The body was built from m_hull, so it goes before that clump is destroyed.
    m_body.reset();
    DestroyClumpOutOfWorld(m_model);
    DestroyClumpOutOfWorld(m_hull);
    for (IParticleEmitter **effect :
         {&m_trail, &m_secondTrail, &m_enemyHitEffect, &m_boardHitEffect, &m_worldHitEffect})
        ReleaseEffect(*effect);
    StopSound(m_hitSound);
}

// Takes over the caller's reference to each emitter: none is added here, and the destructor
// releases them. Null is allowed for an effect the projectile lacks.
void CProjectile::SetEffects(IParticleEmitter *trail, IParticleEmitter *enemyHit, IParticleEmitter *boardHit,
                             IParticleEmitter *worldHit, IParticleEmitter *secondTrail, const char *hitSound)
{
    m_trail = trail;
    m_enemyHitEffect = enemyHit;
    m_boardHitEffect = boardHit;
    m_worldHitEffect = worldHit;
    m_secondTrail = secondTrail;
    m_hitSound = CHeldAudioObject(hitSound);
}

void CProjectile::ReplaceSecondTrail(IParticleEmitter *trail)
{
    ReleaseEffect(m_secondTrail);
    m_secondTrail = trail;
}

IParticleEmitter *CProjectile::GetHitEffect(int kind) const
{
    switch (kind) {
    case projectile_rules::HIT_WORLD:
        return m_worldHitEffect;
    case projectile_rules::HIT_ENEMY:
        return m_enemyHitEffect;
    case projectile_rules::HIT_BOARD:
        return m_boardHitEffect;
    default:
        return nullptr;
    }
}

void CProjectile::HandleAttributes(const AttributePacket &packet)
{
    m_body->HandleAttributes(packet);
    CGameObject::HandleAttributes(packet);
    if (m_model)
        ApplySystemCommandsToClump(m_model, packet);
}

// Both copies must agree: the body collides on this layer and the ray in CastAhead is cast on it.
void CProjectile::SetCollisionLayer(uint32_t layer)
{
    m_layer = layer;
    m_body->SetCollisionLayer(layer);
}

void CProjectile::Activate()
{
    CGameObject::Activate();
    const RwV3d p = BodyPosition();
    // Trails are placed at the body before they start, so they do not begin at an old position.
    for (IParticleEmitter *trail : {m_trail, m_secondTrail})
        if (trail) {
            trail->SetPosition(&p, true);
            trail->Start();
        }
    // Life is counted from here, so a projectile activated again gets its full m_life.
    m_launchTime = GetGameClockMs();
    m_expired = false;
}

void CProjectile::Resume()
{
    CGameObject::Resume();
    if (m_model && m_body) {
        // The model takes the body's transform before it joins the world, so it is not first shown
        // at a stale place.
        if (RwFrame *const frame = RpClumpGetFrame(m_model))
            m_body->UpdateFrame(frame);
        RpWorld *const world = m_transparent ? GetLevelSceneTransparentWorld() : GetLevelSceneWorld();
        // A clump already in a world is left there, and m_modelInWorld stays as it was; Suspend
        // removes the model only when that flag is set.
        if (world && !RpClumpGetWorld(m_model)) {
            RpWorldAddClump(world, m_model);
            m_modelInWorld = true;
        }
    }
    if (m_body)
        m_body->AddToWorld();
    // Backdating by one full interval lets the first hit through PlayHitEffect at once, even right
    // after launch.
    m_lastHitEffectTime = GetGameClockMs() - projectile_rules::kHitEffectIntervalMs;
    m_hitEffectPlayed = false;
}

void CProjectile::Suspend()
{
    CGameObject::Suspend();
    if (m_body && m_body->IsInWorld())
        m_body->RemoveFromWorld();
    if (m_model && m_modelInWorld) {
        if (RpWorld *const world = RpClumpGetWorld(m_model))
            RpWorldRemoveClump(world, m_model);
        m_modelInWorld = false;
    }
    for (IParticleEmitter *trail : {m_trail, m_secondTrail})
        if (trail)
            trail->Stop();
}

void CProjectile::Update()
{
    // The limit itself is still alive: with m_life 3000 the projectile expires at 3001 ms, not at
    // 3000.
    if (GetGameClockMs() - m_launchTime > m_life)
        Expire();
    // Leaving is put off to the update because OnCollision can expire the projectile at another
    // time; here the body can be taken out of the physics world.
    if (m_expired)
        Deactivate();
}

RwV3d CProjectile::BodyPosition() const
{
    const pkVector4 *const p = m_body->GetPosition();
    return p ? RwV3d{p->x, p->y, p->z} : RwV3d{0, 0, 0};
}

RwV3d CProjectile::BodyVelocity() const
{
    pkVector4 v;
    m_body->GetLinearVelocity(v);
    return {v.x, v.y, v.z};
}

void CProjectile::MoveTrails()
{
    if (!m_body)
        return;
    const RwV3d p = BodyPosition();
    for (IParticleEmitter *trail : {m_trail, m_secondTrail})
        if (trail)
            trail->SetPosition(&p, false);
}

// Runs before the step, so the trails get the position the previous step left.
void CProjectile::OnPrePhysicsStep() { MoveTrails(); }

// Brings the model's frame up to the body's new transform after the step.
void CProjectile::OnPostPhysicsStep()
{
    if (m_model)
        if (RwFrame *const frame = RpClumpGetFrame(m_model))
            m_body->UpdateFrame(frame);
}

void CProjectile::CancelGravity()
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world || !m_body->IsInWorld())
        return;
    // A zero impulse wakes a body that has gone to sleep.
    m_body->ApplyLinearImpulse(pkVector4());
    // The opposite of the body's weight: mass 2 under gravity (0, -10, 0) gives a force of (0, 20,
    // 0).
    m_body->ApplyForce(world->GetGravity() * -m_body->GetMass());
}

void CProjectile::PlaceBody(const RwMatrix &transform, const RwV3d &velocity, const RwV3d &angularVelocity)
{
    m_body->SetTransform(&transform);
    m_body->SetLinearVelocity(V4(velocity));
    m_body->SetAngularVelocity(V4(angularVelocity));
    // Moves the model along with the body now instead of after the next physics step.
    OnPostPhysicsStep();
}

bool CProjectile::PlaySound(const CHeldAudioObject &sound, const RwV3d *position)
{
    CAudioObject *const object = sound.Get();
    // False means there was no sound object or it did not play. Sounds start under this
    // projectile's own owner id, the one StopSound uses.
    return object && object->Play(m_soundOwner, position);
}

void CProjectile::StopSound(const CHeldAudioObject &sound)
{
    if (CAudioObject *const object = sound.Get())
        object->Stop(m_soundOwner);
}

void CProjectile::PlayHitEffect(uint32_t layer)
{
    const uint32_t now = GetGameClockMs();
    // Repeated contacts inside the interval are dropped whole, sound included.
    if (now - m_lastHitEffectTime < projectile_rules::kHitEffectIntervalMs)
        return;
    // The interval restarts before the kind is known, so a touch on a layer without an effect also
    // uses it up.
    m_lastHitEffectTime = now;
    const projectile_rules::HitEffectKind kind = projectile_rules::HitEffectFor(layer);
    if (kind == projectile_rules::HIT_NONE)
        return;
    ++m_hitSounds;
    PlaySound(m_hitSound, nullptr);
    IParticleEmitter *const effect = GetHitEffect(kind);
    // The sound may repeat at each interval, but particles start once until Resume clears the
    // flag. A kind without an emitter leaves the flag clear, so a later hit of another kind can
    // still show its own.
    if (!effect || m_hitEffectPlayed)
        return;
    const RwV3d p = BodyPosition();
    effect->SetPosition(&p, true);
    effect->Start();
    m_hitEffectPlayed = true;
    ++m_hitEffects;
}

void CProjectile::OnCollision(ICollisionEventReceiver *other)
{
    // Further contacts after the projectile has expired must not count another hit or play again.
    if (m_expired)
        return;
    // Layer 2 stands for the static world, so a null receiver gets the HIT_WORLD effect.
    const uint32_t layer = other ? other->GetCollisionLayer() : 2;
    if (projectile_rules::CountsHit(m_fromPlayer, layer))
        if (CGameplayFlow *const goal = CGameplayFlow::GetExisting())
            goal->AddHit();
    PlayHitEffect(layer);
    // Only the static world has no receiver: a projectile that grazes it flies on.
    if (other)
        Expire();
}

void CProjectile::GiveProjectileDamage(ICollisionEventReceiver *, uint32_t &amount, bool &fromPlayer)
{
    // A projectile that has hit gave its damage as it hit (the cast ahead of it), and stays in the
    // physics world, touching what it hit, until its next update takes it out: that touch is no
    // second hit.
    amount = m_expired ? 0u : uint32_t(m_damage);
    fromPlayer = m_fromPlayer;
}

ICollisionEventReceiver *CProjectile::DeliverDamage(const pkWorldObject *collidable)
{
    ICollisionEventReceiver *const owner = GetCollidableOwner(collidable);
    // An owner that does not take projectile damage, or a null one, fails the cast and receives
    // nothing. It is still returned, so the caller can run the collision.
    if (auto *const receiver = dynamic_cast<IReceivesProjectileDamage *>(owner))
        receiver->ReceiveProjectileDamage(uint32_t(m_damage), m_fromPlayer, false);
    return owner;
}

// Finds a hit within m_lookAhead along the velocity before the body gets there, so a fast
// projectile does not pass through something thin between steps.
void CProjectile::CastAhead()
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world || !m_body)
        return;
    const pkVector4 p = *m_body->GetPosition();
    pkVector4 v;
    m_body->GetLinearVelocity(v);
    const float speed = v.Length3();
    // A body at rest has no direction to cast in, and dividing by its speed would fail.
    if (!(speed > 0.0f))
        return;
    // Dividing by the speed makes the ray m_lookAhead long whatever the speed: with speed 50 and
    // look-ahead 2 the velocity is scaled by 0.04, giving length 2. A hit at fraction 0.25 then
    // puts the body 0.5 ahead.
    const pkVector4 q = p + v * (m_lookAhead / speed);
    float fraction = 1.0f;
    const pkWorldObject *const hit = world->CastRay(p, q, m_layer, &fraction);
    if (!hit)
        return;
    // Damage goes out before OnCollision, which expires the projectile on a hit with a receiver;
    // from then on GiveProjectileDamage reports 0, so the physical touch adds no second dose.
    ICollisionEventReceiver *const other = DeliverDamage(hit);
    // The body is moved to the hit point first because PlayHitEffect places the particles at the
    // body's position.
    m_body->SetPositionKeepRotation(p + (q - p) * fraction, true);
    OnCollision(other);
}
