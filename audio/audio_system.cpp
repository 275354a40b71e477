/*
 * Holds the level's sounds and streams in two maps by name and hands gains, mute, pause and
 * listener data on to DUVAudio when that exists. The maps, the layers and the named stream point
 * at entities this class does not own, so an entity has to unregister before it is deleted.
 * Layered music is a state machine on m_actionState: -1 for none, 0 for calm, 1 for action.
 * StartLayer enters a state, and UpdateActionMusic moves the volumes and times on each running
 * tick. PlayNamedStream parks the state in m_resumeLayer, from which StopNamedStream starts that
 * layer again.
 */
#include "audio/audio_system.h"

#include "audio/audio_object.h"
#include "audio/audio_script.h"
#include "audio/audio_stream.h"
#include "audio/duv_audio.h"
#include "audio/speak_manager.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/diagnostics/realtime_profiler.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/logic_manager.h"

#include <algorithm>
#include <cstring>

namespace {

// sizeof counts the terminating null, 7 in all, so the lookups compare and skip 6 characters:
// "Audio_door" is looked up as "door".
constexpr char kObjectPrefix[] = "Audio_";

bool AnyAudio() { return CRuntimeConfiguration::GetInstance()->IsAnyAudioEnabled(); }

CRealtimeProfilerItem g_updateSection("CAudioSystem::Update");

}  // namespace

CAudioSystem::CAudioSystem()
{
    LoadSettings();
    if (AnyAudio()) {
        // m_musicTickLinked records the link, so the destructor removes the delegate by what was
        // done here and not by asking the configuration again.
        RunningTickEvent.AddDelegate(this, &CAudioSystem::UpdateActionMusic, 0, "CAudioSystem::UpdateActionMusic");
        m_musicTickLinked = true;
    }
}

CAudioSystem::~CAudioSystem()
{
    if (m_musicTickLinked)
        RunningTickEvent.RemoveDelegate(this, &CAudioSystem::UpdateActionMusic);
    if (AnyAudio())
        StopNamedStream();
    // The manager goes with the audio system also when the configuration enables no audio
    // (it was created all the same).
    if (CSpeakManager::GetExisting()) {
        // The script global goes before the manager, so the name no longer leads to it when it is
        // destroyed.
        CAudioScript::Remove(CSpeakManager::GetGlobalName());
        CSpeakManager::DestroyInstance();
    }
    if (AnyAudio())
        Update();
}

void CAudioSystem::LoadSettings()
{
    if (AnyAudio()) {
        for (float &gain : m_gains)
            gain = kDefaultGain;
        // Without a DUVAudio the gains are just stored here; the periodic push in Update delivers
        // them once it exists.
        if (DUVAudio *const audio = DUVAudio::GetExisting()) {
            audio->SetSoundGroupVolume(m_gains[GroupSound]);
            audio->SetMusicGroupVolume(m_gains[GroupMusic]);
            audio->SetSpeakGroupVolume(m_gains[GroupSpeak]);
        }
    }
    // The check lets LoadSettings run again without publishing the speech manager a second time.
    if (!CSpeakManager::GetExisting())
        CAudioScript::Publish(CSpeakManager::GetInstance(), CSpeakManager::GetScriptTypeName(),
                              CSpeakManager::GetGlobalName());
}

void CAudioSystem::RegisterScriptGlobal() { CAudioScript::Publish(this, GetScriptTypeName(), "CAudioSystem"); }

void CAudioSystem::UnregisterScriptGlobal() { CAudioScript::Remove("CAudioSystem"); }

void CAudioSystem::RegisterObject(CAudioObject *object) { m_objects[object->GetInstanceName()] = object; }

void CAudioSystem::UnregisterObject(CAudioObject *object)
{
    // An object that a later one of its name replaced leaves that one registered.
    const auto it = m_objects.find(object->GetInstanceName());
    if (it != m_objects.end() && it->second == object)
        m_objects.erase(it);
}

void CAudioSystem::RegisterStream(CAudioStream *stream) { m_streams[stream->GetInstanceName()] = stream; }

