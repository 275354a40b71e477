/*
 * Loads a language's speech list, decides from it and from priorities whether a requested line may
 * play, and hands accepted lines to the level's speech stream. That stream is borrowed and may be
 * null, so each use checks it. A CSpeakEntity feeds the same path: its attributes set the message,
 * line and importance, and the message's arrival asks the manager to play. A list has to be loaded
 * before any name counts as valid. With speech switched off, play requests report success and do
 * nothing.
 */
#include "audio/speak_manager.h"

#include "audio/audio_services.h"
#include "audio/audio_stream.h"
#include "audio/duv_audio.h"
#include "engine/core/filesystem.h"
#include "framework/entities/class_factory.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/runtime_configuration.h"

#include <cstring>
#include <vector>

namespace {

bool SpeakEnabled() { return CRuntimeConfiguration::GetInstance()->IsSpeakEnabled(); }

}  // namespace

const char *CSpeakManager::GetSpeechLanguage() const
{
    // Both an unset provider and one that answers null lead to "Eng", so the list read is then
    // Speaks/Eng.dat.
    const auto provider = GetAudioServices().speechLanguage;
    const char *const language = provider ? provider() : nullptr;
    return language ? language : "Eng";
}

void CSpeakManager::LoadCurrentLanguage() { LoadSpeechList(GetSpeechLanguage()); }

void CSpeakManager::LoadSpeechList(const char *language)
{
    // Set before the file is opened, so it records the attempt: a missing list also counts as
    // loaded. The parser adds to m_list without emptying it, so a caller that wants only the new
    // language's entries runs ClearTable first.
    m_loaded = true;
    const std::string path = std::string("Speaks/") + (language ? language : "") + ".dat";
    RtFileSystemFile *const file = OpenMappedFile(path.c_str(), "rb");
    if (!file)
        return;
    std::vector<uint8_t> bytes;
    uint8_t piece[4096];
    // The loop may run up to one piece past the limit; that excess is what tells a list that is
    // too long from one of exactly the limit. A read of zero bytes ends it even if the end of the
    // file is not reported.
    while (!RtFileSystemFileIsEOF(file) && bytes.size() <= kListSizeLimit) {
        const RwUInt32 got = RtFileSystemFileRead(piece, 1, sizeof piece, file);
        if (got == 0)
            break;
        bytes.insert(bytes.end(), piece, piece + got);
    }
    RtFileSystemFileClose(file);
    const bool tooLong = bytes.size() > kListSizeLimit;
    if (tooLong)
        bytes.resize(kListSizeLimit);
    const std::string refused = ParseSpeechList(
        bytes.data(), bytes.size(), [](const std::string &name) { return MapFilePath(name); }, m_list);
    // A list that speaks nothing, or not all it holds, is named: the lines it lacks are silent.
    if (tooLong)
        TellUnusableMappedFile(path.c_str(), "longer than the " + std::to_string(kListSizeLimit) +
                                                 " bytes of a speech list; the rest is not read");
    else if (!refused.empty())
        TellUnusableMappedFile(path.c_str(), refused);
}

void CSpeakManager::LoadSpeechListFromMemory(const uint8_t *data, size_t size)
{
    m_loaded = true;
    ParseSpeechList(
        data, size, [](const std::string &file) { return MapFilePath(file); }, m_list);
}

void CSpeakManager::ClearTable()
{
    m_list = SpeechList{};
    m_loaded = false;
}

void CSpeakManager::ForgetSpeechStream(CAudioStream *stream)
{
    // The comparison matters when a newer stream has been set already: an older one that goes must
    // not clear it.
    if (m_speechStream == stream)
        m_speechStream = nullptr;
}

bool CSpeakManager::IsSpeakValid(const char *name) const
{
    if (!SpeakEnabled() || !name)
        return false;
    for (const auto &[number, line] : m_list.lines)
        if (line == name)
            return true;
    return false;
}

int CSpeakManager::GetSubSoundIndex(const char *name) const
{
    // A null name is treated like an unknown one. The answer is -1 because 0 is the index of a
    // file's first line.
    const auto it = name ? m_list.subSoundIndices.find(name) : m_list.subSoundIndices.end();
    return it == m_list.subSoundIndices.end() ? -1 : it->second;
}

