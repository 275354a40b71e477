// The audio singleton the rest of the game talks to: the level's audio objects and streams by
// name, the gains of the three channel groups and the enabled flag, the listener position the
// camera hands over, the per-tick update of the audio objects, the layered music (a calm and an
// action layer) with a named stream that interrupts it, and the speech manager.
#pragma once

#include "audio/audio_object.h"
#include "engine/core/vector.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <map>
#include <string>

class CAudioObject;
class CAudioStream;
struct RwCamera;

class CAudioSystem : public CSingleton<CAudioSystem, 20>, public IObject {
public:
    enum Group { GroupSound = 0, GroupMusic = 1, GroupSpeak = 2 };
    static constexpr float kDefaultGain = 0.8f;
    static constexpr int kGainPushInterval = 10;  // updates between pushes of the stored gains
    static constexpr float kLayerStep = 0.02f;    // seconds per action-music step (one tick)
    static constexpr float kLayerVolumeStep = 0.01f;
    static constexpr float kCoolDown = 10.0f;
    static constexpr float kActionSeconds = 20.0f;  // action falls back to calm after this

    ~CAudioSystem() override;

    void LoadSettings();

    // Registration under the entity's instance name; the same name replaces the entry. An object
    // or a stream going removes the entry only while it is its own.
    void RegisterObject(CAudioObject *object);
    void UnregisterObject(CAudioObject *object);
    void RegisterStream(CAudioStream *stream);
    void UnregisterStream(CAudioStream *stream);
    // A leading "Audio_" (exactly so) is dropped before the lookup.
    CAudioObject *FindObject(const char *name) const;
    CAudioStream *FindStream(const char *name) const;
    // The exact name; plays non-positional for the audio system as owner.
    void PlayNamedObject(const char *name);

    void Update();
    void StopAllSounds();
    // The game's switch: a requester, the fade before a level and the scripts turn the audio off
    // and on again.
    void SetEnabled(bool enabled);
    // On while the game's switch is on and no deactivation holds the audio off.
    bool IsEnabled() const { return m_enabled; }
    // The window's deactivation: the audio is off and speech and music stand paused until it ends,
    // whatever the game switches meanwhile. Its end gives back the game's own state, so audio the
    // game had switched off stays off and streams it had paused stay paused.
    void SetDeactivated(bool deactivated);
    bool IsDeactivated() const { return m_deactivated; }
    void SetGroupGain(int group, float gain);
    float GetGroupGain(int group) const;
    float GetMaxGroupGain() const;
    void SetFadeLevel(float level) { m_fadeMultiplier = 1.0f - level; }
    float GetFadeMultiplier() const { return m_fadeMultiplier; }
    void SetListenerFromCamera(RwCamera *camera);
    // What SetListenerFromCamera does with the camera's world matrix.
    void SetListener(const RwV3d &position, const RwV3d &forward, const RwV3d &up);
    const RwV3d *GetListenerPosition() const { return &m_listenerPosition; }
    static void PauseSpeakAndMusic(bool paused);
    void PauseSpeakAndMusicFromScript(bool paused) { PauseSpeakAndMusic(paused); }

    // The global "CAudioSystem" of class "CAudioSystem*"; the scene's start and end call them.
    static const char *GetScriptTypeName() { return "CAudioSystem*"; }
    void RegisterScriptGlobal();
    void UnregisterScriptGlobal();

    // Layered music.
    // A trigger while the calm layer plays brings the action layer in. One that comes before the
    // level's music has started (nothing plays yet, no named stream either) is held for the start.
    void TriggerActionStream();
    void UnTriggerActionStream();
    void StartLayer(int layer);
    // The music entity's start of the level's music: the calm layer, or the action layer when a
    // trigger was held for it; the time in the state begins anew.
    void StartMusic();
    // One 20 ms step of the layer fades, the cool-down and the return to calm; linked on the
    // running tick, so that the cool-down of an un-trigger runs out and action can come again.
    void UpdateActionMusic();
    void StopActionLayers();
    void SetActionLayer(int layer, const char *name);
    void SetLayerTarget(CAudioStream *stream, float volume);

    // The named stream interrupts the layered music; stopping it resumes the layers.
    void PlayNamedStream(const char *name);
    void StopNamedStream();

    // For tests and tools.
    int GetActionState() const { return m_actionState; }
    float GetCoolDown() const { return m_coolDown; }
    float GetStateTime() const { return m_stateTime; }
    CAudioStream *GetLayer(int layer) const { return layer == 0 || layer == 1 ? m_layers[layer] : nullptr; }
    float GetLayerVolume(int layer) const { return m_layerVolume[layer & 1]; }
    float GetLayerTarget(int layer) const { return m_layerTarget[layer & 1]; }
    bool IsLayerPlaying(int layer) const { return m_layerPlaying[layer & 1]; }
    CAudioStream *GetNamedStream() const { return m_namedStream; }
    int GetResumeLayer() const { return m_resumeLayer; }
    bool IsActionHeld() const { return m_actionHeld; }

private:
    friend class CSingleton<CAudioSystem, 20>;
    CAudioSystem();
    void ApplyEnabled();

    float m_gains[3] = {0.0f, 0.0f, 0.0f};
    std::map<std::string, CAudioObject *> m_objects;
    std::map<std::string, CAudioStream *> m_streams;
    CAudioStream *m_namedStream = nullptr;
    int m_resumeLayer = -1;
    CAudioStream *m_layers[2] = {nullptr, nullptr};
    float m_layerVolume[2] = {0.0f, 0.0f};
    float m_layerTarget[2] = {0.0f, 0.0f};
    bool m_layerPlaying[2] = {false, false};
    int m_actionState = -1;
    bool m_actionHeld = false;  // a trigger that came before the music started
    float m_stateTime = 0.0f;
    float m_coolDown = 0.0f;
    float m_fadeMultiplier = 1.0f;
    RwV3d m_listenerPosition{0, 0, 0};
    // What the named objects it plays itself are played under.
    const uint32_t m_ownerId = NewAudioOwnerId();
    bool m_enabled = true;
    bool m_switchedOn = true;  // the game's switch
    bool m_deactivated = false;
    int m_gainCountdown = 0;
    bool m_musicTickLinked = false;
};

// A named sound of the level as the audio system held it when its user was made (none without an
// audio system or a sound of that name then), answered only while the audio system still holds
// that same object under the name: a level's stream may delete its audio object, or make another
// of the name, while the user lives.
class CHeldAudioObject {
public:
    // None: a user whose sound is named later finds it then.
    CHeldAudioObject() = default;
    explicit CHeldAudioObject(const char *name);
    const std::string &GetName() const { return m_name; }
    // The sound found at construction while the audio system still holds it; else null.
    CAudioObject *Get() const;
    // A sound was found at construction (whether or not it is still held).
    bool WasFound() const { return m_found != nullptr; }

private:
    std::string m_name;
    CAudioObject *m_found = nullptr;
};

// The game camera's last step of a rendered frame: the 3-D listener moves to the camera's frame
// (nothing without an audio system or a camera).
void SetAudioListenerFromCamera(RwCamera *camera);
