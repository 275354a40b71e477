// The GUI text behaviour: one localised text at a fixed place on the screen (timer digits, lap
// counts and the like), placed by a level entity and set, moved, scaled and faded by scripts
// under the entity's instance name. While shown it queues the text with the text renderer on
// every running tick. A few instance names get pixel corrections for particular screen heights.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"
#include "ui/text/wide_text.h"

class CGUITextBehaviour : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy, public IObject {
public:
    static const char *TypeName() { return "CGUITextBehaviour"; }
    static const char *GetScriptTypeName() { return "CGUITextBehaviour*"; }
    static void BindScript();
    // The class factory's create function for "CGUITextBehaviour" (pooled).
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);

    enum Command : uint32_t {
        kCmdX = 0,
        kCmdY = 1,
        kCmdScale = 2,
        kCmdAlignment = 3,
        kCmdFixedWidth = 4,
        kCmdColour = 5,
        kCmdAlpha = 6,
    };

    explicit CGUITextBehaviour(const AttributePacket &packet);
    ~CGUITextBehaviour() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    void Tick();
    void UpdateOpacity();
    void Draw() const;

    // Script methods.
    void SetAndSubstituteText(int textId, std::vector<std::string> arguments);
    void Show(bool show);
    void SetLinearAnimationTargetAlpha(float time, float opacity);
    void SetPosX(float x) { m_x = x; }
    void SetPosY(float y) { m_y = y; }
    void SetScale(float scale);

    bool IsShown() const { return m_shown; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetOpacity() const { return m_opacityCurrent; }
    int32_t GetAlignmentOffset() const { return m_alignmentOffset; }
    const WideText &GetText() const { return m_text; }
    // The text's own text: for a level's own texts before any script sets one.
    void SetText(const WideText &text);

private:
    void ComputeAlignmentOffset();

    float m_x = 0.85f, m_y = 0.85f;
    float m_scale = 1.0f;
    bool m_fixedWidth = false;
    uint8_t m_red = 41, m_green = 255, m_blue = 41;
    WideText m_text;
    bool m_shown = false;
    int32_t m_alignment = 0;
    int32_t m_alignmentOffset = 0;
    float m_opacityCurrent = 1.0f, m_opacityTarget = 1.0f, m_opacityStep = 0.0f;
    float m_remaining = 0.0f;
};