void CAudioSystem::UnregisterStream(CAudioStream *stream)
{
    // A stream that a later one of its name replaced leaves that one registered.
    const auto it = m_streams.find(stream->GetInstanceName());
    if (it != m_streams.end() && it->second == stream)
        m_streams.erase(it);
    // The layers and the named stream must not outlive the entity they point at.
    for (int layer = 0; layer < 2; ++layer) {
        if (m_layers[layer] == stream) {
            // m_actionState is left alone: UpdateActionMusic skips a null layer, and StartLayer
            // falls back to -1 when asked for one.
            m_layers[layer] = nullptr;
            m_layerPlaying[layer] = false;
        }
    }
    if (m_namedStream == stream)
        m_namedStream = nullptr;
}

CAudioObject *CAudioSystem::FindObject(const char *name) const
{
    if (!name)
        return nullptr;
    if (std::strncmp(name, kObjectPrefix, sizeof kObjectPrefix - 1) == 0)
        name += sizeof kObjectPrefix - 1;
    const auto it = m_objects.find(name);
    return it == m_objects.end() ? nullptr : it->second;
}

CHeldAudioObject::CHeldAudioObject(const char *name) : m_name(name ? name : "")
{
    if (const CAudioSystem *const audio = CAudioSystem::GetExisting())
        m_found = audio->FindObject(m_name.c_str());
}

CAudioObject *CHeldAudioObject::Get() const
{
    const CAudioSystem *const audio = CAudioSystem::GetExisting();
    // The stored pointer is compared and not followed, so it may belong to an object deleted
    // meanwhile. An object of the same name at another address gives null.
    return m_found && audio && audio->FindObject(m_name.c_str()) == m_found ? m_found : nullptr;
}

CAudioStream *CAudioSystem::FindStream(const char *name) const
{
    if (!name)
        return nullptr;
    if (std::strncmp(name, kObjectPrefix, sizeof kObjectPrefix - 1) == 0)
        name += sizeof kObjectPrefix - 1;
    const auto it = m_streams.find(name);
    return it == m_streams.end() ? nullptr : it->second;
}

void CAudioSystem::PlayNamedObject(const char *name)
{
    if (!name)
        return;
    const auto it = m_objects.find(name);
    if (it == m_objects.end())
        return;
    // A play still running under the system's own id is stopped first, so a repeated call asks for
    // a restart, not for a second play beside it.
    if (it->second->IsPlaying(m_ownerId))
        it->second->Stop(m_ownerId);
    it->second->Play(m_ownerId, nullptr);
}

void CAudioSystem::Update()
{
    CRealtimeProfiler::GetInstance()->BeginSection(g_updateSection);
    if (AnyAudio()) {
        // An object's update may end its own entity's sounds but never unregisters objects.
        for (const auto &[name, object] : m_objects)
            object->Update();
        // The countdown starts at 0, so the first update pushes the gains, sets 10 and leaves 9.
        // The tenth update reaches 0 and the eleventh pushes again.
        if (m_gainCountdown == 0) {
            if (DUVAudio *const audio = DUVAudio::GetExisting()) {
                audio->SetSoundGroupVolume(m_gains[GroupSound]);
                audio->SetMusicGroupVolume(m_gains[GroupMusic]);
                audio->SetSpeakGroupVolume(m_gains[GroupSpeak]);
            }
            m_gainCountdown = kGainPushInterval;
        }
        --m_gainCountdown;
    }
    CRealtimeProfiler::GetInstance()->EndSection();
}

void CAudioSystem::StopAllSounds()
{
    if (AnyAudio())
        Update();
}

void CAudioSystem::SetEnabled(bool enabled)
{
    m_switchedOn = enabled;
    ApplyEnabled();
}

void CAudioSystem::SetDeactivated(bool deactivated)
{
    if (deactivated == m_deactivated)
        return;
    m_deactivated = deactivated;
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        audio->HoldStreams(deactivated);
    ApplyEnabled();
}

void CAudioSystem::ApplyEnabled()
{
    // The flag is derived from both switches each time instead of being toggled, so their order
    // does not matter. Switched off by the game during a deactivation, the audio stays muted when
    // the deactivation ends.
    m_enabled = m_switchedOn && !m_deactivated;
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        audio->SetMuted(!m_enabled);
    Update();
}

