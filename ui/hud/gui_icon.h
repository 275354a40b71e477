// The GUI icon behaviour: an on-screen picture placed by a level entity, a rectangle in
// fractions of the screen drawn with one or more textures. Each texture is a state with its own
// draw order and its own straight ramps of a quad transform, a texture-coordinate transform and
// the opacity. While shown it steps the ramps and queues its visible textures with the image
// renderer on every running tick; scripts reach it under its instance name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"
#include "ui/hud/transform2d.h"

class CGUIIconBehaviour : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy, public IObject {
public:
    static const char *TypeName() { return "CGUIIconBehaviour"; }
    static const char *GetScriptTypeName() { return "CGUIIconBehaviour*"; }
    static void BindScript();
    // The class factory's create function for "CGUIIconBehaviour" (pooled).
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);

    enum Command : uint32_t { kCmdX = 0, kCmdY = 1, kCmdW = 2, kCmdH = 3 };
    enum Channel { CHANNEL_TRANSFORM = 0, CHANNEL_UV = 1, CHANNEL_ALPHA = 2 };

    class CGUIIconBehaviourState {
    public:
        virtual ~CGUIIconBehaviourState() = default;
        CTransform2d transform[3];    // target, current, step
        CTransform2d uvTransform[3];  // target, current, step
        float opacity[3] = {1.0f, 1.0f, 1.0f};
        float remaining[3] = {0.0f, 0.0f, 0.0f};  // seconds, per channel
        int32_t drawOrder = 1;                    // 0: hidden
    };

    explicit CGUIIconBehaviour(const AttributePacket &packet);
    ~CGUIIconBehaviour() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // The per-tick delegate: Animate, then Draw.
    void Tick();
    void Animate();
    void Draw() const;

    // Script methods.
    void Show(bool show);
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetW() const { return m_w; }
    float GetH() const { return m_h; }
    void SetLinearAnimationTargetTransform(float time, CTransform2d *transform);
    void SetLinearAnimationTargetTransformUV(float time, CTransform2d *transform);
    void SetLinearAnimationTargetAlpha(float time, float opacity);
    int GetIdOfTextureFromResourceName(const char *name) const;
    void ShowTextureById(int id, bool show);
    void SetLinearAnimationTargetTransformById(int id, float time, CTransform2d *transform);
    void SetLinearAnimationTargetTransformUVById(int id, float time, CTransform2d *transform);
    void SetLinearAnimationTargetAlphaById(int id, float time, float opacity);
    void ShowTextureAll(bool show);

    bool IsShown() const { return m_shown; }
    // The state of the texture id; null when the icon holds none.
    CGUIIconBehaviourState *GetState(uint16_t id) const;
    size_t GetStateCount() const { return m_states.size(); }

    // The draw-order counter every icon shares; its next value is one more than it holds.
    static int32_t GetDrawOrderCounter();
    static void SetDrawOrderCounter(int32_t value);

private:
    void AddTexture(uint16_t id, const std::string &name);

    float m_x = 0.85f, m_y = 0.85f;
    float m_w = 0.05f, m_h = 0.05f;
    bool m_shown = false;
    std::map<uint16_t, std::string> m_textureNames;
    std::map<uint16_t, std::unique_ptr<CGUIIconBehaviourState>> m_states;
};
