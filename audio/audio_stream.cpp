/*
 * Streams music and speech for two kinds of level entity. CAudioStream keeps a name and sends
 * DUVAudio either the music file of that name or a speech line looked up in CSpeakManager;
 * m_hasPath and m_hasLine record what there is to stop. CAudioStreamEntity gives the audio system
 * its two layer names, then waits on the running tick until its delay has passed and starts the
 * music once. Both do their work only while music or speech is enabled in the configuration.
 */
#include "audio/audio_stream.h"

#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "audio/speak_manager.h"
#include "framework/entities/class_factory.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/logic_manager.h"

#include <cstring>

namespace {

bool MusicOrSpeech()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetInstance();
    return config->IsMusicEnabled() || config->IsSpeakEnabled();
}

}  // namespace

CAudioStream::CAudioStream(const AttributePacket &packet) : CAttributeHandler(packet)
{
    if (MusicOrSpeech())
        CAudioSystem::GetInstance()->RegisterStream(this);
}

CAudioStream::~CAudioStream()
{
    if (MusicOrSpeech()) {
        // The audio system may already be gone when a stream is destroyed, so it is asked for with
        // GetExisting and tested, unlike in the constructor.
        if (CAudioSystem *const system = CAudioSystem::GetExisting())
            system->UnregisterStream(this);
    }
    // The speech manager can hold this stream since HandleAttributes gave it the pointer, so it
    // has to let go before the object disappears.
    if (CSpeakManager *const speak = CSpeakManager::GetExisting())
        speak->ForgetSpeechStream(this);
    if (m_hasPath)
        Stop();
}

void CAudioStream::SetName(const char *name)
{
    // Longer names are cut to kNameLength characters. The terminator then lands at index
    // kNameLength, so m_name needs room for one character more.
    const size_t n = name ? strnlen(name, kNameLength) : 0;
    std::memcpy(m_name, name, n);
    m_name[n] = '\0';
}

void CAudioStream::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    if (!MusicOrSpeech())
        return;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        switch (command.GetCommandId()) {
        case kCmdKind: {
            int32_t kind = 0;
            // Only this kind has an effect here: it makes this stream the one the speech manager
            // uses.
            if (command.ReadInt32(kind) && kind == kSpeechStreamKind)
                CSpeakManager::GetInstance()->SetSpeechStream(this);
            break;
        }
        case kCmdName: {
            const char *name = nullptr;
            if (!command.ReadString(name))
                break;
            // What plays was started under the old name, so it is stopped before the name changes.
            if (m_hasPath)
                Stop();
            SetName(name);
            break;
        }
        case kCmdFlag: {
            uint32_t value = 0;
            if (command.ReadUInt32(value))
                m_flag = value != 0;
            break;
        }
        case kCmdVolume:
            // The volume is kept here and also passed on at once, so a change reaches a layer that
            // is already set up; a failed read passes nothing on.
            if (command.ReadFloat(m_volume)) {
                if (CAudioSystem *const system = CAudioSystem::GetExisting())
                    system->SetLayerTarget(this, m_volume);
            }
            break;
        default:
            break;
        }
    }
}

bool CAudioStream::Play(float)
{
    if (!CRuntimeConfiguration::GetInstance()->IsMusicEnabled())
        return true;
    // A stream named "theme" asks the path mapper for "Sound/theme.ogg".
    m_path = MapFilePath(std::string("Sound/") + m_name + ".ogg");
    m_hasPath = true;
    // IsPlaying reports on speech alone, so it answers false after this.
    m_speech = false;
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        audio->OpenMusicStream(m_path.c_str());
    return true;
}

bool CAudioStream::PlaySpeech(const char *line, float)
{
    if (!CRuntimeConfiguration::GetInstance()->IsSpeakEnabled())
        return true;
    // The name is not opened as a file here. Setting m_hasPath is what matters, since Stop and the
    // destructor act only when it is set.
    m_path = m_name;
    m_hasPath = true;
    CSpeakManager *const speak = CSpeakManager::GetInstance();
    // The language's lists are loaded on first need, and must be there before the file and
    // sub-sound index of the line are looked up.
    if (!speak->IsLoaded())
        speak->LoadCurrentLanguage();
    m_line = line ? line : "";
    m_hasLine = true;
    const std::string file = speak->GetFile(m_line.c_str());
    const int index = speak->GetSubSoundIndex(m_line.c_str());
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        audio->QueueSpeech(file.c_str(), m_line.c_str(), index);
    m_speech = true;
    return true;
}

