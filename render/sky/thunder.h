// Lightning: after random quiet periods a random number of full-screen flashes, each drawn twice
// (once against the sky, once over the finished world) in its own colour and strength and
// fading by a fixed amount per tick, with the "Thunder" sound rolling beside the camera.
#pragma once

#include "audio/audio_system.h"
#include "engine/core/types.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"

#include <cstdint>

class CAudioObject;
struct RwCamera;
struct Rt2dBrush;
struct Rt2dPath;

class CThunder : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CThunder"; }
    // The commands of its attributes.
    enum Command : uint32_t {
        kCmdQuietBase = 0,    // float
        kCmdQuietSpread = 1,  // float
        kCmdFlashBase = 2,    // i32
        kCmdFlashRange = 3,   // i32
        kCmdGapBase = 4,      // float
        kCmdGapSpread = 5,    // float
        kCmdFade = 6,         // float
        kCmdSkyColour = 7,    // u32, 0xAARRGGBB
        kCmdWorldColour = 8,  // u32, 0xAARRGGBB
    };

    explicit CThunder(const AttributePacket &packet);
    ~CThunder() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // One running logic tick at the game clock's time.
    void Tick();
    void TickAt(uint32_t nowMs);
    void RenderSky(RwCamera *camera);
    void RenderWorld(RwCamera *camera);

    int GetState() const { return m_state; }
    int32_t GetFlashesLeft() const { return m_flashesLeft; }
    float GetIntensity() const { return m_intensity; }
    uint32_t GetNextEvent() const { return m_nextEvent; }
    float GetSkyStrength() const { return m_skyStrength; }
    float GetWorldStrength() const { return m_worldStrength; }
    RwRGBA GetSkyColour() const { return m_skyColour; }
    RwRGBA GetWorldColour() const { return m_worldColour; }
    uint32_t GetSoundHandle() const { return m_soundHandle; }
    // Flashes begun since construction (a statistic for callers that watch the cycle).
    uint32_t GetFlashCount() const { return m_flashCount; }
    // The alpha of the last full-screen fill (0 when none was drawn).
    uint8_t GetLastFillAlpha() const { return m_lastFillAlpha; }

private:
    void GoQuiet(uint32_t now);
    void Flash(uint32_t now);
    void Draw(RwCamera *camera, RwRGBA colour, float strength);

    // The thunder's audio object while it is still registered, else null.
    CAudioObject *LiveSound() const;

    // The level's audio object may go before the thunder does (entities leave in any order).
    CHeldAudioObject m_sound;
    uint32_t m_soundOwner = 0;
    Rt2dPath *m_path = nullptr;
    Rt2dBrush *m_brush = nullptr;
    float m_quietBase = 1.0f;
    float m_quietSpread = 5.0f;
    int32_t m_flashBase = 1;
    int32_t m_flashRange = 5;
    float m_gapBase = 0.1f;
    float m_gapSpread = 0.5f;
    float m_fade = 0.1f;
    RwRGBA m_skyColour = {255, 255, 255, 255};
    RwRGBA m_worldColour = {255, 255, 255, 255};
    uint32_t m_soundHandle = 0;
    float m_skyStrength = 0.0f;
    float m_worldStrength = 0.0f;
    int32_t m_flashesLeft = 0;
    float m_intensity = 1.0f;
    uint32_t m_nextEvent = 0;
    float m_soundOffset = 0.0f;
    float m_soundDrift = 0.0f;
    int m_state = 0;
    uint32_t m_flashCount = 0;
    uint8_t m_lastFillAlpha = 0;
};