void CAudioSystem::SetGroupGain(int group, float gain)
{
    DUVAudio *const audio = DUVAudio::GetExisting();
    switch (group) {
    case GroupSound:
        if (audio)
            audio->SetSoundGroupVolume(gain);
        break;
    case GroupMusic:
        if (audio)
            audio->SetMusicGroupVolume(gain);
        break;
    case GroupSpeak:
        if (audio)
            audio->SetSpeakGroupVolume(gain);
        break;
    // An unknown group leaves before the store below, so m_gains is written at index 0 to 2 only.
    default:
        return;
    }
    m_gains[group] = gain;
}

float CAudioSystem::GetGroupGain(int group) const { return group >= 0 && group < 3 ? m_gains[group] : 0.0f; }

float CAudioSystem::GetMaxGroupGain() const
{
    // Raising a negative sound gain to 0 keeps the result from falling below 0: gains of -1, -0.5
    // and -0.2 give 0.
    const float sound = m_gains[GroupSound] > 0.0f ? m_gains[GroupSound] : 0.0f;
    return std::max({sound, m_gains[GroupMusic], m_gains[GroupSpeak]});
}

void CAudioSystem::SetListenerFromCamera(RwCamera *camera)
{
    if (!AnyAudio() || !camera)
        return;
    RwFrame *const frame = RwCameraGetFrame(camera);
    if (!frame)
        return;
    const RwMatrix *const matrix = RwFrameGetWorldMatrix(frame);
    SetListener(matrix->pos, matrix->at, matrix->up);
}

void SetAudioListenerFromCamera(RwCamera *camera)
{
    if (CAudioSystem *const system = CAudioSystem::GetExisting())
        system->SetListenerFromCamera(camera);
}

void CAudioSystem::SetListener(const RwV3d &position, const RwV3d &forward, const RwV3d &up)
{
    if (!AnyAudio())
        return;
    // The position is kept even without a DUVAudio, for GetListenerPosition. The null passed below
    // stands for an argument that DUVAudio::SetListener ignores.
    m_listenerPosition = position;
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        audio->SetListener(&position, nullptr, &forward, &up);
}

void CAudioSystem::PauseSpeakAndMusic(bool paused)
{
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        audio->PauseStreams(paused);
}

void CAudioSystem::StartLayer(int layer)
{
    if (layer != 0 && layer != 1)
        return;
    // A missing layer ends the layered state: at -1 UpdateActionMusic does nothing until a layer
    // is started again.
    if (!m_layers[layer]) {
        m_actionState = -1;
        return;
    }
    // The new layer's fade starts at 0 and aims at the volume its stream holds now; the other is
    // put at 1 and aims at 0. At 0.01 a tick of 0.02 s, a fade from 1 to 0 takes about 100 ticks,
    // or two seconds.
    const int other = 1 - layer;
    m_actionState = layer;
    m_layerVolume[layer] = 0.0f;
    m_layerTarget[layer] = m_layers[layer]->GetVolume();
    m_layerTarget[other] = 0.0f;
    m_layerVolume[other] = m_layers[other] ? 1.0f : 0.0f;
    m_layers[layer]->Play(m_layerTarget[layer]);
    // The other layer's flag is not cleared: while it is set, UpdateActionMusic goes on fading
    // that stream, and reaching 0 does not stop it.
    m_layerPlaying[layer] = true;
}

void CAudioSystem::TriggerActionStream()
{
    if (m_coolDown > 0.0f)
        return;
    // The time restarts even when action already plays, so a trigger 15 s into it gives another
    // full 20 s.
    m_stateTime = 0.0f;
    if (m_actionState == 0)
        StartLayer(1);
    else if (m_actionState == -1 && !m_namedStream && m_resumeLayer == -1 && m_layers[1])
        m_actionHeld = true;
}

void CAudioSystem::UnTriggerActionStream()
{
    m_stateTime = 0.0f;
    m_actionHeld = false;
    if (m_actionState == 1) {
        StartLayer(0);
        // Triggers are dropped for the next 10 s of layered music. The timed return to calm in
        // UpdateActionMusic sets no cool-down.
        m_coolDown = kCoolDown;
    }
}

void CAudioSystem::StartMusic()
{
    // The held trigger is read before it is cleared. If the action layer has gone since, the calm
    // layer is started instead.
    const int layer = m_actionHeld && m_layers[1] ? 1 : 0;
    m_actionHeld = false;
    m_stateTime = 0.0f;
    StartLayer(layer);
}

