// The screen fader: covers the whole screen with one colour whose coverage changes over time,
// and takes the sound down with it. A level carries it as an entity; the scene manager finds
// the level's fader by the name "FaderStartEnd" (as the game flow's level fader) to cover the
// screen while a level is switched and to fade the new level in, and scripts drive it through
// its script object. It draws itself in the render singleton's fader pass, over everything.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"
#include "ui/screen/level_fader.h"

#include <cstdint>

struct RwCamera;

class CFade : public RWS::CAttributeHandler, public IObject, public ILevelFader {
public:
    static const char *TypeName() { return "CFade"; }
    static const char *GetScriptTypeName() { return "CFade*"; }
    static void BindScript();

    enum State : int32_t { kClear = 0, kFadingIn = 1, kCovered = 2, kFadingOut = 3 };
    enum Command : uint32_t {
        kCmdStartCovered = 0,  // i32: 1 starts covered and fading in, else clear
        kCmdFadeTime = 1,      // f32: seconds of a full fade
        kCmdColour = 2,        // u32: 0xAARRGGBB
    };
    // One logic tick: a full fade of 1 second takes 50 ticks.
    static constexpr float kTickSeconds = 0.02f;

    explicit CFade(const AttributePacket &packet);
    ~CFade() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // The section's commands, then the fader is published under its instance name.
    void HandleAttributes(const AttributePacket &packet) override;

    // Only the state changes; the coverage goes on from where it is.
    void FadeOut() override { m_state = kFadingOut; }
    void FadeIn() override { m_state = kFadingIn; }
    bool IsDone() const { return m_state == kClear || m_state == kCovered; }
    void SetFadedOut() override
    {
        m_state = kCovered;
        m_alpha = 1.0f;
    }
    void SetFadedIn()
    {
        m_state = kClear;
        m_alpha = 0.0f;
    }

    CEvent<const char *> &FadeOutDoneEvent() override { return m_EventFadeOutDone; }

    // The tick, on running and paused ticks alike.
    void Tick();
    // The covering quad over the camera's whole frame buffer, drawn every frame whatever the
    // state (a clear fade draws it fully transparent).
    void Render(RwCamera *camera);

    State GetState() const { return m_state; }
    float GetAlpha() const { return m_alpha; }
    float GetFadeTime() const { return m_fadeTime; }
    // Red, green, blue and the alpha byte the quad is drawn with now.
    uint32_t GetQuadColour() const;

    // Raised with the instance name when a fade-in or a fade-out ends.
    CEvent<const char *> m_EventFadeInDone;
    CEvent<const char *> m_EventFadeOutDone;

private:
    State m_state = kClear;
    float m_fadeTime = 1.0f;
    float m_alpha = 0.0f;
    uint8_t m_red = 0, m_green = 0, m_blue = 0, m_colourAlpha = 255;
    CEvent<RwCamera *> *m_renderFader = nullptr;
};