void CAudioStream::Stop()
{
    // The flag makes a second Stop do nothing, so it cannot cut off music or speech started by
    // another stream in between.
    if (!m_hasPath)
        return;
    DUVAudio *const audio = DUVAudio::GetExisting();
    if (m_hasLine) {
        if (audio)
            audio->StopSpeech();
        m_hasLine = false;
        m_line.clear();
    }
    if (audio)
        audio->StopMusic();
    m_hasPath = false;
    m_path.clear();
}

void CAudioStream::StopSpeech()
{
    // Ends the line but leaves m_hasPath set, so a later Stop still goes through.
    if (!m_hasLine)
        return;
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        audio->StopSpeech();
    m_hasLine = false;
    m_line.clear();
}

bool CAudioStream::IsPlaying()
{
    if (!m_speech)
        return false;
    DUVAudio *const audio = DUVAudio::GetExisting();
    // This asks whether the sound-system owner is busy with speech at all, not whether this
    // stream's own line is the one heard.
    return audio && audio->IsSpeechBusy();
}

void CAudioStream::Register()
{
    ClassFactory::Register(TypeName(), CreateEntityOf<CAudioStream>, sizeof(CAudioStream), true);
}

void CAudioStream::Unregister() { ClassFactory::Unregister(TypeName(), CreateEntityOf<CAudioStream>); }

CAudioStreamEntity::CAudioStreamEntity(const AttributePacket &packet) : CAttributeHandler(packet)
{
    if (MusicOrSpeech()) {
        if (CAudioSystem *const system = CAudioSystem::GetExisting()) {
            // The layers are stopped before both slots are emptied, so names left by an earlier
            // entity do not carry over into this one.
            system->StopActionLayers();
            system->SetActionLayer(0, nullptr);
            system->SetActionLayer(1, nullptr);
        }
    }
}

CAudioStreamEntity::~CAudioStreamEntity()
{
    // While waiting, the tick event still refers to this object; without the removal it would call
    // a deleted entity.
    if (m_waiting)
        RunningTickEvent.RemoveDelegate(this, &CAudioStreamEntity::OnTick);
    if (MusicOrSpeech()) {
        if (CAudioSystem *const system = CAudioSystem::GetExisting()) {
            system->StopActionLayers();
            system->SetActionLayer(0, nullptr);
            system->SetActionLayer(1, nullptr);
        }
    }
}

void CAudioStreamEntity::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    if (!MusicOrSpeech())
        return;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        const char *name = nullptr;
        switch (command.GetCommandId()) {
        case kCmdCalmLayer:
        case kCmdActionLayer:
            if (command.ReadString(name)) {
                // The command id is passed on as the layer slot, so the two enum values have to
                // stay equal to the slots 0 and 1 that the constructor clears.
                if (CAudioSystem *const system = CAudioSystem::GetExisting())
                    system->SetActionLayer(int(command.GetCommandId()), name);
            }
            break;
        case kCmdDelay:
            command.ReadUInt32(m_delay);
            break;
        default:
            break;
        }
    }
}

void CAudioStreamEntity::OnFirstStreamProcessed()
{
    CAttributeHandler::OnFirstStreamProcessed();
    // The flag keeps the delegate from being added twice; a repeated call only restarts the delay
    // from the current game clock.
    if (!m_waiting)
        RunningTickEvent.AddDelegate(this, &CAudioStreamEntity::OnTick, 0, "CAudioStreamEntity");
    m_waiting = true;
    m_startTime = GetGameClockMs();
}

void CAudioStreamEntity::OnTick()
{
    // The delay must be exceeded, not just reached: with a start at 1000 and a delay of 500, a
    // clock of 1500 still waits and 1501 starts the music.
    if (!m_waiting || !(GetGameClockMs() > m_startTime + m_delay))
        return;
    // The delegate is taken off before the music starts, so this happens once per wait, and the
    // cleared flag tells the destructor there is nothing left to remove.
    RunningTickEvent.RemoveDelegate(this, &CAudioStreamEntity::OnTick);
    m_waiting = false;
    if (MusicOrSpeech()) {
        if (CAudioSystem *const system = CAudioSystem::GetExisting())
            system->StartMusic();
    }
}

void CAudioStreamEntity::Register()
{
    ClassFactory::Register(TypeName(), CreateEntityOf<CAudioStreamEntity>, sizeof(CAudioStreamEntity), true);
}

// The name and creator function are the same pair that Register passed.
void CAudioStreamEntity::Unregister() { ClassFactory::Unregister(TypeName(), CreateEntityOf<CAudioStreamEntity>); }
