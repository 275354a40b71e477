#include "audio/audio_startup.h"

#include "audio/audio_entity.h"
#include "audio/audio_object.h"
#include "audio/audio_resource.h"
#include "audio/audio_stream.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "audio/speak_manager.h"
#include "framework/shared/framework_services.h"

namespace {

// Registered in the resource handlers before the program starts, as every handler is, so that
// the first level's wave dictionaries find it.
RWS::CAudioResource g_audioResource;

// While a deactivated window keeps the game frozen, speech and music stand paused and the audio
// is disabled, so that no sound (a looping one least of all) goes on over the still game; the
// activation gives the game's own state back, not a fresh switch on.
void OnDeactivationFreeze(bool frozen)
{
    if (CAudioSystem *const audio = CAudioSystem::GetExisting())
        audio->SetDeactivated(frozen);
}

}  // namespace

RWS::CAudioResource &GetAudioResourceHandler() { return g_audioResource; }

void RegisterAudioClasses()
{
    CAudioObject::Register();
    CAudioStream::Register();
    CAudioStreamEntity::Register();
    CSpeakEntity::Register();
    CAudioEntity::Register();
    RWS::Audio::AudioGlobalMixer::Register();
    GetFrameworkServices().deactivationFreeze = OnDeactivationFreeze;
}

void UnregisterAudioClasses()
{
    GetFrameworkServices().deactivationFreeze = nullptr;
    RWS::Audio::AudioGlobalMixer::Unregister();
    CAudioEntity::Unregister();
    CSpeakEntity::Unregister();
    CAudioStreamEntity::Unregister();
    CAudioStream::Unregister();
    CAudioObject::Unregister();
}

void AudioStartup()
{
    DUVAudio::Create();
    CAudioSystem::Create();
    RegisterAudioClasses();
}

void AudioShutdown()
{
    UnregisterAudioClasses();
    CAudioSystem::DestroyInstance();
    DUVAudio::DestroyInstance();
}