std::string CSpeakManager::GetFile(const char *name) const
{
    const auto it = name ? m_list.files.find(name) : m_list.files.end();
    return it == m_list.files.end() ? std::string() : it->second;
}

bool CSpeakManager::PlaySpeakWithPriority(const char *name, int32_t priority)
{
    if (!SpeakEnabled())
        return true;
    // Checked before anything is stopped, so an unknown name cannot cut off the line that is
    // playing.
    if (!IsSpeakValid(name))
        return false;
    const bool playing = IsSpeakPlaying();
    const int32_t current = playing ? m_playingPriority : 0;
    // The comparison is strict: a playing line of priority 1 refuses another of 1 but yields to 3.
    // Priority 5 gets through even against a playing 5, where 5 < 5 alone would refuse it.
    const bool mayInterrupt = current < priority || priority == kImportantPriority;
    if (playing) {
        if (!mayInterrupt)
            return false;
        StopSpeak();
    }
    // Neither field is reset when a line ends. GetPlayingPriority and IsNamedSpeakPlaying
    // therefore ask IsSpeakPlaying first, and new readers must do the same.
    m_playingPriority = priority;
    m_currentLine = name;
    // Without a speech stream (none placed, or its entity gone) the line is accepted and
    // nothing sounds.
    if (m_speechStream)
        m_speechStream->PlaySpeech(name, m_speechStream->GetVolume());
    return true;
}

bool CSpeakManager::IsSpeakPlaying() const { return m_speechStream && m_speechStream->IsPlaying(); }

int32_t CSpeakManager::GetPlayingPriority() const { return IsSpeakPlaying() ? m_playingPriority : 0; }

bool CSpeakManager::IsNamedSpeakPlaying(const char *name) const
{
    return name && IsSpeakPlaying() && m_currentLine == name;
}

void CSpeakManager::StopSpeak()
{
    if (SpeakEnabled() && m_speechStream)
        m_speechStream->StopSpeech();
}

void CSpeakManager::StopAllSpeaks()
{
    if (!SpeakEnabled())
        return;
    if (m_speechStream)
        m_speechStream->Stop();
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        audio->StopSpeechAndMusic();
}

CSpeakEntity::CSpeakEntity(const AttributePacket &packet) : CAttributeHandler(packet) {}

CSpeakEntity::~CSpeakEntity()
{
    // A packet without a message attribute leaves nothing registered. The link goes first, while
    // the registration it refers to still exists.
    if (m_message.IsRegistered()) {
        UnLinkMsg(this, m_message);
        UnRegisterMsg(m_message);
    }
}

void CSpeakEntity::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        const char *text = nullptr;
        uint32_t value = 0;
        switch (command.GetCommandId()) {
        case kCmdMessage:
            if (command.ReadString(text))
                RegisterAndLinkMsg(m_message, text, nullptr);
            break;
        case kCmdLine:
            if (SpeakEnabled() && command.ReadString(text))
                m_line = text;
            break;
        case kCmdImportant:
            if (command.ReadUInt32(value))
                m_important = value != 0;
            break;
        default:
            break;
        }
    }
}

void CSpeakEntity::HandleEvents(const EventMessage &message)
{
    // An entity that never registered a message must not react, whatever its record holds, so that
    // test comes before the comparison.
    if (!m_message.IsRegistered() || message.id != m_message.record)
        return;
    if (CSpeakManager *const speak = CSpeakManager::GetExisting())
        speak->PlaySpeakWithPriority(m_line.c_str(), m_important ? CSpeakManager::kImportantPriority
                                                                 : CSpeakManager::kOrdinaryPriority);
}

void CSpeakEntity::Register()
{
    // Unregister passes the same type name and creator function, so a change to either belongs in
    // both calls.
    ClassFactory::Register(TypeName(), CreateEntityOf<CSpeakEntity>, sizeof(CSpeakEntity), true);
}

void CSpeakEntity::Unregister() { ClassFactory::Unregister(TypeName(), CreateEntityOf<CSpeakEntity>); }
