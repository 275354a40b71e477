// The level's mini-map: a level entity that shows the level's map image in a rectangle of the
// screen and, over it, one small image for every map-dot record announced and not yet withdrawn.
// It keeps the records' pointers and reads them on every running tick, so a dot that moves,
// changes its kind or blinks shows that at once. It draws nothing itself: while shown it queues
// its images with the image renderer every running tick. Scripts show, hide and fade it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"

struct RwTexture;
struct SMissionIndicatorData;

class CGUIMap : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy, public IObject {
public:
    static const char *TypeName() { return "CGUIMap"; }
    static const char *GetScriptTypeName() { return "CGUIMap*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdMapX = 0,  // float: the map rectangle, as fractions of the screen
        kCmdMapY = 1,
        kCmdMapWidth = 2,
        kCmdMapHeight = 3,
        kCmdDotWidth = 4,  // float: a dot's size, as fractions of the map rectangle
        kCmdDotHeight = 5,
        kCmdStored6 = 6,  // i32, kept only
        kCmdStored7 = 7,
        kCmdLeftX = 8,  // float: the world x at the map's left edge
        kCmdTopZ = 9,   // float: the world z at its top edge
        kCmdRightX = 10,
        kCmdBottomZ = 11,
    };
    // Image slots: a dot's texture type picks the slot of the same number; the last is the map.
    static constexpr int kSlotCount = 6;
    static constexpr int kMapSlot = 5;
    static constexpr uint32_t kBlinkPeriodMs = 1000;
    // The image id of a slot whose texture the image renderer does not hold.
    static constexpr uint16_t kNoImage = 0xFFFF;

    explicit CGUIMap(const AttributePacket &packet);
    ~CGUIMap() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // The per-tick delegate: the blink cycle, the alpha animation, then the draw requests.
    void Tick();

    // Script methods.
    void Show(bool show);
    void SetLinearAnimationTargetAlpha(float duration, float target);

    bool IsShown() const { return m_shown; }
    float GetAlpha() const { return m_alpha; }
    bool IsAnimating() const { return m_animating; }
    uint8_t GetBlinkAlpha() const { return m_blinkAlpha; }
    const std::vector<SMissionIndicatorData *> &GetDots() const { return m_dots; }
    // The image renderer's id of a slot's texture; kNoImage when the map has none there.
    uint16_t GetSlotImage(int slot) const;
    RwTexture *GetSlotTexture(int slot) const;
    RwTexture *GetMapTexture() const { return m_mapTexture; }

private:
    void TakeTexture(RwTexture *texture, const char *name);
    void DeriveBounds();
    void OnDotShown(SMissionIndicatorData *dot);
    void OnDotHidden(SMissionIndicatorData *dot);
    void Blink();
    void Animate();
    void Draw() const;

    bool m_shown = false;
    RwTexture *m_mapTexture = nullptr;
    std::array<RwTexture *, kSlotCount> m_slotTextures = {};
    float m_mapX = 0.25f, m_mapY = 0.25f;
    float m_mapWidth = 0.5f, m_mapHeight = 0.5f;
    float m_extentX = 100.0f, m_extentZ = 100.0f;
    float m_centreX = 0.0f, m_centreZ = 0.0f;
    float m_dotWidth = 0.1f, m_dotHeight = 0.1f;
    std::vector<SMissionIndicatorData *> m_dots;
    std::map<uint16_t, uint16_t> m_slotImages;
    float m_animationDuration = 0.0f;
    float m_animationElapsed = 0.0f;
    float m_animationStep = 0.0f;
    float m_animationTarget = 0.0f;
    float m_alpha = 1.0f;
    bool m_animating = false;
    // Until a level gives its bounds, the map shows 100 units each way about the origin.
    float m_leftX = 50.0f, m_topZ = 50.0f;
    float m_rightX = -50.0f, m_bottomZ = -50.0f;
    uint32_t m_blinkStart = 0;
    uint32_t m_blinkPeriod = kBlinkPeriodMs;
    uint8_t m_blinkAlpha = 255;
    int32_t m_stored6 = 0, m_stored7 = 0;
};
