// The bubble round the board while its shield is up: it grows in with a springy overshoot,
// spins about two axes, follows the board's body and shrinks and fades out when the shield
// ends. It lives in the scene's additive world; its alpha goes into every material just
// before each of its atomics is drawn. The board owns it, starts and stops it and updates it
// every tick with its body.
#pragma once

#include "framework/entities/attribute_packet.h"

#include <cstdint>

class CPhysicsEntity;
struct RpAtomic;
struct RpClump;

class CShieldEffectClump {
public:
    static const char *TypeName() { return "CShieldEffectClump"; }
    static constexpr float kEndScale = 1.3f;
    // The commands of its attributes, each one float.
    enum Command : uint32_t {
        kCmdHeight = 0,
        kCmdGrowTime = 1,    // seconds
        kCmdShrinkTime = 2,  // seconds
        kCmdFullAlpha = 3,
        kCmdStartScale = 4,
        kCmdFullScale = 5,
        kCmdSpin1 = 6,       // degrees a second
        kCmdSpin2 = 7,       // degrees a second
        kCmdWobbleTime = 8,  // seconds
        kCmdWobbleSize = 9,
    };

    // Keeps a copy of the model (a null model keeps none, and the shield shows nothing).
    explicit CShieldEffectClump(RpClump *model);
    virtual ~CShieldEffectClump();
    CShieldEffectClump(const CShieldEffectClump &) = delete;
    CShieldEffectClump &operator=(const CShieldEffectClump &) = delete;

    virtual const char *GetClassName() const { return TypeName(); }
    virtual void HandleAttributes(const AttributePacket &packet);

    void Start();
    void Stop();
    // Every tick while the board lives; nothing while the bubble is out of the world.
    void Update(const CPhysicsEntity *body);

    RpClump *GetClump() const { return m_clump; }
    bool IsInWorld() const { return m_inWorld; }
    bool IsActive() const { return m_active; }
    bool IsGrowing() const { return m_growing; }
    bool IsShrinking() const { return m_shrinking; }
    float GetAlpha() const { return m_alpha; }
    float GetScale() const { return m_scale; }
    float GetHeight() const { return m_height; }
    uint32_t GetGrowTime() const { return m_growTime; }
    uint32_t GetShrinkTime() const { return m_shrinkTime; }
    float GetSpin1() const { return m_spin1; }
    uint32_t GetWobbleTime() const { return m_wobbleTime; }
    // The spins about the body's up and x axes, in degrees, as the next update draws them.
    float GetAngle1() const { return m_angle1; }
    float GetAngle2() const { return m_angle2; }

    static CShieldEffectClump *FindByClump(const RpClump *clump);
    static RpAtomic *RenderAtomic(RpAtomic *atomic);

private:
    void RemoveFromWorld();

    RpClump *m_clump = nullptr;
    bool m_inWorld = false;
    bool m_active = false;
    float m_height = 1.0f;
    uint32_t m_growTime = 500;
    uint32_t m_shrinkTime = 300;
    uint32_t m_startTime = 0;
    uint32_t m_stopTime = 0;
    bool m_growing = false;
    bool m_shrinking = false;
    float m_alpha = 0.0f;
    float m_fullAlpha = 180.0f;
    float m_startScale = 0.0f;
    float m_fullScale = 1.0f;
    float m_endScale = kEndScale;
    float m_scale = 0.0f;
    float m_angle1 = 0.0f;
    float m_angle2 = 0.0f;
    float m_spin1 = 2.0f;
    float m_spin2 = 1.6f;
    uint32_t m_wobbleTime = 300;
    float m_wobbleSize = 0.5f;
};
