/*
 * Turns attribute packets into positioned sounds and mix settings. A CAudioEntity packet supplies
 * the wave, the place and the timing; OnTick then weighs the listener's distance from that place
 * and starts or stops m_channel, with ComputeDelay setting the wait. AudioGlobalMixer hands gains
 * and 3-D settings to CAudioSystem and DUVAudio, and its tick messages run the system's update.
 * Both classes look the audio singletons up at each use and test for null, so a missing one leaves
 * them silent. Both attach to ticks in the constructor and must detach in the destructor.
 */
#include "audio/audio_entity.h"

#include "audio/audio_object.h"
#include "audio/audio_script.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "framework/entities/class_factory.h"
#include "framework/maths/shared_maths.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/logic_manager.h"

#include <algorithm>
#include <cmath>

namespace {

bool AnyAudio() { return CRuntimeConfiguration::GetInstance()->IsAnyAudioEnabled(); }

// Value-initialising first leaves no field of the matrix undefined, since just the four vectors
// are written here.
RwMatrix Identity()
{
    RwMatrix m{};
    m.right = RwV3d{1, 0, 0};
    m.up = RwV3d{0, 1, 0};
    m.at = RwV3d{0, 0, 1};
    m.pos = RwV3d{0, 0, 0};
    return m;
}

}  // namespace

// Starts with zero delay and zero waited time; a random delay is first drawn when a sound,
// interval or spread command arrives. An entity with an empty instance name is not published to
// scripts.
CAudioEntity::CAudioEntity(const AttributePacket &packet) : CAttributeHandler(packet), m_transform(Identity())
{
    RunningTickEvent.AddDelegate(this, &CAudioEntity::OnTick, 0, "CAudioEntity");
    if (*GetInstanceName())
        CAudioScript::Publish(this, GetScriptTypeName(), GetInstanceName());
}

// The tick delegate goes first, so that no tick can reach an entity that is being taken apart.
CAudioEntity::~CAudioEntity()
{
    RunningTickEvent.RemoveDelegate(this, &CAudioEntity::OnTick);
    // Same test as in the constructor, so a name is withdrawn only if it was published.
    if (*GetInstanceName())
        CAudioScript::Remove(GetInstanceName(), this);
    if (CAudioObject *const object = m_object.Get())
        object->Stop(m_ownerId);
    m_channel.Stop();
}

// Walks the packet twice: once for the system commands, which carry the transform, and once for
// this class's own. Command ids are numbered per class, so the two sets must not share a switch.
void CAudioEntity::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        if (it.GetCommandId() == kCmdSetTransform)
            it.GetCommand().ReadMatrix(m_transform);
    }
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        switch (command.GetCommandId()) {
        case kCmdSound: {
            const char *name = nullptr;
            if (!command.ReadString(name))
                break;
            // The old object has to be stopped while m_object still refers to it. m_channel is
            // left alone: a wave already sounding there runs on, and the new index is used from
            // the next start.
            if (CAudioObject *const object = m_object.Get())
                if (object->GetInstance(m_ownerId) && object->IsPlaying(m_ownerId))
                    object->Stop(m_ownerId);
            m_object = CHeldAudioObject(name);
            const DUVAudio *const audio = DUVAudio::GetExisting();
            // Resolved once per sound command. Without a DUVAudio the index becomes -1 and stays
            // so until the next such command.
            m_waveIndex = audio ? audio->FindSoundIndex(name) : -1;
            ComputeDelay();
            break;
        }
        case kCmdInterval:
            if (command.ReadFloat(m_interval))
                ComputeDelay();
            break;
        case kCmdSpread:
            if (command.ReadFloat(m_spread))
                ComputeDelay();
            break;
        default:
            break;
        }
    }
}

// Draws a new delay in milliseconds and restarts the wait. Clamping the spread to the interval
// keeps the delay from going negative: interval 15 and spread 7.5 give 7500 to 22500 ms, while
// interval 5 with the same spread is clamped to 5 and gives 0 to 10000 ms. An interval of 0 means
// no delay.
void CAudioEntity::ComputeDelay()
{
    const float spread = std::min(m_spread, m_interval);
    m_waited = 0.0f;
    m_delay = m_interval == 0.0f ? 0.0f : (RandomFloatInRange(-spread, spread) + m_interval) * 1000.0f;
}

