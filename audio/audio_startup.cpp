#include "audio/audio_startup.h"

#include "audio/audio_entity.h"
#include "audio/audio_object.h"
#include "audio/audio_resource.h"
#include "audio/audio_stream.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "audio/speak_manager.h"

RWS::CAudioResource &GetAudioResourceHandler()
{
    static RWS::CAudioResource handler;
    return handler;
}

void AudioStartup()
{
    GetAudioResourceHandler();
    DUVAudio::Create();
    CAudioSystem::Create();
    CAudioObject::Register();
    CAudioStream::Register();
    CAudioStreamEntity::Register();
    CSpeakEntity::Register();
    CAudioEntity::Register();
    RWS::Audio::AudioGlobalMixer::Register();
}

void AudioShutdown()
{
    RWS::Audio::AudioGlobalMixer::Unregister();
    CAudioEntity::Unregister();
    CSpeakEntity::Unregister();
    CAudioStreamEntity::Unregister();
    CAudioStream::Unregister();
    CAudioObject::Unregister();
    CAudioSystem::DestroyInstance();
    DUVAudio::DestroyInstance();
}
