/*
 * Connects the audio classes to the script binder. Four file-scope registrations tie a script type
 * name to the function that builds its class table, while Publish and Remove put single objects
 * into the script globals and take them out. The Bind functions take the binder with GetInstance;
 * Publish and Remove use GetExisting and do nothing when there is none.
 */
#include "audio/audio_script.h"

#include "audio/audio_entity.h"
#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "audio/speak_manager.h"
#include "framework/binder/script_binder.h"

namespace {

// The type string is repeated in the matching Bind function and, for audio objects, in the type
// name they pass to Publish, so a change has to be made in all of these places.
const CScriptTypeRegistration g_audioSystem("CAudioSystem*", CAudioScript::BindAudioSystem);
const CScriptTypeRegistration g_speakManager("CSpeakManager*", CAudioScript::BindSpeakManager);
const CScriptTypeRegistration g_audioObject("CAudioObject*", CAudioScript::BindAudioObject);
const CScriptTypeRegistration g_audioEntity("CAudioEntity*", CAudioScript::BindAudioEntity);

}  // namespace

void CAudioScript::BindAudioSystem()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = "CAudioSystem*";
    // The class table comes first, since the methods below are added to it by type name.
    binder->CreateClassTable(type);
    binder->AddMethod<CAudioSystem>(type, &CAudioSystem::SetGroupGain, "SetGroupGain");
    binder->AddMethod<CAudioSystem>(type, &CAudioSystem::GetGroupGain, "GetGroupGain");
    binder->AddMethod<CAudioSystem>(type, &CAudioSystem::PlayNamedObject, "PlayNamedObject");
    binder->AddMethod<CAudioSystem>(type, &CAudioSystem::TriggerActionStream, "TriggerActionStream");
    binder->AddMethod<CAudioSystem>(type, &CAudioSystem::UnTriggerActionStream, "UnTriggerActionStream");
    binder->AddMethod<CAudioSystem>(type, &CAudioSystem::PlayNamedStream, "PlayNamedStream");
    binder->AddMethod<CAudioSystem>(type, &CAudioSystem::StopNamedStream, "StopNamedStream");
    binder->AddMethod<CAudioSystem>(type, &CAudioSystem::StopAllSounds, "StopAllSounds");
    // Scripts know this method by a string that differs from the C++ name. They depend on the
    // string alone, so the C++ method can be renamed but the string cannot.
    binder->AddMethod<CAudioSystem>(type, &CAudioSystem::PauseSpeakAndMusicFromScript, "PauseSpeakAndMusic");
}

void CAudioScript::BindSpeakManager()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = "CSpeakManager*";
    binder->CreateClassTable(type);
    binder->AddMethod<CSpeakManager>(type, &CSpeakManager::PlaySpeak, "PlaySpeak");
    binder->AddMethod<CSpeakManager>(type, &CSpeakManager::StopAllSpeaks, "StopAllSpeaks");
    binder->AddMethod<CSpeakManager>(type, &CSpeakManager::IsSpeakValid, "IsSpeakValid");
    binder->AddMethod<CSpeakManager>(type, &CSpeakManager::IsSpeakPlaying, "IsSpeakPlaying");
    binder->AddMethod<CSpeakManager>(type, &CSpeakManager::IsNamedSpeakPlaying, "IsNamedSpeakPlaying");
    binder->AddMethod<CSpeakManager>(type, &CSpeakManager::StopSpeak, "StopSpeak");
}

// Only the table is made, with no methods bound to it.
void CAudioScript::BindAudioObject() { CScriptBinder::GetInstance()->CreateClassTable("CAudioObject*"); }

void CAudioScript::BindAudioEntity()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = "CAudioEntity*";
    binder->CreateClassTable(type);
    binder->AddMethod<CAudioEntity>(type, &CAudioEntity::GetPosition2d, "GetPosition2d");
    binder->AddMethod<CAudioEntity>(type, &CAudioEntity::GetPosition3d, "GetPosition3d");
}

void CAudioScript::Publish(IObject *object, const char *typeName, const char *name)
{
    // Without a binder the object is not published, and nothing here tries again later.
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->SetGlobal(object, typeName, name);
}

void CAudioScript::Remove(const char *name, const IObject *holder)
{
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(name, holder);
}

void CAudioScript::Remove(const char *name)
{
    // Removes by name alone, whoever holds it; an object withdrawing itself uses the overload with
    // a holder, as CAudioObject::OnDelete does.
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(name);
}