void CAudioEntity::OnTick()
{
    CAudioSystem *const system = CAudioSystem::GetExisting();
    bool inRange = false;
    if (system) {
        const RwV3d listener = *system->GetListenerPosition();
        // A listener at exactly the origin counts as out of range, so nothing starts and a playing
        // wave is stopped.
        if (listener.x != 0.0f || listener.y != 0.0f || listener.z != 0.0f) {
            const float dx = listener.x - m_transform.pos.x;
            const float dy = listener.y - m_transform.pos.y;
            const float dz = listener.z - m_transform.pos.z;
            inRange = std::sqrt(dx * dx + dy * dy + dz * dz) <= kRange;
        }
    }
    const bool playing = m_channel.IsPlaying();
    if (playing && !inRange) {
        // The waited time is not reset here or at a start, so once the delay has passed, a
        // returning listener hears the wave on the first tick in range.
        m_channel.Stop();
    } else if (!playing && inRange && m_waited >= m_delay) {
        if (DUVAudio *const audio = DUVAudio::GetExisting()) {
            // The start fills the handle, so the settings below must follow it. The position is
            // sent once per start; a transform changed during play moves the range test at once
            // but the sound only at its next start.
            audio->PlaySoundByIndex(m_waveIndex, m_channel);
            m_channel.SetWorldRelative();
            m_channel.Set3DMinMaxDistance(kMinDistance, kMaxDistance);
            const RwV3d position = m_transform.pos;
            m_channel.Set3DPosition(&position);
        }
    } else if (!playing) {
        // Waiting goes on while the listener is out of range too. Each tick counts as 20 ms, so a
        // delay of 7500 ms takes 375 ticks.
        m_waited += kTickMs;
    }
}

void CAudioEntity::Register()
{
    ClassFactory::Register(TypeName(), CreateEntityOf<CAudioEntity>, sizeof(CAudioEntity), true);
}

void CAudioEntity::Unregister() { ClassFactory::Unregister(TypeName(), CreateEntityOf<CAudioEntity>); }

namespace RWS::Audio {

// Puts the three group gains and the 3-D settings back to 1, so that values from an earlier mixer
// do not carry over.
AudioGlobalMixer::AudioGlobalMixer(const AttributePacket &packet) : CAttributeHandler(packet)
{
    if (CAudioSystem *const system = CAudioSystem::GetExisting())
        for (int group = 0; group < 3; ++group)
            system->SetGroupGain(group, 1.0f);
    if (AnyAudio()) {
        if (DUVAudio *const audio = DUVAudio::GetExisting())
            audio->Set3DSettings(1.0f, 1.0f, 1.0f);
        LinkToMsg(iMsgRunningTick, nullptr, 0x8000);
        LinkToMsg(iMsgPausedTick, nullptr, 0x8000);
        // Remembered for the destructor, which must not unlink messages that were never linked
        // because audio was disabled.
        m_linked = true;
    }
}

AudioGlobalMixer::~AudioGlobalMixer()
{
    if (m_linked) {
        UnLinkMsg(this, iMsgRunningTick);
        UnLinkMsg(this, iMsgPausedTick);
    }
}

// Group gains are sent as their commands are read; the 3-D values are collected and sent together
// after the loop.
void AudioGlobalMixer::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    if (!AnyAudio())
        return;
    CAudioSystem *const system = CAudioSystem::GetExisting();
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        float value = 0.0f;
        if (!command.ReadFloat(value))
            continue;
        switch (command.GetCommandId()) {
        case kCmdGain:
            m_gain = value;
            break;
        case kCmdSoundGain:
            m_soundGain = value;
            if (system)
                system->SetGroupGain(CAudioSystem::GroupSound, value);
            break;
        case kCmdMusicGain:
            m_musicGain = value;
            if (system)
                system->SetGroupGain(CAudioSystem::GroupMusic, value);
            break;
        case kCmdSpeakGain:
            m_speakGain = value;
            if (system)
                system->SetGroupGain(CAudioSystem::GroupSpeak, value);
            break;
        case kCmdDopplerScale:
            m_doppler = value;
            break;
        case kCmdDistanceFactor:
            m_distance = value;
            break;
        case kCmdRolloffScale:
            m_rolloff = value;
            break;
        default:
            break;
        }
    }
    // The call takes all three values, so those the packet did not change go out as last stored: a
    // packet with just a Doppler scale of 2 sends 2, 1, 1 on a fresh mixer.
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        audio->Set3DSettings(m_doppler, m_distance, m_rolloff);
}

void AudioGlobalMixer::HandleEvents(const EventMessage &message)
{
    if (!AnyAudio())
        return;
    // Listening to the paused tick as well keeps the sound system updated while the game is
    // paused.
    if (message.id == iMsgRunningTick.record || message.id == iMsgPausedTick.record) {
        if (CAudioSystem *const system = CAudioSystem::GetExisting())
            system->Update();
    }
}

void AudioGlobalMixer::Register()
{
    ClassFactory::Register(TypeName(), CreateEntityOf<AudioGlobalMixer>, sizeof(AudioGlobalMixer), true);
}

void AudioGlobalMixer::Unregister() { ClassFactory::Unregister(TypeName(), CreateEntityOf<AudioGlobalMixer>); }

}  // namespace RWS::Audio
