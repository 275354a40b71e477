// Actor appearances: the visual side of a scripted character. A list of costumes (one animated
// clump each, made from an appearance template), the costume shown, and a small play-mode
// machine that picks animations every logic tick: by itself (standing, walking and running from
// the owner's speed; idling and leaning on the board) or as scripts ask (a clip once, a clip
// held, additive delta animations). The animation ids every costume's clips are mapped under
// are defined here with the tables that map clip names onto them.
#pragma once

#include "audio/audio_system.h"
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "framework/shared/object.h"
#include "game/actors/animated_clump.h"

class CActorAppearanceTemplate;
class CAudioObject;
class CAnimController;
class CScriptedGameObject;
class IVehicleController;

// The animation ids.
enum ActorAnimationId : int32_t {
    ANIM_IDLE = 0,
    ANIM_WALK,
    ANIM_RUN,
    ANIM_BOARD_LEFT_RIGHT,
    ANIM_BOARD_IDLE,
    ANIM_BOARD_FORWARD,
    ANIM_BOARD_TAIL,
    ANIM_BOARD_TURNHEADFRONT,
    ANIM_BOARD_TURNHEADBACK,
    ANIM_BOARD_TALKING,
    ANIM_BOARD_LOOKUPDOWN,
    ANIM_BOARD_JUMP,
    ANIM_BOARD_TRICKFLIPDIE,
    ANIM_BOARD_LEVELLOST,
    ANIM_BOARD_LEVELWON,
    ANIM_BOARD_SPEEDDOWN,
    ANIM_BOARD_SPEEDUP,
    ANIM_BOARD_GAMEWON,
    ANIM_BOARD_DIE_ELECTROCUTED,
    ANIM_BOARD_DIE_FALL,
    ANIM_BOARD_DIE_FLAT,
    ANIM_BOARD_DIE_FLAT_AGONY,
    ANIM_BOARD_DIE_SHOT,
    ANIM_BOARD_DIE_SHORT,
    ANIM_ENEMY_ATTACK,
    ANIM_ENEMY_DEATH,
    ANIM_ENEMY_AIM_UPDOWN,
    ANIM_ENEMY_TURN_LEFT,
    ANIM_ENEMY_TURN_RIGHT,
    ANIM_ENEMY_ROTATE_TURRET,
    ANIM_ENEMY_WALK_LEFT,
    ANIM_ENEMY_WALK_RIGHT,
    ANIM_ENEMY_WALK_FORWARD,
    ANIM_ENEMY_WALK_BACKWARDS,
    ANIM_COUNT
};
// The script names of the ids, in id order.
extern const char *const kActorAnimationNames[ANIM_COUNT];

// The costume templates of the level named in the text (names separated by blanks, tabs or
// newlines), in order; names of no template are passed over.
std::vector<CActorAppearanceTemplate *> FindCostumeTemplates(const std::string &names);
// A figure's upright placement: turned about the vertical axis by the degrees (0 faces +z) and
// standing at the position.
RwMatrix UprightMatrix(const RwV3d &position, float degrees);

// What an appearance reads of the actor that owns it.
class IActorAppearanceOwner {
public:
    virtual ~IActorAppearanceOwner() = default;
    virtual const char *GetActorName() = 0;
    // The smoothed velocity the actor moves with.
    virtual RwV3d GetActorVelocity() = 0;
    virtual const RwMatrix *GetActorMatrix() = 0;
    // The controller steering the actor (the board, when one carries it), or null.
    virtual IVehicleController *GetActorController() = 0;
};

class CActorAppearance : public IObject {
public:
    enum PlayMode : int32_t {
        MODE_OnFoot = 0,
        MODE_OnBoard = 1,
        MODE_PlayOnce = 2,
        MODE_PlayHold = 3,
    };
    static constexpr float kDefaultWalkRunThreshold = 2.0f;
    static constexpr float kStandingSpeed = 0.1f;
    static constexpr float kRunCycleFactor = 0.53f;
    static constexpr float kBoardForwardSpeed = 12.0f;
    static constexpr float kStepWindowStart = 0.4f;
    static constexpr float kStepWindowEnd = 0.9f;
    static constexpr const char *kWalkSound = "Walk";
    static constexpr const char *kRunSound = "Run";

    static const char *GetScriptTypeName() { return "CActorAppearance*"; }
    // The class table: the ANIM_ constants, no methods.
    static void BindScript();

