// The player's antics: short animations of the character riding the board, one at a time,
// each with a priority that hook lines respect. The talk animation turns the head back towards
// the camera while a line plays; the others are the jump, the speed boost and the level's end.
// The state machine itself is CPlayer's, in antic.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/matrix.h"

class CActor;

namespace antic {

enum State : int32_t {
    STATE_None = 0,
    STATE_TalkStart = 1,  // the head turns back towards the camera
    STATE_TalkEnd = 2,    // the head turns to the front again
    STATE_Talking = 3,    // the head is held turned back while the line plays
    STATE_Jump = 4,
    STATE_LevelWon = 5,
    STATE_LevelLost = 6,
    STATE_SpeedBoost = 7,
};

// The figure's clips of the whole-body antics, found by name.
constexpr const char *kJumpClip = "Jorv_Smoking_Board_Jump";
constexpr const char *kLevelWonClip = "Jorv_Smoking_Board_LevelWon";
constexpr const char *kLevelLostClip = "Jorv_Smoking_Board_LevelLost";

// The look value is 0.5 in the neutral pose; turned back, the head keeps within these.
constexpr float kLookNeutral = 0.5f;
constexpr float kLookMin = 0.2f;
constexpr float kLookMax = 0.8f;
constexpr float kLookStepShare = 0.1f;

// One tick of the head-look blend: a tenth of the way from the start to the target, never past it.
float StepLook(float value, float start, float target);
// The look target while turned back: the angle between the figure's backward direction and the
// direction from the vehicle to the eye, kept within 0.2 .. 0.8.
float LookTarget(const RwMatrix &figure, const RwV3d &vehicle, const RwV3d &eye);

}  // namespace antic

// The animated figure the antics drive: the actor named by the script's "SetActor". Tests put
// their own in.
class IAnticFigure {
public:
    virtual ~IAnticFigure() = default;
    virtual void AddDeltaAnim(int32_t id) = 0;
    virtual void RemoveDeltaAnim(int32_t id) = 0;
    virtual bool IsDeltaAnimPlaying(int32_t id) = 0;
    virtual void ClearAllDeltaAnims() = 0;
    virtual void SetAnimTime(int32_t id, float time) = 0;
    virtual int32_t GetAnimIndexByName(const char *clip) = 0;
    virtual void PlayAnim(int32_t clip) = 0;
    virtual void PlayAnimHold(int32_t clip) = 0;
    virtual bool IsAnimPlaying(int32_t clip) = 0;
    virtual void ReleaseAnim() = 0;
    virtual const RwMatrix *GetFigureMatrix() = 0;
};

// The antics' state the player keeps.
struct PlayerAntics {
    int32_t state = antic::STATE_None;
    std::string speechName;  // the line the talk animation goes with
    int32_t animation = 0;   // the clip of the whole-body antic
    float lookValue = 0.0f;
    float lookStart = 0.0f;
    bool justStarted = false;
};
