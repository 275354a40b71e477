/*
 * Loads a body's ray springs from text and turns their probe hits into impulses once per physics
 * step. Update first handles a suspension, then rights the body if needed, then casts every probe
 * to decide which group of springs may act, and only then applies the impulses. Probe and push
 * geometry is stored in body space and is taken to world space with the one matrix read at the
 * start of the update. The order of the springs in the text matters, because the first four form
 * one group and the rest another.
 */
#include "physics/spring_collection.h"

#include "framework/runtime/game_clocks.h"
#include "physics/number_groups.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

#include <array>
#include <cmath>

namespace {

constexpr float kStepSeconds = 0.02f;

RwV3d Normalised(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero direction stays zero: its probe is empty and never hits.
    if (!(length > 0.0f) || !std::isfinite(length))
        return RwV3d{0.0f, 0.0f, 0.0f};
    return RwV3d{x / length, y / length, z / length};
}

pkVector4 ApplyPoint(const RwMatrix &m, const RwV3d &p)
{
    return pkVector4(m.pos.x + m.right.x * p.x + m.up.x * p.y + m.at.x * p.z,
                     m.pos.y + m.right.y * p.x + m.up.y * p.y + m.at.y * p.z,
                     m.pos.z + m.right.z * p.x + m.up.z * p.y + m.at.z * p.z);
}

pkVector4 ApplyRotation(const RwMatrix &m, const RwV3d &v)
{
    return pkVector4(m.right.x * v.x + m.up.x * v.y + m.at.x * v.z, m.right.y * v.x + m.up.y * v.y + m.at.y * v.z,
                     m.right.z * v.x + m.up.z * v.y + m.at.z * v.z);
}

// Rounding can take a component of a unit vector just past 1, where acos gives NaN. Every
// comparison with NaN is false, so the tilt test would then fail silently.
float ClampedAcos(float x) { return x >= 1.0f ? 0.0f : x <= -1.0f ? 3.14159265f : std::acos(x); }

}  // namespace

void CPhysSpringCollection::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, kSectionName); !it.IsFinished(); ++it) {
        float value;
        if (!it.GetCommand().ReadFloat(value))
            continue;
        // The packet holds degrees and the member radians: 80 becomes about 1.396.
        if (it.GetCommandId() == kCmdTiltLimitDegrees)
            m_tiltLimit = value * (3.14159265f / 180.0f);
        else if (it.GetCommandId() == kCmdRightingGain)
            m_rightingGain = value;
    }
}

void CPhysSpringCollection::LoadSprings(const char *text)
{
    m_springs.clear();
    // The cap also protects Update, whose stack arrays have kMaxSprings slots and are indexed by
    // spring number.
    for (const std::vector<float> &g : ReadNumberGroups(text, 16, kMaxSprings)) {
        auto spring = std::make_unique<CPhysSpring>();
        spring->probePoint = RwV3d{g[0], g[1], g[2]};
        spring->probeDirection = Normalised(g[3], g[4], g[5]);
        spring->pushPoint = RwV3d{g[6], g[7], g[8]};
        spring->pushDirection = Normalised(g[9], g[10], g[11]);
        spring->stiffness = g[12];
        spring->damping = g[13];
        spring->restLength = g[14];
        spring->probeLength = g[15];
        m_springs.push_back(std::move(spring));
    }
}

void CPhysSpringCollection::Suspend(uint32_t milliseconds)
{
    m_suspendStart = GetGameClockMs();
    m_suspendDuration = milliseconds;
    m_suspended = true;
}

void CPhysSpringCollection::SetStiffness(float k)
{
    for (auto &s : m_springs)
        s->stiffness = k;
}
void CPhysSpringCollection::SetDamping(float c)
{
    for (auto &s : m_springs)
        s->damping = c;
}
void CPhysSpringCollection::SetRestLength(float length)
{
    for (auto &s : m_springs)
        s->restLength = length;
}
void CPhysSpringCollection::SetProbeLength(float length)
{
    for (auto &s : m_springs)
        s->probeLength = length;
}

