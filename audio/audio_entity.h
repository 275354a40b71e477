// Two entities designers place in a level. CAudioEntity is an ambient source at a fixed place:
// while the listener is within 75 units it plays its wave, the first time after a random delay,
// and it stops as soon as the listener leaves. AudioGlobalMixer carries a level's mix (the three
// group gains and the global 3-D settings) and its tick messages drive CAudioSystem::Update.
#pragma once

#include "audio/audio_channel.h"
#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/core/matrix.h"
#include "framework/binder/script_readers.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/entities/messages.h"
#include "framework/shared/object.h"

class CAudioEntity : public RWS::CSystemCommands,
                     public RWS::CAttributeHandler,
                     public IObject,
                     public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CAudioEntity"; }
    static constexpr float kRange = 75.0f;
    static constexpr float kMinDistance = 20.0f;
    static constexpr float kMaxDistance = 10000.0f;
    static constexpr float kTickMs = 20.0f;
    enum Command : uint32_t { kCmdSound = 0, kCmdInterval = 1, kCmdSpread = 2 };

    explicit CAudioEntity(const AttributePacket &packet);
    ~CAudioEntity() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    void OnTick();
    RwV3d GetPosition() const { return m_transform.pos; }
    // Scripts: {x, y = z} and {x, y, z} of the position.
    ScriptVector2 GetPosition2d() const { return ScriptVector2{m_transform.pos.x, m_transform.pos.z}; }
    ScriptVector3 GetPosition3d() const
    {
        return ScriptVector3{m_transform.pos.x, m_transform.pos.y, m_transform.pos.z};
    }
    static const char *GetScriptTypeName() { return "CAudioEntity*"; }
    float GetDelay() const { return m_delay; }
    float GetWaited() const { return m_waited; }
    int GetWaveIndex() const { return m_waveIndex; }
    CAudioChannel &GetChannel() { return m_channel; }

    static void Register();
    static void Unregister();

private:
    void ComputeDelay();

    RwMatrix m_transform;
    float m_waited = 0.0f;
    float m_delay = 0.0f;
    float m_interval = 15.0f;
    float m_spread = 7.5f;
    CHeldAudioObject m_object;
    CAudioChannel m_channel;
    int m_waveIndex = -1;
    const uint32_t m_ownerId = NewAudioOwnerId();
};

namespace RWS::Audio {

class AudioGlobalMixer : public RWS::CSystemCommands,
                         public RWS::CAttributeHandler,
                         public RWS::CEventHandler,
                         public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "AudioGlobalMixer"; }
    enum Command : uint32_t {
        kCmdGain = 0,
        kCmdSoundGain = 1,
        kCmdMusicGain = 2,
        kCmdSpeakGain = 3,
        kCmdDopplerScale = 4,
        kCmdDistanceFactor = 5,
        kCmdRolloffScale = 6,
    };

    explicit AudioGlobalMixer(const AttributePacket &packet);
    ~AudioGlobalMixer() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void HandleEvents(const EventMessage &message) override;

    float GetDopplerScale() const { return m_doppler; }
    float GetDistanceFactor() const { return m_distance; }
    float GetRolloffScale() const { return m_rolloff; }

    static void Register();
    static void Unregister();

private:
    float m_soundGain = 1.0f;
    float m_musicGain = 1.0f;
    float m_speakGain = 1.0f;
    float m_gain = 1.0f;
    float m_doppler = 1.0f;
    float m_distance = 1.0f;
    float m_rolloff = 1.0f;
    bool m_linked = false;
};

}  // namespace RWS::Audio