void CAudioSystem::UpdateActionMusic()
{
    // Fades, cool-down and state time all stand still without a layered state, so a named stream
    // freezes a running cool-down.
    if (m_actionState == -1)
        return;
    for (int layer = 0; layer < 2; ++layer) {
        float &volume = m_layerVolume[layer];
        const float target = m_layerTarget[layer];
        // The step is cut at the target so that the volume cannot swing around it: 0.795 + 0.01
        // would pass 0.8 and becomes 0.8.
        if (volume < target)
            volume = volume + kLayerVolumeStep >= target ? target : volume + kLayerVolumeStep;
        else if (volume > target)
            volume = volume - kLayerVolumeStep <= target ? target : volume - kLayerVolumeStep;
        if (m_layers[layer] && m_layerPlaying[layer])
            m_layers[layer]->SetVolume(volume);
    }
    if (m_coolDown > 0.0f)
        m_coolDown = std::max(0.0f, m_coolDown - kLayerStep);
    m_stateTime += kLayerStep;
    // StartLayer leaves m_stateTime as it is; the test fails from then on because the state is no
    // longer 1, and the next accepted trigger resets the time.
    if (m_stateTime >= kActionSeconds && m_actionState == 1)
        StartLayer(0);
}

void CAudioSystem::StopActionLayers()
{
    for (int layer = 0; layer < 2; ++layer) {
        if (m_layers[layer] && m_layerPlaying[layer]) {
            m_layers[layer]->Stop();
            m_layerPlaying[layer] = false;
        }
        m_layers[layer] = nullptr;
    }
    // m_resumeLayer is kept. A later StopNamedStream still tries that layer, and StartLayer
    // returns to -1 if none has been set by then.
    m_actionState = -1;
    m_actionHeld = false;
}

void CAudioSystem::SetActionLayer(int layer, const char *name)
{
    if (layer != 0 && layer != 1)
        return;
    if (name && !*name)
        name = nullptr;
    if (m_layers[layer]) {
        if (m_layerPlaying[layer]) {
            m_layers[layer]->Stop();
            m_layerPlaying[layer] = false;
        }
        // The old stream is stopped before its pointer is dropped, as nothing else here would
        // reach it. A new layer is just looked up, not started, and an unknown name leaves the
        // layer empty.
        m_layers[layer] = nullptr;
    }
    if (name)
        m_layers[layer] = FindStream(name);
}

void CAudioSystem::SetLayerTarget(CAudioStream *stream, float volume)
{
    // The null test matters because an empty layer is null too and would match a null stream.
    for (int layer = 0; layer < 2; ++layer)
        if (stream && m_layers[layer] == stream)
            m_layerTarget[layer] = volume;
}

void CAudioSystem::PlayNamedStream(const char *name)
{
    if (m_namedStream) {
        m_namedStream->Stop();
        m_namedStream = nullptr;
    } else {
        // This branch runs only when no named stream is held, since with one the state is already
        // -1 and would overwrite the layer to resume. From action, playing one stream and then
        // another keeps m_resumeLayer at 1.
        m_resumeLayer = m_actionState;
        m_actionState = -1;
        for (int layer = 0; layer < 2; ++layer) {
            if (m_layers[layer] && m_layerPlaying[layer]) {
                m_layers[layer]->Stop();
                m_layerPlaying[layer] = false;
            }
        }
    }
    // An unknown name leaves null with the layers already stopped; StopNamedStream can still
    // resume them.
    m_namedStream = FindStream(name);
    if (m_namedStream)
        m_namedStream->Play(m_namedStream->GetVolume());
}

void CAudioSystem::StopNamedStream()
{
    if (m_namedStream) {
        m_namedStream->Stop();
        m_namedStream = nullptr;
    }
    if (m_resumeLayer != -1) {
        for (int layer = 0; layer < 2; ++layer) {
            // Both layers are cleared first, so StartLayer raises the playing flag of the resumed
            // one alone and the fade step drives no other stream.
            m_layerVolume[layer] = 0.0f;
            m_layerTarget[layer] = 0.0f;
            m_layerPlaying[layer] = false;
        }
        m_stateTime = 0.0f;
        StartLayer(m_resumeLayer);
        m_resumeLayer = -1;
    }
}
