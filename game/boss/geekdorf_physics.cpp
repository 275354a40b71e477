/*
 * Routes contacts and projectile hits on the boss to its owner, and keeps the bodies in the
 * physics world in step with the boss's state. ChangeState takes the old state's bodies out before
 * it stores the new state, and Resume and Suspend decide whether hull and feet may be in the
 * world. Update moves the bodies to the animation. Each damage point keeps its own hit time, so a
 * hit on one foot does not hold back the other. Flags record what is in the world, which lets the
 * in and out calls be repeated.
 */
#include "game/boss/geekdorf_physics.h"

#include "engine/world/clump.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "game/boss/geekdorf.h"
#include "game/boss/geekdorf_appearance.h"
#include "game/objects/clump_life.h"
#include "game/props/fatality_object.h"
#include "physics/animated_collision_hull.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

#include <cmath>

CGeekdorfDamagePoint::CGeekdorfDamagePoint(CGeekdorf *owner, RpClump *clump, int32_t nodeId, uint32_t layer)
    : m_owner(owner), m_layer(layer), m_nodeId(nodeId)
{
    // The body keeps its shape's clump for rebuilds: the point keeps a copy of its own.
    if (clump)
        ReplaceClumpWithClone(m_clump, clump);
    // Without a clump the point exists but has no body, which is why the other methods test m_body
    // first.
    if (!m_clump)
        return;
    m_body = new CPhysicsEntity(m_clump);
    m_body->SetMotionType(CPhysicsEntity::Keyframed);
    m_body->SetUserObject(this);
    m_body->SetCollisionLayer(layer);
}

CGeekdorfDamagePoint::~CGeekdorfDamagePoint()
{
    // The body goes first because it still refers to the clump destroyed below.
    delete m_body;
    m_body = nullptr;
    DestroyClumpOutOfWorld(m_clump);
}

void CGeekdorfDamagePoint::AddToWorld()
{
    if (m_body && !m_body->IsInWorld())
        m_body->AddToWorld();
}

void CGeekdorfDamagePoint::RemoveFromWorld()
{
    if (m_body && m_body->IsInWorld())
        m_body->RemoveFromWorld();
}

bool CGeekdorfDamagePoint::IsInWorld() const { return m_body && m_body->IsInWorld(); }

void CGeekdorfDamagePoint::Follow(float lift)
{
    CGeekdorfAppearance *const appearance = m_owner->GetAppearance();
    const RwMatrix *const node = appearance ? appearance->GetNodeMatrix(m_nodeId) : nullptr;
    if (!m_body || !node)
        return;
    // A copy, so that the lift raises the body and leaves the animation's own node matrix as it
    // was.
    RwMatrix m = *node;
    m.pos.y += lift;
    m_body->SetTransform(&m);
}

void CGeekdorfDamagePoint::OnCollision(ICollisionEventReceiver *other)
{
    // Foot points ignore contacts here; their damage comes through ReceiveProjectileDamage.
    if (m_layer != kChestLayer || !other || !other->IsPlayer())
        return;
    auto *const board = dynamic_cast<IObstacleCollider *>(other);
    if (!board || !board->IsShielded())
        return;
    // The unsigned difference stays right when the millisecond clock wraps. After a hit at 5000
    // the chest ignores contacts up to and including 7000 and takes the next from 7001.
    const uint32_t now = GetGameClockMs();
    // A point never hit takes its first hit whatever the clock says.
    if (m_hit && now - m_lastHit <= kChestHitInterval)
        return;
    m_owner->ShieldHit();
    m_lastHit = now;
    m_hit = true;
}

void CGeekdorfDamagePoint::ReceiveProjectileDamage(uint32_t amount, bool firedByPlayer, bool)
{
    const uint32_t now = GetGameClockMs();
    if (m_hit && now - m_lastHit <= kFootHitInterval)
        return;
    m_owner->ProjectileHit(amount, firedByPlayer);
    m_lastHit = now;
    m_hit = true;
    // The damage above counts even when there is no appearance to show it.
    if (CGeekdorfAppearance *const appearance = m_owner->GetAppearance())
        appearance->StartFootHit(m_nodeId);
}

