// The camera shaker: a level entity that wobbles the camera's pose for a while after every
// camera update once a script calls Shake.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"
#include "render/camera.h"

class CCameraShaker : public RWS::CAttributeHandler,
                      public RWS::CSystemCommands,
                      public RWS::LinearAllocationPolicy,
                      public CCameraBehaviorHelper {
public:
    static const char *TypeName() { return "CCameraShaker"; }
    static const char *GetScriptTypeName() { return "CCameraShaker*"; }
    static void BindScript();

    explicit CCameraShaker(const AttributePacket &packet);
    ~CCameraShaker() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // Becomes the camera's active shaker (replacing any other) for its duration.
    void Shake();
    void Enter(CCamera *) override {}
    void Update(CCamera *camera) override;
    void Apply(RwCamera *) override {}
    void Render(RwCamera *) override {}
    void SetEyeWaypoint(IObject *) override {}

    float GetRemaining() const { return m_remaining; }
    float GetDecay() const { return m_decay; }
    float GetDuration() const { return m_duration; }

private:
    float m_decay = 0.05f;
    float m_firstFrequency = 10.0f;
    float m_secondFrequency = 12.0f;
    float m_firstAmplitude = 4.0f;
    float m_secondAmplitude = 4.0f;
    float m_duration = 1.0f;
    float m_remaining = 0.0f;
};
