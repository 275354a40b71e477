// Buoyancy floaters: points fixed to a body floating in water whose surface is the plane
// y = 0; each pushes up with a force that grows with its depth and damps the point's motion
// while it is under water.
#pragma once

#include "engine/core/vector.h"

#include <memory>
#include <vector>

class CPhysicsEntity;

struct CPhysFloater {
    float tag = 1.0f;
    float radius = 0.0f;
    float buoyancy = 0.0f;
    float fullBuoyancy = 0.0f;
    RwV3d position{0, 0, 0};
};

class CPhysFloaterCollection {
public:
    // A text names at most this many floaters; the rest is not read.
    static constexpr size_t kMaxFloaters = 64;

    explicit CPhysFloaterCollection(bool scaleByMass) : m_scaleByMass(scaleByMass) {}
    virtual ~CPhysFloaterCollection() = default;

    // Replaces the floaters by one per complete group of five numbers (x, y, z, radius, mass).
    void LoadFloaters(const char *text);
    // Once per physics step; splash receives a measure of the water's motion.
    void Update(CPhysicsEntity *body, float &splash);

    void SetAtDrag(float value) { m_atDrag = value; }
    void SetRightDrag(float value) { m_rightDrag = value; }
    void SetUpDrag(float value) { m_upDrag = value; }
    void SetOffset(const RwV3d &offset) { m_offset = offset; }
    void SetTags(float value);
    void Weaken(float load, float percent);
    void Restore();

    size_t GetNumFloaters() const { return m_floaters.size(); }
    const CPhysFloater &GetFloater(size_t i) const { return *m_floaters[i]; }

private:
    bool m_scaleByMass;
    float m_atDrag = 0.1f;
    float m_rightDrag = 0.1f;
    float m_upDrag = 0.1f;
    RwV3d m_offset{0, 0, 0};
    std::vector<std::unique_ptr<CPhysFloater>> m_floaters;
};