CGeekdorfPhysics::CGeekdorfPhysics(CGeekdorf *owner) : m_owner(owner) {}

CGeekdorfPhysics::~CGeekdorfPhysics()
{
    // Everything leaves the world while hulls and points still exist; the deletes below rely on
    // that.
    Suspend();
    for (CAnimatedCollisionHull *&hull : m_hulls) {
        delete hull;
        hull = nullptr;
    }
    for (CGeekdorfDamagePoint *&foot : m_feet) {
        delete foot;
        foot = nullptr;
    }
    delete m_chest;
    m_chest = nullptr;
}

void CGeekdorfPhysics::ReceiveProjectileDamage(uint32_t amount, bool firedByPlayer, bool)
{
    // Passed on without an interval between hits, unlike the damage points.
    m_owner->ProjectileHit(amount, firedByPlayer);
}

void CGeekdorfPhysics::AddHull(RpClump *clump, int32_t state)
{
    if (state < 0 || state >= kStates)
        return;
    // The hull about to be deleted may be in the world. HullOut also takes the feet out, and
    // HullIn below brings them back in state 0.
    if (state == m_state)
        HullOut();
    delete m_hulls[state];
    m_hulls[state] = clump ? new CAnimatedCollisionHull(clump, false, m_owner) : nullptr;
    if (m_hulls[state])
        m_hulls[state]->SetCollisionLayer(state == 3 ? kPhase3Layer : kLayer);
    // While suspended the new hull only waits in its slot; Resume puts it in.
    if (state == m_state && m_resumed)
        HullIn();
}

void CGeekdorfPhysics::AddFootPoint(RpClump *clump)
{
    // The feet are nodes 2000 and 2001: there is no node for a third.
    if (m_footCount >= 2)
        return;
    // A null clump still uses up a place: the point is made without a body and the next one goes
    // to the following node.
    m_feet[m_footCount] =
        new CGeekdorfDamagePoint(m_owner, clump, kFirstFootNode + m_footCount, CGeekdorfDamagePoint::kFootLayer);
    ++m_footCount;
}

void CGeekdorfPhysics::SetChestPoint(RpClump *clump)
{
    // Takes the old point out before its deletion and clears the flag, so the new point stays out
    // until ChestIn is called.
    ChestOut();
    delete m_chest;
    m_chest = new CGeekdorfDamagePoint(m_owner, clump, kChestNode, CGeekdorfDamagePoint::kChestLayer);
}

void CGeekdorfPhysics::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        float f = 0.0f;
        // An unreadable or non-finite value leaves the lift as it was; of several valid ones the
        // last wins.
        if (command.GetCommandId() == 0 && command.ReadFloat(f) && std::isfinite(f))
            m_lift = f;
    }
}

// Works on the hull of m_state, so it has to run before m_state changes; afterwards it would look
// at the wrong slot.
void CGeekdorfPhysics::HullOut()
{
    if (m_state < 0 || m_state >= kStates)
        return;
    if (m_hullInWorld && m_hulls[m_state])
        m_hulls[m_state]->RemoveFromWorld();
    m_hullInWorld = false;
    if (m_feetInWorld)
        for (CGeekdorfDamagePoint *const foot : m_feet)
            if (foot)
                foot->RemoveFromWorld();
    m_feetInWorld = false;
}

void CGeekdorfPhysics::HullIn()
{
    if (m_state < 0 || m_state >= kStates)
        return;
    if (!m_hullInWorld && m_hulls[m_state]) {
        m_hulls[m_state]->AddToWorld();
        // Set only when a hull went in, so a state without one leaves the flag false.
        m_hullInWorld = true;
    }
    // The feet are in the world in state 0 alone; HullOut removes them on the way to another
    // state.
    if (m_state == 0 && !m_feetInWorld) {
        for (CGeekdorfDamagePoint *const foot : m_feet)
            if (foot)
                foot->AddToWorld();
        m_feetInWorld = true;
    }
}

