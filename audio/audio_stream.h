// Streamed sounds. A CAudioStream is the level entity behind a music track ("Sound/" + name +
// ".ogg" on the sound-system owner's music stream) or, for the one stream marked as such, the
// spoken lines the speech manager plays. CAudioStreamEntity names a level's calm and action
// layers and starts the music after a delay: the calm layer, or the action layer when the level's
// action was triggered before it.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"

#include <cstdint>
#include <string>

class CAudioStream : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CAudioStream"; }
    static constexpr size_t kNameLength = 127;  // a longer name is cut to this
    static constexpr int32_t kSpeechStreamKind = 2;

    enum Command : uint32_t { kCmdKind = 0, kCmdName = 1, kCmdFlag = 2, kCmdVolume = 3 };

    explicit CAudioStream(const AttributePacket &packet);
    ~CAudioStream() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    bool Play(float volume);
    bool PlaySpeech(const char *line, float volume);
    void Stop();
    void StopSpeech();
    bool IsPlaying();
    void SetVolume(float volume) { m_volume = volume; }
    float GetVolume() const { return m_volume; }

    const char *GetName() const { return m_name; }
    void SetName(const char *name);
    bool HoldsPath() const { return m_hasPath; }
    const std::string &GetPath() const { return m_path; }
    bool IsSpeech() const { return m_speech; }
    // A spoken line was started and not stopped since.
    bool HasSpeechLine() const { return m_hasLine; }

    static void Register();
    static void Unregister();

private:
    char m_name[kNameLength + 1] = {};
    bool m_hasPath = false;
    std::string m_path;
    bool m_hasLine = false;
    std::string m_line;
    bool m_flag = false;
    float m_volume = 1.0f;
    bool m_speech = false;
};

class CAudioStreamEntity : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CAudioStreamEntity"; }
    enum Command : uint32_t { kCmdCalmLayer = 0, kCmdActionLayer = 1, kCmdDelay = 2 };

    explicit CAudioStreamEntity(const AttributePacket &packet);
    ~CAudioStreamEntity() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void OnFirstStreamProcessed() override;

    void OnTick();
    bool IsWaiting() const { return m_waiting; }
    uint32_t GetDelay() const { return m_delay; }

    static void Register();
    static void Unregister();

private:
    bool m_waiting = false;
    uint32_t m_startTime = 0;
    uint32_t m_delay = 1000;
};
