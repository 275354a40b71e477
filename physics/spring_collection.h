// The board's springs: ray springs fixed to its body. Each physics step every spring casts a
// probe ray from a point on the body along a direction on the body; where the ray meets the
// world the spring is compressed and pushes the body with a damped spring impulse. The
// collection also rights the body when it tilts too far or stands on too steep ground, can be
// suspended for a while, and tells whether any spring touched ground.
#pragma once

#include "engine/core/vector.h"
#include "framework/entities/attribute_packet.h"
#include "host/physics/kit_base.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPhysicsEntity;

struct CPhysSpring {
    float stiffness = 0.0f;
    float damping = 0.0f;
    float restLength = 0.0f;
    float probeLength = 0.0f;
    RwV3d probePoint{0, 0, 0};
    RwV3d probeDirection{0, 0, 0};
    RwV3d pushPoint{0, 0, 0};
    RwV3d pushDirection{0, 0, 0};
    RwV3d lastForce{0, 0, 0};
};

class CPhysSpringCollection {
public:
    static constexpr const char *kSectionName = "CPhysSpringCollection";
    enum Command : uint32_t { kCmdTiltLimitDegrees = 0, kCmdRightingGain = 1 };
    // A text names at most this many springs; the rest is not read.
    static constexpr size_t kMaxSprings = 64;

    virtual ~CPhysSpringCollection() = default;
    virtual const char *GetClassName() const { return "CPhysSpringCollection"; }
    virtual void HandleAttributes(const AttributePacket &packet);

    // Replaces the springs by one per complete group of 16 numbers.
    void LoadSprings(const char *text);
    // Once per physics step.
    void Update(CPhysicsEntity *body, bool insideBox);
    bool IsTouching() const { return m_touching; }
    bool IsRighted() const { return m_righted; }
    bool IsSuspended() const { return m_suspended; }
    void Suspend(uint32_t milliseconds);
    void OnShow(CPhysicsEntity *) {}

    void SetStiffness(float k);
    void SetDamping(float c);
    void SetRestLength(float length);
    void SetProbeLength(float length);

    size_t GetNumSprings() const { return m_springs.size(); }
    const CPhysSpring &GetSpring(size_t i) const { return *m_springs[i]; }
    float GetTiltLimit() const { return m_tiltLimit; }
    float GetRightingGain() const { return m_rightingGain; }

private:
    std::vector<std::unique_ptr<CPhysSpring>> m_springs;
    float m_tiltLimit = 1.3962634f;  // 80 degrees
    float m_rightingGain = 20.0f;
    bool m_touching = false;
    bool m_righted = false;
    uint32_t m_suspendStart = 0;
    uint32_t m_suspendDuration = 0;
    bool m_suspended = false;
};
