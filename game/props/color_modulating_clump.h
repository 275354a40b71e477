// A clump whose material colours fade between six shared preset colours by the game clock. Its
// owner (the player's board) switches presets and forwards its attribute packets; the render
// callback of every atomic writes the colour shown into the materials just before drawing.
#pragma once

#include "framework/entities/attribute_packet.h"

#include <cstdint>

struct RpAtomic;
struct RpClump;

struct ColourRGB {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

// Bits 16-23, 8-15 and 0-7 of a packed colour, as floats.
ColourRGB Vector3FromPackedRGB(uint32_t packed);

class CColorModulatingClump {
public:
    static const char *TypeName() { return "CColorModulatingClump"; }
    static constexpr int kPresetCount = 6;
    static constexpr uint32_t kDefaultFadeMs = 500;
    static constexpr uint32_t kInitialPreset = 2;

    enum Command : uint32_t {
        kCmdFadeTime = 0,     // float seconds
        kCmdFirstPreset = 1,  // 1 to 6: a packed 0x00RRGGBB colour for preset id - 1
        kCmdLastPreset = 6,
    };

    // Keeps a clone of the clump (a null clump keeps none) and puts the six shared presets back
    // to black: the owner's attributes give them anew.
    explicit CColorModulatingClump(RpClump *clump);
    virtual ~CColorModulatingClump();
    CColorModulatingClump(const CColorModulatingClump &) = delete;
    CColorModulatingClump &operator=(const CColorModulatingClump &) = delete;

    virtual const char *GetClassName() const { return TypeName(); }
    virtual void ReadAttributes(const AttributePacket &packet);

    // A fade from the colour shown to the preset over the fade time; an index outside the
    // presets is ignored.
    void StartColorFade(uint32_t preset);
    // The sensor states 0, 1 and 2 fade to presets 4, 0 and 2; others do nothing.
    void SetColorPreset(int32_t state);
    // Advances the fade by the game clock.
    void Update();
    void AddToWorld();
    void RemoveFromWorld();

    RpClump *GetClump() const { return m_clump; }
    const ColourRGB &GetCurrentColour() const { return m_current; }
    uint32_t GetFadeTime() const { return m_fadeTime; }
    uint32_t GetTargetPreset() const { return m_targetPreset; }
    bool IsFading() const { return m_fading; }
    bool IsColourPending() const { return m_colourPending; }

    static const ColourRGB &GetPreset(uint32_t index);
    static void SetPreset(uint32_t index, const ColourRGB &colour);
    // The object whose clone the clump is; null for any other clump.
    static CColorModulatingClump *FindByClump(const RpClump *clump);
    // The render callback: the colour shown into every material, then the atomic drawn.
    static RpAtomic *RenderAtomic(RpAtomic *atomic);

private:
    RpClump *m_clump = nullptr;
    bool m_colourPending = true;
    uint32_t m_previousPreset = kInitialPreset;
    uint32_t m_targetPreset = kInitialPreset;
    uint32_t m_fadeTime = kDefaultFadeMs;
    uint32_t m_fadeStart = 0;
    bool m_fading = false;
    ColourRGB m_current;
    ColourRGB m_delta;
    // The colour the fade started from.
    ColourRGB m_fadeFrom;
};