void CGeekdorfPhysics::ChangeState(int32_t state)
{
    // Both calls come before the assignment, while m_state still names the hull that is in the
    // world. The chest is not put back here: that takes a new ChestIn.
    HullOut();
    ChestOut();
    m_state = state;
    // A state outside 0 to 3, such as the initial 4, is stored too and simply leaves no hull in
    // the world.
    if (state >= 0 && state < kStates) {
        if (m_resumed)
            HullIn();
        if (CAnimatedCollisionHull *const hull = m_hulls[state]) {
            // State 1 is left out and keeps the layer AddHull gave it.
            if (state == 0 || state == 2)
                hull->SetCollisionLayer(kLayer);
            else if (state == 3)
                hull->SetCollisionLayer(kPhase3Layer);
        }
    }
}

void CGeekdorfPhysics::Resume()
{
    // Remembered even when the current state has no hull, so that a later ChangeState puts the new
    // one in.
    m_resumed = true;
    HullIn();
}

void CGeekdorfPhysics::Suspend()
{
    HullOut();
    // Resume does not undo this: the chest returns only through ChestIn.
    ChestOut();
    m_resumed = false;
}

void CGeekdorfPhysics::Update()
{
    if (m_state < 0 || m_state >= kStates)
        return;
    if (m_hullInWorld && m_hulls[m_state]) {
        const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
        // The hull is to reach its frames within one physics step; without a world or a usable
        // rate, 50 steps a second gives 0.02 s.
        const int steps = world ? world->GetStepsPerSecond() : 50;
        m_hulls[m_state]->KeyframeToFrames(1.0f / float(steps > 0 ? steps : 50));
    }
    if (m_state == 0)
        for (CGeekdorfDamagePoint *const foot : m_feet)
            if (foot)
                foot->Follow(m_lift);
    // ChestIn does not look at the state, but the chest follows its node in state 2 alone.
    if (m_state == 2 && m_chestInWorld && m_chest)
        m_chest->Follow(m_lift);
}

void CGeekdorfPhysics::ChestIn()
{
    if (m_chestInWorld || !m_chest)
        return;
    m_chest->AddToWorld();
    m_chestInWorld = true;
}

void CGeekdorfPhysics::ChestOut()
{
    if (!m_chestInWorld)
        return;
    if (m_chest)
        m_chest->RemoveFromWorld();
    m_chestInWorld = false;
}

bool CGeekdorfPhysics::IntersectSegments(float a, float b, float c, float d, float e, float f, float g, float h,
                                         RwV2d *point)
{
    // Solves a + t*r = e + u*s with cross products. For (0,0)-(4,0) and (1,-1)-(1,1), det is 8, t
    // is 0.25 and u is 0.5, so they meet at (1,0).
    const float rx = c - a, ry = d - b;
    const float sx = g - e, sy = h - f;
    const float det = rx * sy - ry * sx;
    // Parallel segments, even overlapping ones, and segments of no length count as not meeting.
    if (std::fabs(det) < 1e-7f)
        return false;
    const float t = ((e - a) * sy - (f - b) * sx) / det;
    const float u = ((e - a) * ry - (f - b) * rx) / det;
    // Touching at an end counts as meeting; point is written only on success.
    if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f)
        return false;
    if (point)
        *point = RwV2d{a + t * rx, b + t * ry};
    return true;
}

// Tests for the outline being crossed, not for overlap: a segment wholly inside gives false. From
// (-1,0) to (1,0) with radius 2 at the origin the roots are -0.5 and 1.5, both off the segment.
bool CGeekdorfPhysics::SegmentCrossesCircle(float a, float b, float c, float d, float e, float f, float g)
{
    const float dx = c - a, dy = d - b;
    const float fx = a - e, fy = b - f;
    const float qa = dx * dx + dy * dy;
    const float qb = 2.0f * (fx * dx + fy * dy);
    const float qc = fx * fx + fy * fy - g * g;
    const float discriminant = qb * qb - 4.0f * qa * qc;
    if (discriminant < 1e-7f || qa == 0.0f)
        return false;
    const float root = std::sqrt(discriminant);
    const float t1 = (-qb - root) / (2.0f * qa);
    const float t2 = (-qb + root) / (2.0f * qa);
    return (t1 > 0.0f && t1 < 1.0f) || (t2 > 0.0f && t2 < 1.0f);
}
