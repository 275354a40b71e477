// Spoken lines: the current language's speech list maps each line name to a speech file and the
// line's index inside it; one line plays at a time through the level's speech stream, and a
// priority decides whether a new line may cut off the playing one (5 always may).
#pragma once

#include "audio/speech_list.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/entities/messages.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <string>

class CAudioStream;

class CSpeakManager : public CSingleton<CSpeakManager, 20>, public IObject {
public:
    static constexpr int32_t kImportantPriority = 5;
    static constexpr int32_t kOrdinaryPriority = 1;
    static constexpr size_t kListSizeLimit = 1u << 20;  // bytes of a speech list read at most

    ~CSpeakManager() override = default;

    void LoadSpeechList(const char *language);
    void LoadCurrentLanguage();
    // Reads a list from bytes (what LoadSpeechList does with the file's content).
    void LoadSpeechListFromMemory(const uint8_t *data, size_t size);
    void ClearTable();
    const char *GetSpeechLanguage() const;
    bool IsLoaded() const { return m_loaded; }
    void SetSpeechStream(CAudioStream *stream) { m_speechStream = stream; }
    CAudioStream *GetSpeechStream() const { return m_speechStream; }
    // A stream entity that goes is forgotten, so the manager never uses it afterwards.
    void ForgetSpeechStream(CAudioStream *stream);

    bool IsSpeakValid(const char *name) const;
    int GetSubSoundIndex(const char *name) const;
    std::string GetFile(const char *name) const;
    bool PlaySpeakWithPriority(const char *name, int32_t priority);
    bool IsSpeakPlaying() const;
    int32_t GetPlayingPriority() const;
    bool IsNamedSpeakPlaying(const char *name) const;
    void StopSpeak();
    void StopAllSpeaks();
    // The scripts' "PlaySpeak": priority 5 when important, else 1.
    bool PlaySpeak(const char *name, bool important)
    {
        return PlaySpeakWithPriority(name, important ? kImportantPriority : kOrdinaryPriority);
    }

    static const char *GetScriptTypeName() { return "CSpeakManager*"; }
    static const char *GetGlobalName() { return "CSpeakManager"; }

    const SpeechList &GetList() const { return m_list; }

    // The localisation manager, which lives above this library, names the current language
    // through the audio's services (speechLanguage); without one the language is "Eng".

private:
    friend class CSingleton<CSpeakManager, 20>;
    CSpeakManager() = default;

    CAudioStream *m_speechStream = nullptr;
    int32_t m_playingPriority = 0;
    SpeechList m_list;
    bool m_loaded = false;
    std::string m_currentLine;
};

// A level entity that plays a line when its framework message arrives.
class CSpeakEntity : public RWS::CAttributeHandler, public RWS::CEventHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CSpeakEntity"; }
    enum Command : uint32_t { kCmdMessage = 0, kCmdLine = 1, kCmdImportant = 2 };

    explicit CSpeakEntity(const AttributePacket &packet);
    ~CSpeakEntity() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void HandleEvents(const EventMessage &message) override;

    static void Register();
    static void Unregister();

private:
    MessageId m_message;
    bool m_important = false;
    std::string m_line;
};