void CPhysSpringCollection::Update(CPhysicsEntity *body, bool insideBox)
{
    m_righted = false;
    if (m_suspended) {
        // The update that finds the time over still returns, so the springs act again from the
        // next one. Meanwhile m_touching keeps its last value, while m_righted has been cleared.
        if (GetGameClockMs() - m_suspendStart > m_suspendDuration)
            m_suspended = false;
        return;
    }
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!body || !world)
        return;
    RwMatrix m;
    body->GetMatrix(&m);
    if (!insideBox) {
        const pkVector4 y(m.up.x, m.up.y, m.up.z);
        const pkVector4 position(m.pos.x, m.pos.y, m.pos.z);
        pkVector4 normal(0.0f, 1.0f, 0.0f);
        // The ray runs 10 units down the body's own up axis, not the world's, so it finds the
        // surface under a tilted body.
        const bool ground = world->CastWorldRay(position, position - y * 10.0f, nullptr, &normal);
        if (ClampedAcos(y.y) > m_tiltLimit || (ground && ClampedAcos(normal.y) > m_tiltLimit)) {
            // The cross product is the axis that turns the body's up towards the world's, and its
            // length is the sine of the tilt. With up at (1, 0, 0) it is (0, 0, 1), so a gain of
            // 20 gives an impulse of 20 about z.
            body->ApplyAngularImpulse(y.Cross(pkVector4(0, 1, 0)) * m_rightingGain);
            m_righted = true;
        }
    }
    m_touching = false;
    // At most kMaxSprings springs are ever loaded, so the per-update scratch lives on the stack.
    std::array<bool, kMaxSprings> hit{};
    for (size_t i = 0; i < m_springs.size(); ++i) {
        const CPhysSpring &s = *m_springs[i];
        const pkVector4 p = ApplyPoint(m, s.probePoint);
        const pkVector4 d = ApplyRotation(m, s.probeDirection);
        hit[i] = world->CastWorldRay(p, p + d * s.probeLength);
    }
    // The slots past the loaded springs stay false.
    const bool frontActs = (hit[0] && hit[1] && hit[2] && hit[3]) || insideBox;
    const bool rearActs = hit[4] || hit[5];
    // Every spring damps the velocity the body had when the update began: a spring read after
    // the impulses of those before it in the list would damp their pushes, not the board's
    // motion, and the springs together would hold the board tilted and sliding on flat ground.
    std::array<pkVector4, kMaxSprings> pointVelocity;
    for (size_t i = 0; i < m_springs.size(); ++i)
        pointVelocity[i] = body->GetPointVelocity(ApplyPoint(m, m_springs[i]->probePoint));
    for (size_t i = 0; i < m_springs.size(); ++i) {
        if (i < 4 ? !frontActs : !rearActs)
            continue;
        CPhysSpring &s = *m_springs[i];
        const pkVector4 p = ApplyPoint(m, s.probePoint);
        const pkVector4 d = ApplyRotation(m, s.probeDirection);
        // Only the part of the velocity along the probe is damped; sideways motion is left alone.
        const pkVector4 u = d * pointVelocity[i].Dot3(d);
        float fraction = 1.0f;
        if (!world->CastWorldRay(p, p + d * s.probeLength, &fraction))
            continue;
        // This vector runs from the hit back to the probe point, against the probe direction, and
        // its length is the spring's present length.
        const pkVector4 x = d * -(s.probeLength * fraction);
        const float length = x.Length3();
        pkVector4 force;
        if (length > 0.0f)
            force = x * (-(s.stiffness * (length - s.restLength) + s.damping * x.Dot3(u) / length) / length);
        s.lastForce = RwV3d{force.x, force.y, force.z};
        float magnitude = force.Length3();
        // A force along the probe means the spring pulls, as when it is longer than its rest
        // length, so the impulse is reversed.
        if (force.Dot3(d) > 0.0f)
            magnitude = -magnitude;
        const pkVector4 q = ApplyPoint(m, s.pushPoint);
        const pkVector4 e = ApplyRotation(m, s.pushDirection);
        // The probe gives only the strength; the push point and push direction decide where and
        // which way it acts. A force of 10 over the 0.02 s step is an impulse of 0.2.
        body->ApplyPointImpulse(e * (magnitude * kStepSeconds), q);
        m_touching = true;
    }
}
