// The GUI gauge: a scripted game object that shows a value from 0 to 100 % as a bar inside a
// frame at a fixed place on the screen, with an optional icon and label beside it. The drawn
// value follows the set one smoothly (it halves the distance every half-life). Bar and frame
// are solid rectangles drawn in the additive pass while the game runs; icon and label are
// queued with the image and text renderers on every running tick.
#pragma once

#include <cstdint>
#include <string>

#include "framework/entities/linear_allocation_policy.h"
#include "game/flow/scripted_game_object.h"

struct RwCamera;

class CGUIGauge : public CScriptedGameObject, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CGUIGauge"; }
    static const char *GetScriptTypeName() { return "CGUIGauge*"; }
    static void BindScript();
    // The class factory's create function for "CGUIGauge" (pooled).
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);

    enum Command : uint32_t {
        kCmdOrientation = 0,
        kCmdX = 1,
        kCmdY = 2,
        kCmdLength = 3,
        kCmdThickness = 4,
        kCmdBorder = 5,
        kCmdGap = 6,
        kCmdFillColour = 7,
        kCmdEmptyColour = 8,
        kCmdFrameColour = 9,
        kCmdHalfLife = 10,
        kCmdValue = 11,
        kCmdIconName = 12,
        kCmdIconOffsetX = 13,
        kCmdIconOffsetY = 14,
        kCmdIconColour = 15,
        kCmdLabelAlignment = 16,
        kCmdLabelOffsetX = 17,
        kCmdLabelOffsetY = 18,
        kCmdLabelColour = 19,
    };
    static constexpr size_t kMaxIconName = 63;
    static constexpr size_t kMaxLabel = 255;

    explicit CGUIGauge(const AttributePacket &packet);
    ~CGUIGauge() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override { out = m_placement.pos; }
    void Update() override;
    void Resume() override;
    void Suspend() override;

    void Render(RwCamera *camera);
    void QueueIcon() const;
    void QueueLabel() const;

    // Script methods: the value in percent and the label. A value is not kept within 0..100: one
    // above 100 fills the bar beyond its frame. One that is not a finite number is not taken.
    void SetValue(float percent);
    void SetText(std::string label);

    float GetTargetValue() const { return m_target; }
    float GetDrawnValue() const { return m_drawn; }
    float GetSmoothingFactor() const { return m_factor; }
    void GetScreenRect(int32_t &x, int32_t &y, int32_t &w, int32_t &h) const;

private:
    void DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) const;

    int32_t m_orientation = 0;
    float m_xFraction = 0.5f, m_yFraction = 0.5f;
    uint32_t m_thickness = 32;
    uint32_t m_length = 128;
    uint32_t m_border = 1;
    uint32_t m_gap = 1;
    uint32_t m_fillColour = 0xFF00FF00u;
    uint32_t m_emptyColour = 0xFFFF0000u;
    uint32_t m_frameColour = 0xFFFFFFFFu;
    float m_target = 0.0f;
    float m_halfLife = 0.04f;
    std::string m_iconName;
    int32_t m_iconOffsetX = 0, m_iconOffsetY = 0;
    uint32_t m_iconColour = 0xFFFFFFFFu;  // opaque white until attribute 15 says otherwise
    std::string m_label;
    int32_t m_labelAlignment = 0;
    int32_t m_labelOffsetX = 0, m_labelOffsetY = 0;
    uint32_t m_labelColour = 0xFF00FF00u;
    int32_t m_screenX = 0, m_screenY = 0, m_screenW = 0, m_screenH = 0;
    float m_factor;
    float m_drawn = 0.0f;
    bool m_renderSubscribed = false;
};

// The per-tick factor that halves a distance every half-life seconds at 50 ticks a second.
float GaugeSmoothingFactor(float halfLife);
