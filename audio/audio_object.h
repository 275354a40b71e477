// The level entity behind a named game sound: up to five variant waves of the wave table, one
// chosen per play (in order, or at random without repeating the last one), and one play
// instance per owner, so that each game object starts, moves, re-pitches, re-volumes and stops
// its own copy. Each owner plays under an owner id of its own from NewAudioOwnerId; 0 is no
// owner.
#pragma once

#include "audio/audio_channel.h"
#include "engine/core/vector.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/entities/messages.h"
#include "framework/shared/object.h"

#include <cstdint>
#include <map>
#include <string>

class CAudioObject;

// A new owner id: non-zero and different from every id handed out before in the run (an
// address cut to 32 bits is neither: two owners 4 GiB apart would share one).
uint32_t NewAudioOwnerId();

class CAudioObjectInstance {
public:
    CAudioObjectInstance(uint32_t owner, CAudioObject *object) : m_owner(owner), m_object(object) {}

    CAudioChannel m_channel;
    uint32_t m_owner;
    CAudioObject *m_object;
    bool m_hasWave = false;
    std::string m_currentWave;
    float m_volume = 1.0f;
    float m_frequency = -1.0f;
};

class CAudioObject : public RWS::CAttributeHandler,
                     public RWS::CEventHandler,
                     public IObject,
                     public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CAudioObject"; }
    static constexpr int kVariants = 5;
    static constexpr size_t kMinimumNameLength = 3;

    enum Command : uint32_t {
        kCmdVariant0 = 0,  // 0-4: wave names
        kCmdChoiceMode = 5,
        kCmdValue6 = 6,
        kCmdValue7 = 7,
        kCmdValue8 = 8,
        kCmdValue9 = 9,
    };

    explicit CAudioObject(const AttributePacket &packet);
    ~CAudioObject() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void HandleEvents(const EventMessage &) override {}
    // Published to scripts under its instance name once its stream is processed.
    void OnFirstStreamProcessed() override;
    void OnDelete() override;
    static const char *GetScriptTypeName() { return "CAudioObject*"; }

    bool Play(uint32_t owner, const RwV3d *position);
    void Stop(uint32_t owner);
    bool IsPlaying(uint32_t owner);
    void SetVolume(uint32_t owner, float volume);
    void SetPosition(uint32_t owner, const RwV3d *position);
    void SetVelocity(uint32_t owner, const RwV3d *velocity);
    void SetFrequencyScale(uint32_t owner, float scale);
    CAudioObjectInstance *GetInstance(uint32_t owner) const;
    // Removes at most one instance whose sound has ended.
    void Update();
    void SetVariant(int index, const char *name);

    int GetChoiceMode() const { return m_choiceMode; }
    float GetValue9() const { return m_value9; }
    int GetVariantCount() const { return m_variantCount; }
    size_t GetInstanceCount() const { return m_instances.size(); }

    static void Register();
    static void Unregister();

private:
    // The variant list index of the next play, or -1 when there is no variant.
    int ChooseVariant();
    void StartInstance(CAudioObjectInstance &instance, const RwV3d *position);
    void DestroyInstance(std::map<uint32_t, CAudioObjectInstance *>::iterator it);

    int32_t m_choiceMode = 0;
    float m_value7 = 0.3f;
    float m_value9 = 75.0f;
    float m_value8 = 20.0f;
    bool m_hasVariant[kVariants] = {};
    std::string m_variants[kVariants];
    int32_t m_variantList[kVariants] = {-1, -1, -1, -1, -1};
    int32_t m_variantCount = 0;
    int32_t m_lastRandom = -1;
    int32_t m_nextSequential = 0;
    int32_t m_value6 = 0;
    std::map<uint32_t, CAudioObjectInstance *> m_instances;
};
