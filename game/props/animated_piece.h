// What the animated pieces of a level share (the doors and machinery of the animated
// environment, and the moving hazard): one cloned skinned clump with its animation controller,
// a collision hull that follows the bones, moving and end sounds, and the open/close
// bookkeeping scripts drive through "Open", "Close", "IsOpen", "IsClosed", "SetAnimTime" and
// the events "OpenStart", "OpenDone" and "CloseDone". A reversed motion mirrors its start time,
// so that the pose carries on from where it was.
#pragma once

#include "audio/audio_system.h"
#include "engine/core/bbox.h"
#include "engine/core/matrix.h"
#include "game/flow/scripted_game_object.h"
#include "physics/collision_receiver.h"

#include <cstdint>
#include <memory>

class CAnimController;
class CAnimatedCollisionHull;
class CAudioObject;
struct RpClump;
struct RpWorld;

class CAnimatedPiece : public CScriptedGameObject, public ICollisionEventReceiver {
public:
    static const char *TypeName() { return "CAnimatedPiece"; }

    enum State : int32_t {
        STATE_Closed = 0,
        STATE_Opening = 1,
        STATE_Open = 2,
        STATE_Closing = 3,
        STATE_Posed = 4,
    };
    static constexpr float kDefaultDuration = 5.0f;
    static constexpr float kReserved3Default = 3.0f;
    static constexpr uint32_t kRecloseDelayMs = 500;
    static constexpr float kAnimationStep = 0.02f;

    explicit CAnimatedPiece(const AttributePacket &packet);
    ~CAnimatedPiece() override;

    void GetPosition3d(RwV3d &out) override;
    void GetBoundingSphere(RwSphere &out) override;
    bool IsSuspended() override { return m_neverSuspend ? false : CScriptedGameObject::IsSuspended(); }
    void RegisterScriptInstance() override;
    void OnSeparate(ICollisionEventReceiver *) override {}
    // A contact while closing opens the piece again (unless that is switched off).
    void OnCollision(ICollisionEventReceiver *other) override;

    void Open();
    void Close();
    bool IsOpen() { return m_state == STATE_Open; }
    bool IsClosed() { return m_state == STATE_Closed; }
    // Poses the clip at the normalised time (0 closed, 1 open) and holds it there.
    void SetAnimTime(float time);

    // Milliseconds of one motion: the whole milliseconds of the duration.
    uint32_t GetDurationMs() const;

    CEvent<const char *> m_openDoneEvent;
    CEvent<const char *> m_closeDoneEvent;
    CEvent<const char *> m_openStartEvent;

    int32_t GetState() const { return m_state; }
    uint32_t GetStartTime() const { return m_startTime; }
    float GetDuration() const { return m_duration; }
    int32_t GetClipIndex() const { return m_clipIndex; }
    RpClump *GetClump() const { return m_clump; }
    CAnimController *GetAnimController() const { return m_animController; }
    CAnimatedCollisionHull *GetHull() const { return m_hull; }
    bool IsHullShown() const { return m_showHull; }
    bool IsReclosePending() const { return m_reclosePending; }
    bool IsAutoRun() const { return m_autoRun; }
    bool IsNeverSuspended() const { return m_neverSuspend; }
    bool IsMovingSoundPlaying() const { return m_movingSoundPlaying; }
    CAudioObject *GetMovingSound() const { return m_movingSound.Get(); }
    CAudioObject *GetEndSound() const { return m_endSound.Get(); }

    // Where the commands both sections share sit in a class's own section.
    struct SectionLayout {
        uint32_t showHull, duration, reserved3, neverSuspend, movingSound, stopMovingSoundAtEnd, endSound,
            noReopenOnContact, autoRun;
    };

protected:
    // Reads one shared command of the class's section; false for a command it does not share.
    bool ReadSharedCommand(const CAttributeCommand &command, const SectionLayout &layout, bool collision);
    // The translation of the packet's entity transform, when it has one.
    void ReadPosition(const AttributePacket &packet);
    // Binds the eight shared script names to the class table of the type.
    static void BindOpenClose(const char *type);
    // The clone of the clump, its bounding sphere and the controller bound to it.
    void TakeClump(RpClump *resource);
    // A new hull of the clump with the current debug flag (the old one goes).
    void RebuildHull();
    void DeleteHull();
    // The sound command's text: the audio system's object of that name, none for an empty text.
    static CHeldAudioObject FindSound(const char *name);
    // The moving sound stopped when asked, then the end sound.
    void PlayEndOfMotionSounds();
    void PlayMovingSound();
    // The clump into the world, or out of the world it is in.
    void AddClumpToWorld(RpWorld *world);
    void RemoveClumpFromWorld();
    // Reads the debug flag: a change with a clump and a hull rebuilds the hull, unless it is
    // switched off and the entity has no collision.
    void SetShowHull(bool show, bool collision);

    CAnimController *m_animController = nullptr;
    int32_t m_clipIndex = -1;
    RwV3d m_position = {0.0f, 0.0f, 0.0f};
    // Found as the attribute is read; played only while the audio system still holds it.
    CHeldAudioObject m_movingSound;
    bool m_stopMovingSoundAtEnd = false;
    bool m_movingSoundPlaying = false;
    CHeldAudioObject m_endSound;
    float m_duration = kDefaultDuration;
    uint32_t m_startTime = 0;
    RpClump *m_clump = nullptr;
    CAnimatedCollisionHull *m_hull = nullptr;
    bool m_showHull = false;
    int32_t m_state = STATE_Closed;
    bool m_openDoneRaised = true;
    bool m_closeDoneRaised = true;
    bool m_reclosePending = false;
    uint32_t m_recloseTime = 0;
    float m_reserved3 = kReserved3Default;
    bool m_noReopenOnContact = false;
    bool m_autoRun = false;
    bool m_neverSuspend = false;
    RwSphere m_boundingSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};

private:
    const uint32_t m_movingSoundOwner;
    const uint32_t m_endSoundOwner;
};
