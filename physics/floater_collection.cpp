/*
 * Turns the depth of points on a body below the plane y = 0 into upward forces and drag, one
 * physics step at a time. LoadFloaters sets fullBuoyancy as the reference value; Weaken and
 * Restore work from it and write buoyancy, which is what Update applies. Drag factors and offset
 * are read afresh in Update, so a change to them acts from the next step.
 */
#include "physics/floater_collection.h"

#include "physics/number_groups.h"
#include "physics/physics_entity.h"

#include <algorithm>
#include <cmath>

void CPhysFloaterCollection::LoadFloaters(const char *text)
{
    m_floaters.clear();
    for (const std::vector<float> &g : ReadNumberGroups(text, 5, kMaxFloaters)) {
        auto floater = std::make_unique<CPhysFloater>();
        floater->position = RwV3d{g[0], g[1], g[2]};
        floater->radius = g[3];
        floater->fullBuoyancy = g[4] * 9.82f;
        floater->buoyancy = floater->fullBuoyancy;
        floater->tag = 1.0f;
        m_floaters.push_back(std::move(floater));
    }
}

void CPhysFloaterCollection::SetTags(float value)
{
    for (auto &f : m_floaters)
        f->tag = value;
}

void CPhysFloaterCollection::Weaken(float load, float percent)
{
    // The loss is bounded by percent: with fullBuoyancy 98.2 and percent 50, load 2 leaves 78.56,
    // while load 8 would leave 19.64 and is held at 49.1.
    for (auto &f : m_floaters)
        f->buoyancy = std::max(f->fullBuoyancy - load * 9.82f, f->fullBuoyancy * (100.0f - percent) * 0.01f);
}

void CPhysFloaterCollection::Restore()
{
    for (auto &f : m_floaters)
        f->buoyancy = f->fullBuoyancy;
}

void CPhysFloaterCollection::Update(CPhysicsEntity *body, float &splash)
{
    splash = 0.0f;
    if (!body)
        return;
    RwMatrix m;
    body->GetMatrix(&m);
    const pkVector4 right(m.right.x, m.right.y, m.right.z), up(m.up.x, m.up.y, m.up.z), at(m.at.x, m.at.y, m.at.z);
    const float scale = m_scaleByMass ? body->GetMass() : 1.0f;
    for (const auto &f : m_floaters) {
        const float lx = f->position.x + m_offset.x, ly = f->position.y + m_offset.y, lz = f->position.z + m_offset.z;
        const pkVector4 p = pkVector4(m.pos.x, m.pos.y, m.pos.z) + right * lx + up * ly + at * lz;
        // A floater of no size is either out of the water or fully in it.
        const float diameter = 2.0f * f->radius;
        // Share under water: with radius 0.5, a centre at y = 0.5 gives 0, at 0 gives 0.5 and at
        // -0.5 gives 1.
        float q = diameter > 0.0f ? -p.y / diameter + 0.5f : (p.y < 0.0f ? 1.0f : 0.0f);
        if (!std::isfinite(q) || q < 0.0f) {
            q = 0.0f;
        } else if (q > 1.0f) {
            // Deeper than fully covered, the push grows half as fast, without a jump at 1: 2
            // becomes 1.5, and the cap of 2 is reached at 3.
            q = (q + 1.0f) * 0.5f;
            if (q > 2.0f)
                q = 2.0f;
        }
        body->ApplyForceAtPoint(pkVector4(0.0f, f->buoyancy * q, 0.0f), p);
        const pkVector4 w = body->GetPointVelocity(p);
        const pkVector4 drag = at * (w.Dot3(at) * scale * m_atDrag) + right * (w.Dot3(right) * scale * m_rightDrag) +
                               up * (w.Dot3(up) * scale * m_upDrag);
        body->ApplyForceAtPoint(drag * -q, p);
        splash += std::fabs(w.Dot3(at) * scale * 0.4f);
    }
}
