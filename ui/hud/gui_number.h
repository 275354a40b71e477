// The GUI number behaviour: a whole number drawn with digits cut from one texture, a strip of
// ten equal cells holding 0 to 9. Placed by a level entity; scripts set, scale and fade it under
// the entity's instance name. While shown it queues one sub-image per digit every running tick.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"

class CGUINumberBehaviour : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy, public IObject {
public:
    static const char *TypeName() { return "CGUINumberBehaviour"; }
    static const char *GetScriptTypeName() { return "CGUINumberBehaviour*"; }
    static void BindScript();
    // The class factory's create function for "CGUINumberBehaviour" (pooled).
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);

    enum Command : uint32_t {
        kCmdX = 0,
        kCmdY = 1,
        kCmdSpacing = 2,
        kCmdSize = 3,
        kCmdAlignment = 4,
        kCmdColour = 5,
        kCmdDigitWidth = 6,
        kCmdCellWidth = 7,
    };

    explicit CGUINumberBehaviour(const AttributePacket &packet);
    ~CGUINumberBehaviour() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // The per-tick delegate: UpdateOpacity, then Draw.
    void Tick();
    void UpdateOpacity();
    void Draw();

    // Script methods.
    void Show(bool show);
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetW() const;
    float GetH() const;
    void SetScale(float scale) { m_scale = scale; }
    void SetLinearAnimationTargetAlpha(float time, float opacity);
    void SetNumber(int number);

    bool IsShown() const { return m_shown; }
    const std::string &GetNumberText() const { return m_numberText; }
    uint8_t GetAlphaByte() const { return m_alpha; }
    float GetOpacity() const { return m_opacityCurrent; }
    int32_t GetImageId() const { return m_imageId; }

private:
    std::map<uint16_t, std::string> m_textureNames;
    float m_x = 0.85f, m_y = 0.85f;
    bool m_shown = false;
    uint8_t m_red = 255, m_green = 255, m_blue = 255, m_alpha = 255;
    std::string m_numberText = "1000";
    uint32_t m_cellWidth = 23;
    uint32_t m_textureHeight = 64;
    float m_spacing = 0.0f;
    float m_size = 1.0f;
    int32_t m_alignment = 0;
    float m_digitWidth = 0.2f;
    int32_t m_imageId = 0;
    float m_screenWidth = 0.0f, m_screenHeight = 0.0f;
    float m_scale = 1.0f;
    float m_opacityStep = 0.0f;
    float m_opacityTarget = 1.0f;
    float m_opacityCurrent = 1.0f;
};
