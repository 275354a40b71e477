// The three projectile kinds: the bullet (straight, with a ray one tick ahead for the player's
// and a predicted hit for everyone else's), the missile (accelerating along the track and
// turning towards what its finder sees) and the smart bomb (thrown, exploding into a blast
// sphere that damages everything in it during one physics step).
#include "game/player/projectile.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/core/matrix.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/game_clocks.h"
#include "game/enemies/spline_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/player/boost_board.h"
#include "game/player/trigger_shapes.h"
#include "host/physics/kit_shapes.h"
#include "physics/interval_caster.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_script.h"
#include "render/particles/particle_system.h"

#include <algorithm>
#include <cmath>

namespace {

using projectile_rules::CrossVector3;
using projectile_rules::LookAlong;

// One tick in seconds. The factor 50 in CBullet::Launch is its inverse, so the two have to change
// together.
constexpr float kTickSeconds = 0.02f;

pkVector4 V4(const RwV3d &v) { return pkVector4(v.x, v.y, v.z); }
RwV3d V3(const pkVector4 &v) { return {v.x, v.y, v.z}; }
float Length(const RwV3d &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Dot(const RwV3d &a, const RwV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RwV3d Scale(const RwV3d &v, float s) { return {v.x * s, v.y * s, v.z * s}; }
RwV3d Add(const RwV3d &a, const RwV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// A zero vector comes back as zero instead of being divided by its length, so a body at rest
// yields no direction rather than NaN.
RwV3d Normalise(const RwV3d &v)
{
    const float length = Length(v);
    return length > 0.0f ? Scale(v, 1.0f / length) : RwV3d{0, 0, 0};
}

// A scale of zero, the default, leaves the emitter at the scale it was created with. The result is
// null when the particle system returns none.
IParticleEmitter *Emitter(const char *name, float scale = 0.0f)
{
    IParticleEmitter *const effect = CParticleSystem::CreateEmitter(name);
    if (effect && scale > 0.0f)
        effect->SetScale(scale);
    return effect;
}

IParticleEmitter *Script(const char *name) { return CParticleSystem::CreateScript(name); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CBullet

CBullet::CBullet(const AttributePacket &packet) : CProjectile(packet)
{
    m_life = 2000;
    m_transparent = true;
    // The arguments run trail, enemy hit, board hit, world hit, second trail, sound. Enemies and
    // the world share one script here, and the null means no second trail.
    SetEffects(Emitter("BulletTracer", 0.5f), Script("MachinegunHit"), Script("Machine_Gun_Hit"),
               Script("MachinegunHit"), nullptr, "WeaponRicochet");
    SetCollisionLayer(5);
}

// The record overwrites what the last flight left behind, since a pooled bullet is launched again
// and again.
void CBullet::Launch(const BulletLaunch &record)
{
    SetCollisionLayer(record.layer);
    m_fromPlayer = record.fromPlayer;
    m_damage = record.damage;
    // The distance flown in one tick: a velocity of length 100 gives 100 * 0.02 = 2 units.
    m_lookAhead = Length(record.velocity) * kTickSeconds;
    m_life = record.life;
    RwMatrix transform;
    LookAlong(transform, record.position, record.velocity, {0.0f, 1.0f, 0.0f});
    PlaceBody(transform, record.velocity, {0, 0, 0});
    Activate();
    // Cleared before the owner is tested, so that a bullet now fired by the player does not keep
    // the prediction of an earlier flight.
    m_predictedHit = nullptr;
    if (m_fromPlayer)
        return;
    // Another owner's bullet looks one second ahead once, and checks only that prediction.
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world)
        return;
    const RwV3d p = BodyPosition();
    // Fifty ticks of look-ahead make one second of flight: 2 units a tick give a ray 100 units
    // long.
    const RwV3d q = Add(p, Scale(Normalise(record.velocity), m_lookAhead * 50.0f));
    float fraction = 1.0f;
    if (const pkWorldObject *const hit = world->CastRay(V4(p), V4(q), kOtherOwnersRayLayer, &fraction)) {
        // Only compared with null afterwards. What was hit may have moved by the time the bullet
        // arrives, so CheckPrediction casts again instead of using this object.
        m_predictedHit = hit;
        m_predictedHitPoint = Add(p, Scale(Sub(q, p), fraction));
    }
}

// Waits with a dot product until the tick that crosses the predicted point, then casts a ray over
// that tick alone to find what is there now. A bullet whose launch ray met nothing casts no ray
// here.
void CBullet::CheckPrediction()
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!m_predictedHit || !world)
        return;
    const RwV3d p = BodyPosition();
    // The test below is positive only while the predicted point lies between p and q. With p at 0,
    // q at 2 and the point at 1.5 it is 0.5 * 1.5, a crossing; with the point at 5 it is -3 * 5,
    // and the bullet flies on.
    const RwV3d q = Add(p, Scale(Normalise(BodyVelocity()), m_lookAhead));
    // Crossed in this tick: the hit point lies between here and one tick ahead.
    if (!(Dot(Sub(q, m_predictedHitPoint), Sub(m_predictedHitPoint, p)) > 0.0f))
        return;
    float fraction = 1.0f;
    const pkWorldObject *const hit = world->CastRay(V4(p), V4(q), kOtherOwnersRayLayer, &fraction);
    if (!hit)
        return;
    // The damage goes out first, and the receiver it returns, which may be null, is handed to
    // OnCollision. The body is moved onto the hit point in between, so the collision is handled
    // there and not up to a tick short of it.
    ICollisionEventReceiver *const other = DeliverDamage(hit);
    m_body->SetPositionKeepRotation(V4(Add(p, Scale(Sub(q, p), fraction))), true);
    OnCollision(other);
    // The prediction is used up; left in place, it could deliver the same hit again on a later
    // tick.
    m_predictedHit = nullptr;
}

void CBullet::OnPrePhysicsStep()
{
    if (!IsRunning())
        return;
    if (m_fromPlayer)
        CastAhead();
    else
        CheckPrediction();
    // Repeated on each running tick. A bullet that sank under gravity would leave the straight
    // line its prediction was cast along.
    CancelGravity();
    CProjectile::OnPrePhysicsStep();
}

// ---------------------------------------------------------------------------------------------
// CMissile

CMissile::CMissile(const AttributePacket &packet)
    : CProjectile(packet), m_targetFinder(std::make_unique<CIntervalSphereCaster>(kFinderRadius))
{
    m_life = 5000;
    m_targetFinder->SetInterval(kFinderInterval);
    SetEffects(Emitter("Canonball"), Script("MissileHit"), Script("Stor-Kanon_Hit"), Script("MissileMiss"),
               Script("MissileTrail"), "RobotExplode");
    m_flySound = CHeldAudioObject(kFlySound);
    SetCollisionLayer(10);
}

CMissile::~CMissile()
{
    // Deactivated while the object is still a CMissile: once the base destructor runs, virtual
    // calls no longer reach this class's overrides.
    if (IsActive())
        Deactivate();
    StopSound(m_flySound);
}

void CMissile::Launch(const MissileLaunch &record, bool tesla)
{
    SetCollisionLayer(record.layer);
    m_fromPlayer = record.fromPlayer;
    m_damage = record.damage;
    m_speed = record.speed;
    m_steerTime = record.steerTime;
    m_launchDirection = record.launchDirection;
    m_launchVelocity = record.launchVelocity;
    m_turnRate = record.turnRate;
    m_life = record.life;
    m_lookAhead = m_speed * kTickSeconds;
    const RwV3d at = Normalise(m_launchDirection);
    const RwV3d d = Sub(at, RwV3d{0.0f, 1.0f, 0.0f});
    const RwV3d up = Dot(d, d) <= 0.0001f ? RwV3d{1.0f, 0.0f, 0.0f} : RwV3d{0.0f, 1.0f, 0.0f};
    RwMatrix transform;
    LookAlong(transform, record.position, at, up);
    PlaceBody(transform, m_launchVelocity, {0, 0, 0});
    PlaySound(m_flySound, &record.position);
    m_targetFinder->SetCollisionLayer(m_fromPlayer ? 6 : 9);
    m_tesla = tesla;
    if (tesla) {
        // Made on the first tesla launch and kept, so that further tesla launches of the same
        // pooled missile do not create the script again.
        if (!m_teslaEffectMade) {
            ReplaceSecondTrail(Script("TeslaShot"));
            m_teslaEffectMade = true;
        }
        if (!m_teslaRadiusSet) {
            m_targetFinder->SetRadius(kTeslaFinderRadius);
            m_teslaRadiusSet = true;
        }
    }
    // Looked up again at each launch. Without a board the pointer is null and FindTarget leaves
    // out its test for targets ahead of the board.
    m_board = dynamic_cast<CBoostBoard *>(EntityRegistry::FindByName(CBoostBoard::kInstanceName));
    Activate();
}

RwV3d CMissile::AimPointOf(const CasterResult &found, bool fromPlayer)
{
    // The player's missile steers for the middle of what was found: a tall body's origin may
    // stand on the ground under it (the boss's hull, whose origin is at its feet), and a missile
    // fired at it from close by dived into the ground before it. Everyone else's steers for the
    // origin.
    if (!fromPlayer)
        return {found.position[0], found.position[1], found.position[2]};
    const pkShape *const shape = found.collidable ? found.collidable->GetShape() : nullptr;
    if (!shape)
        return {found.position[0], found.position[1], found.position[2]};
    // A box from y = 0 to y = 10 gives an aim height of 5, even when the body's origin is at 0.
    pkAabb box;
    shape->GetAabb(found.collidable->GetTransform(), 0.0f, box);
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

void CMissile::FindTarget(const RwV3d &position, const RwV3d &fallback)
{
    CasterResult found;
    // Start and end are the same point, so the sphere is tested where the missile is, not swept
    // along a path.
    m_targetFinder->Cast(V4(position), V4(position), found);
    // Stored before the tests, so each early return below leaves the fallback in force. Steer
    // passes its heading b, which makes the aim direction equal to b: without a target the missile
    // holds its course.
    m_aimPoint = Add(position, fallback);
    if (!found.hit)
        return;
    const RwV3d t = AimPointOf(found, m_fromPlayer);
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    // A world hit on the way to the aim point hides the target. Without a physics world it counts
    // as seen.
    if (world && world->CastWorldRay(V4(position), V4(t)))
        return;
    if (m_fromPlayer && m_board && m_board->GetPhysicsEntity()) {
        const CPhysicsEntity *const body = m_board->GetPhysicsEntity();
        const RwV3d forward = V3(body->GetWorldAxisZ());
        const RwV3d towards = Normalise(Sub(t, V3(*body->GetPosition())));
        // Both vectors have unit length, so a value above 0.5 means less than 60 degrees off the
        // board's forward axis. The angle is taken at the board, not at the missile.
        if (!(Dot(forward, towards) > 0.5f))
            return;
    }
    m_aimPoint = t;
}

// Blends the direction to the aim point (a) with the base heading (b) by the share k, then gives
// the result the speed s. FindTarget must run after b is settled, because b is its fallback.
void CMissile::Steer()
{
    const uint32_t now = GetGameClockMs();
    // The part of the steer time used up: 250 ms of 1000 give 0.25. A steer time of zero gives 1
    // at once, which avoids the division and skips the track phase.
    const float f = m_steerTime ? float(now - m_launchTime) / float(m_steerTime) : 1.0f;
    // A turn rate of 5 gives 0.1, a tenth of the aim direction mixed in per tick. From 50 upwards
    // k is 1 and the missile turns to its aim at once.
    const float k = std::clamp(m_turnRate * kTickSeconds, 0.0f, 1.0f);
    const RwV3d p = BodyPosition();
    const RwV3d v = Normalise(BodyVelocity());
    RwV3d b = v;
    float s = Length(m_launchVelocity) + m_speed;
    // The launch direction serves when there are no splines and for tesla missiles, which ignore
    // the track. The speed climbs with f: a launch speed of 20 and m_speed of 80 give 40 at f =
    // 0.25, and 100 once the steer time is over.
    if (f < 1.0f) {
        b = m_launchDirection;
        if (!m_tesla)
            if (CSplineManager *const splines = MainSplineManager(); splines && splines->HasSplines())
                splines->GetDirectionNearest(b, p);
        b = Normalise(b);
        s = Length(m_launchVelocity) + f * m_speed;
    }
    FindTarget(p, b);
    const RwV3d a = Normalise(Sub(m_aimPoint, p));
    const RwV3d n = Normalise(Add(Scale(a, k), Scale(b, 1.0f - k)));
    const RwV3d w = Scale(n, s);
    RwV3d at = Normalise(w);
    RwV3d up;
    // The cross product of nearly parallel vectors is close to zero and gives no usable up. Within
    // about 2.6 degrees the current direction of flight and the body's x axis are used instead.
    if (std::fabs(Dot(b, at)) < 0.999f) {
        up = CrossVector3(at, b);
    } else {
        at = v;
        up = CrossVector3(v, V3(m_body->GetWorldAxisX()));
    }
    RwMatrix transform;
    LookAlong(transform, p, at, up);
    m_body->SetTransform(&transform);
    CancelGravity();
    m_body->SetLinearVelocity(V4(w));
}

void CMissile::OnPrePhysicsStep()
{
    if (!IsRunning())
        return;
    // Steering comes first, so the ray is cast with the body already holding this tick's position,
    // heading and velocity.
    Steer();
    CastAhead();
    CProjectile::OnPrePhysicsStep();
}

// ---------------------------------------------------------------------------------------------
// CSmartBomb

CSmartBomb::CSmartBomb(const AttributePacket &packet) : CProjectile(packet)
{
    m_life = 2000;
    SetEffects(Emitter("Canonball"), Script("SmartBombExplosion"), Script("Stor-Kanon_Hit"),
               Script("SmartBombExplosion"), nullptr, "RobotExplode");
    SetCollisionLayer(11);
}

CSmartBomb::~CSmartBomb()
{
    // The order matters: the overrides of this class can still be reached here, and the sphere has
    // to leave the world before its reference is given up.
    if (IsActive())
        Deactivate();
    RemoveBlast();
    if (m_blastSphere)
        m_blastSphere->RemoveReference();
    m_blastSphere = nullptr;
}

// Takes the sphere out of the world but keeps the phantom for the next blast. Without a sphere in
// the world it does nothing, so it may be called in any state.
void CSmartBomb::RemoveBlast()
{
    if (!m_blastSphere || !m_blastInWorld)
        return;
    m_blastInWorld = false;
    // The world the sphere went into may have gone with its level.
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (world && world->GetPhantoms().count(m_blastSphere))
        world->RemovePhantom(m_blastSphere);
}

void CSmartBomb::Launch(const SmartBombLaunch &record)
{
    SetCollisionLayer(11);
    m_fromPlayer = record.fromPlayer;
    m_damage = record.damage;
    // The throw is relative to the carrier: (0, 0, 30) and (0, 5, 10) give (0, 5, 40).
    m_velocity = Add(record.carrierVelocity, record.throwVelocity);
    m_blastRadius = record.blastRadius;
    m_life = record.life;
    const RwV3d at = Normalise(m_velocity);
    // A z hint would be parallel to a flight along z. Below 0.01, within about 6 degrees of that
    // axis in either direction, the x axis is used.
    const RwV3d up = at.x * at.x + at.y * at.y < 0.01f ? RwV3d{1.0f, 0.0f, 0.0f} : RwV3d{0.0f, 0.0f, 1.0f};
    RwMatrix transform;
    LookAlong(transform, record.position, at, up);
    PlaceBody(transform, m_velocity, {5.0f, 1.0f, 0.0f});
    m_exploding = false;
    m_blastCollected = false;
    Activate();
}

// Starts the blast rather than ending the bomb: OnPrePhysicsStep collects what the sphere touches,
// then Update deactivates the bomb. A further call during the blast adds no second phantom; it
// moves the sphere to the body and asks for the effect again.
void CSmartBomb::Expire()
{
    if (!m_blastSphere) {
        // Radii that are not positive numbers make no sphere: the blast reaches the bomb alone.
        const float radius = m_blastRadius > 0.0f && std::isfinite(m_blastRadius) ? m_blastRadius : 0.01f;
        auto *const sphere = new pkSphereShape(radius);
        m_blastSphere = new pkShapePhantom(sphere, pkTransform::Identity(), kBlastLayer);
        sphere->RemoveReference();
        // The cast selects the receiver base, whose address may differ from that of the whole
        // object because the class has several bases.
        m_blastSphere->AddProperty(0, static_cast<ICollisionEventReceiver *>(this));
    }
    if (!m_exploding) {
        if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting()) {
            world->AddPhantom(m_blastSphere);
            m_blastInWorld = true;
        }
        m_exploding = true;
        m_blastCollected = false;
    }
    m_blastSphere->SetPosition(V4(BodyPosition()));
    // Layer 12 selects the enemy effect, which for this kind is the same explosion script as the
    // world's.
    PlayHitEffect(12);
}

void CSmartBomb::OnCollision(ICollisionEventReceiver *other)
{
    if (!other)
        return;
    const uint32_t layer = other->GetCollisionLayer();
    if (layer == 12 || layer == 13)
        Expire();
}

void CSmartBomb::OnPrePhysicsStep()
{
    if (!m_exploding) {
        CProjectile::OnPrePhysicsStep();
        return;
    }
    if (m_blastCollected)
        return;
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (world && m_blastInWorld && m_blastSphere->GetWorld()) {
        CPhantomCollisionCollector collector(world->GetCollisionHandler());
        m_blastSphere->GetWorld()->GetPhantomPenetrations(m_blastSphere, collector);
        // One hit is counted per blast, however many pairs were found.
        if (collector.GetPairCount() > 0)
            if (CGameplayFlow *const goal = CGameplayFlow::GetExisting())
                goal->AddHit();
    }
    // Set even when there was no world to query, because Update waits for this flag before it ends
    // the bomb.
    m_blastCollected = true;
}

void CSmartBomb::Update()
{
    // Waiting for the collected flag keeps a bomb that explodes between two physics steps alive
    // until its sphere has been queried.
    if (m_exploding && m_blastCollected) {
        RemoveBlast();
        m_exploding = false;
        m_blastCollected = false;
        Deactivate();
        return;
    }
    CProjectile::Update();
}

void CSmartBomb::Suspend()
{
    CProjectile::Suspend();
    // A bomb leaving the worlds mid-blast takes its sphere along.
    RemoveBlast();
    m_exploding = false;
    m_blastCollected = false;
}