    // The actor (or the other scripted owner) whose state drives the automatic modes.
    CActorAppearance(IActorAppearanceOwner *actor, CScriptedGameObject *object);
    ~CActorAppearance() override;
    CActorAppearance(const CActorAppearance &) = delete;
    CActorAppearance &operator=(const CActorAppearance &) = delete;

    // Adds the costume the template makes, mapped by the player or the enemy table. For an enemy
    // the kind its name selects (-1 when none, and nothing is added); 0 for an actor.
    int SetupAnimations(CActorAppearanceTemplate *costume, IActorAppearanceOwner *actor, CScriptedGameObject *enemy);
    // Adds a costume already made, as SetupAnimations does once it has mapped it (taken).
    void AddCostume(CActorAppearanceTemplate *costume, IAnimatedClump *clump);
    void Update();

    void SelectClump(int32_t index);
    void SelectNextClump();
    int32_t GetCurrentClumpIndex() const { return m_currentIndex; }
    int32_t GetClumpCount() const { return static_cast<int32_t>(m_clumps.size()); }
    IAnimatedClump *GetCurrentClump() const;
    RpClump *GetCurrentTemplateClump() const;

    void PlayAnim(int32_t clip) { PlayOnce(clip, MODE_PlayOnce); }
    void PlayAnimHold(int32_t clip) { PlayOnce(clip, MODE_PlayHold); }
    void ReleaseAnim() { m_playMode = m_previousPlayMode; }
    bool IsAnimPlaying(int32_t clip) const;
    int32_t GetCurrentAnim() const { return m_currentAnim; }

    void SetPlayMode(int32_t mode) { m_playMode = mode; }
    int32_t GetPlayMode() const { return m_playMode; }
    int32_t GetPreviousPlayMode() const { return m_previousPlayMode; }
    void SetWalkRunThreshold(float speed) { m_walkRunThreshold = speed; }
    void SetAnimTime(int32_t id, float time);

    void AddDeltaAnim(int32_t id);
    void RemoveDeltaAnim(int32_t id);
    bool IsDeltaAnimPlaying(int32_t id) const;
    // Forgets every delta animation; one already playing on the costume plays on until removed.
    void ClearDeltaAnims();
    const std::vector<int32_t> &GetDeltaAnims() const { return m_deltaAnims; }

    void SetMatrix(const RwMatrix *matrix);
    void AddCurrentClumpToWorld();
    void RemoveCurrentClumpFromWorld();
    RwMatrix *GetBoneMatrix(int32_t nodeId);
    CAnimController *GetAnimController();

    // Sets field (clip name less ".anm") = clip index in the global table of that name.
    void ExportAnimNamesToScript(const char *globalName);
    // The owner becomes the script global of the name (none for an empty name), its table
    // carrying the clip names as ExportAnimNamesToScript gives them.
    void PublishWithClipNames(IObject *owner, const char *typeName, const char *globalName);
    void DestroyClumps();

    // 1 while the step cycle is inside its footstep window, as the last footstep left it.
    int32_t GetFootstepPhase() const { return m_footstepPhase; }

    // The mapping tables.
    static void MapPlayerAnimations(IAnimatedClump *clump);
    // The enemy kind the name selects (-1 when none) after mapping its row.
    static int MapEnemyAnimations(IAnimatedClump *clump, const char *name, std::vector<int32_t> *deltas);

private:
    void PlayOnce(int32_t clip, int32_t mode);
    void PlayKeepingPhase(int32_t id);
    void SimpleStep();
    void ActorStep();
    void FootstepStep(float progress, bool running);

    std::vector<IAnimatedClump *> m_clumps;
    std::vector<CActorAppearanceTemplate *> m_templates;
    int32_t m_currentIndex = 0;
    IActorAppearanceOwner *m_ownerActor;
    CScriptedGameObject *m_ownerObject;
    int32_t m_playMode = MODE_OnFoot;
    int32_t m_previousPlayMode = MODE_OnFoot;
    // The footstep sounds the audio system had when the appearance was made.
    CHeldAudioObject m_walkSound{kWalkSound};
    CHeldAudioObject m_runSound{kRunSound};
    int32_t m_footstepPhase = 0;
    uint32_t m_soundOwner;
    float m_walkRunThreshold = kDefaultWalkRunThreshold;
    int32_t m_currentAnim = 0;
    std::vector<int32_t> m_deltaAnims;
};
