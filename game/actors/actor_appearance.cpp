/*
 * Gives a scripted figure its costumes and picks the animation the current one plays.
 * SetupAnimations makes a clump from a template, maps its clips to shared ids by a player or enemy
 * table, and adds it to the list; SelectClump chooses which is shown. Update then runs once per
 * tick: the play mode and the owner's velocity or board choose the base animation, the listed
 * delta animations go on top, and the clump is updated last. Methods that act on the current
 * costume do nothing, or return null or false, while the index names none.
 */
#include "game/actors/actor_appearance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/entity_registry.h"
#include "game/actors/appearance_template.h"
#include "game/flow/abstract_vehicle.h"
#include "script/script.h"

// BindScript reads this by id, so the order must follow ActorAnimationId. The array has ANIM_COUNT
// entries whatever is listed, so an id added to the enum without a name here leaves a null pointer
// at the end.
const char *const kActorAnimationNames[ANIM_COUNT] = {
    "ANIM_IDLE",
    "ANIM_WALK",
    "ANIM_RUN",
    "ANIM_BOARD_LEFT_RIGHT",
    "ANIM_BOARD_IDLE",
    "ANIM_BOARD_FORWARD",
    "ANIM_BOARD_TAIL",
    "ANIM_BOARD_TURNHEADFRONT",
    "ANIM_BOARD_TURNHEADBACK",
    "ANIM_BOARD_TALKING",
    "ANIM_BOARD_LOOKUPDOWN",
    "ANIM_BOARD_JUMP",
    "ANIM_BOARD_TRICKFLIPDIE",
    "ANIM_BOARD_LEVELLOST",
    "ANIM_BOARD_LEVELWON",
    "ANIM_BOARD_SPEEDDOWN",
    "ANIM_BOARD_SPEEDUP",
    "ANIM_BOARD_GAMEWON",
    "ANIM_BOARD_DIE_ELECTROCUTED",
    "ANIM_BOARD_DIE_FALL",
    "ANIM_BOARD_DIE_FLAT",
    "ANIM_BOARD_DIE_FLAT_AGONY",
    "ANIM_BOARD_DIE_SHOT",
    "ANIM_BOARD_DIE_SHORT",
    "ANIM_ENEMY_ATTACK",
    "ANIM_ENEMY_DEATH",
    "ANIM_ENEMY_AIM_UPDOWN",
    "ANIM_ENEMY_TURN_LEFT",
    "ANIM_ENEMY_TURN_RIGHT",
    "ANIM_ENEMY_ROTATE_TURRET",
    "ANIM_ENEMY_WALK_LEFT",
    "ANIM_ENEMY_WALK_RIGHT",
    "ANIM_ENEMY_WALK_FORWARD",
    "ANIM_ENEMY_WALK_BACKWARDS",
};

namespace {

constexpr const char *kGlobalName = "CActorAppearance";
// The appearance the script global shows, if any.
CActorAppearance *g_published = nullptr;

// One mapping from a clip name to an animation id; the fields go to MapAnimation unchanged.
struct MapRow {
    const char *clip;
    int32_t id;
    int32_t endType;
    float rate;
};

// Walk, run and the board lean have rate 0: the appearance moves them itself.
const MapRow kPlayerRows[] = {
    {"NormalIdle", ANIM_IDLE, 0, 1.0f},
    {"NormalWalk", ANIM_WALK, 0, 0.0f},
    {"Run", ANIM_RUN, 0, 0.0f},
    {"Board_Slide_left_right", ANIM_BOARD_LEFT_RIGHT, 1, 0.0f},
    {"Board_Idle", ANIM_BOARD_IDLE, 0, 1.0f},
    {"Board_Forward", ANIM_BOARD_FORWARD, 0, 1.0f},
    {"Board_Turn_Front", ANIM_BOARD_TURNHEADFRONT, 1, 1.0f},
    {"Board_Turn_Back", ANIM_BOARD_TURNHEADBACK, 1, 1.0f},
    {"Board_Turn_Talk", ANIM_BOARD_TALKING, 0, 1.0f},
    {"Board_DeltaHead", ANIM_BOARD_LOOKUPDOWN, 1, 1.0f},
    {"Board_Jump", ANIM_BOARD_JUMP, 1, 1.0f},
    {"Board_Trickflipdie", ANIM_BOARD_TRICKFLIPDIE, 1, 1.0f},
    {"Board_LevelLost", ANIM_BOARD_LEVELLOST, 1, 1.0f},
    {"Board_LevelWon", ANIM_BOARD_LEVELWON, 1, 1.0f},
    {"Board_SpeedUp", ANIM_BOARD_SPEEDUP, 1, 1.0f},
    {"Board_GameWon", ANIM_BOARD_GAMEWON, 1, 1.0f},
    {"Board_Die_Electrocuted", ANIM_BOARD_DIE_ELECTROCUTED, 1, 1.0f},
    {"Board_Die_Fall", ANIM_BOARD_DIE_FALL, 1, 1.0f},
    {"Board_Die_Flat", ANIM_BOARD_DIE_FLAT, 1, 1.0f},
    {"Board_Die_Flat_Agony", ANIM_BOARD_DIE_FLAT_AGONY, 1, 1.0f},
    {"Board_Die_Shot", ANIM_BOARD_DIE_SHOT, 1, 1.0f},
    {"Board_Die_Short", ANIM_BOARD_DIE_SHORT, 1, 1.0f},
};

// The player clips played on top of others, each relative to its pose at that time.
const struct {
    const char *clip;
    int32_t id;
    // The reference time. The board lean uses 0.5 because ActorStep sets 0.5 for a level board, so
    // a level board adds no lean.
    float time;
} kPlayerDeltas[] = {
    {"Board_Slide_left_right", ANIM_BOARD_LEFT_RIGHT, 0.5f}, {"Board_Turn_Front", ANIM_BOARD_TURNHEADFRONT, 1.0f},
    {"Board_Turn_Back", ANIM_BOARD_TURNHEADBACK, 0.0f},      {"Board_Turn_Talk", ANIM_BOARD_TALKING, 0.0f},
    {"Board_DeltaHead", ANIM_BOARD_LOOKUPDOWN, 0.5f},        {"Board_SpeedUp", ANIM_BOARD_SPEEDUP, 0.0f},
};

// The clips of one enemy type. Each row must map id 0, since MapEnemyAnimations starts that id as
// the base animation.
struct EnemyRow {
    // Looked for anywhere in the instance name, with case respected.
    const char *name;
    int kind;
    std::vector<MapRow> rows;
    // Pairs of animation id and reference time.
    std::vector<std::pair<int32_t, float>> makeDelta;
    std::vector<int32_t> deltas;  // started once the costume is added
};

// The first row whose name occurs in the instance name wins, so order matters: "TrainCone" would
// take the Cone row, which stands before Train. The table is built on the first call.
const std::vector<EnemyRow> &EnemyRows()
{
    static const std::vector<EnemyRow> rows = {
        {"SpaceTurret",
         0,
         {{"Idle", 0, 0, 1.0f},
          {"Aim_UpDown", 26, 1, 1.0f},
          {"RotateTurret", 29, 1, 1.0f},
          {"TurnLeft", 27, 1, 1.0f},
          {"TurnRight", 28, 1, 1.0f}},
         {{26, 0.5f}, {29, 0.0f}},
         {26, 29}},
        {"Scorpid", 1, {{"Walk_Left", 0, 0, 1.0f}, {"Walk_Forward", 32, 0, 1.0f}}, {{32, 0.35f}}, {32}},
        {"WokRazor", 2, {{"razor", 0, 0, 1.0f}}, {}, {}},
        {"WokReaver", 2, {{"reaver", 0, 0, 1.0f}}, {}, {}},
        {"PhysCrate", 3, {{"PhysCrate", 0, 0, 1.0f}}, {}, {}},
        {"SmallBarrier", 3, {{"SmallBarrier", 0, 0, 1.0f}}, {}, {}},
        {"Cone", 3, {{"Cone", 0, 0, 1.0f}}, {}, {}},
        {"WaterBarrel", 3, {{"WaterBarrel", 0, 0, 1.0f}}, {}, {}},
        {"Train", 3, {{"Train", 0, 0, 1.0f}}, {}, {}},
    };
    return rows;
}

// The fill callback for the script global; it adds no fields.
void PublishFill(scr_State *, IObject *) {}

}  // namespace

// Scripts see the ids as plain numbers, for example ANIM_WALK as 1.
void CActorAppearance::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->CreateClassTable(GetScriptTypeName());
    for (int32_t id = 0; id < ANIM_COUNT; ++id)
        binder->AddConstant(GetScriptTypeName(), static_cast<float>(id), kActorAnimationNames[id]);
}

// Only one appearance at a time holds the script global: the first made while none is published.
// Later ones leave it alone.
CActorAppearance::CActorAppearance(IActorAppearanceOwner *actor, CScriptedGameObject *object)
    : m_ownerActor(actor),
      m_ownerObject(object),
      m_soundOwner(NewAudioOwnerId())
{
    if (!g_published) {
        g_published = this;
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), kGlobalName, PublishFill);
    }
}

// When the published appearance goes, no surviving one takes its place; the global returns with
// the next appearance constructed.
CActorAppearance::~CActorAppearance()
{
    DestroyClumps();
    if (g_published == this) {
        CScriptBinder::GetInstance()->RemoveGlobal(kGlobalName);
        g_published = nullptr;
    }
}

// Clips are mapped before the deltas are made because MakeDeltaAnimation takes the mapped id.
// Costumes may lack some clips, hence the HasClip tests.
void CActorAppearance::MapPlayerAnimations(IAnimatedClump *clump)
{
    for (const MapRow &row : kPlayerRows)
        clump->MapAnimation(row.clip, row.id, row.endType, row.rate);
    for (const auto &delta : kPlayerDeltas)
        if (clump->HasClip(delta.clip))
            clump->MakeDeltaAnimation(delta.id, delta.time);
    if (clump->HasClip("NormalWalk"))
        clump->PlayAnimation(ANIM_WALK, 0.0f);
}

// Order and repeats are kept, so a name given twice yields its template twice.
std::vector<CActorAppearanceTemplate *> FindCostumeTemplates(const std::string &names)
{
    std::vector<CActorAppearanceTemplate *> templates;
    size_t start = 0;
    while (start < names.size()) {
        const size_t from = names.find_first_not_of(" \t\r\n", start);
        if (from == std::string::npos)
            break;
        size_t to = names.find_first_of(" \t\r\n", from);
        if (to == std::string::npos)
            to = names.size();
        const std::string name = names.substr(from, to - from);
        // The separators stay in front of the next search, which skips them; trailing blanks end
        // the loop through npos.
        start = to;
        // The cast also drops an entity that has the name but is no costume template.
        if (auto *const costume = dynamic_cast<CActorAppearanceTemplate *>(EntityRegistry::FindByName(name.c_str())))
            templates.push_back(costume);
    }
    return templates;
}

// At 90 degrees right becomes (0, 0, -1) and at becomes (1, 0, 0), so the figure faces +x.
RwMatrix UprightMatrix(const RwV3d &position, float degrees)
{
    const float a = degrees * (3.14159265358979f / 180.0f);
    RwMatrix m;
    std::memset(&m, 0, sizeof m);
    m.right = {std::cos(a), 0.0f, -std::sin(a)};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {std::sin(a), 0.0f, std::cos(a)};
    m.pos = position;
    // True because the three axes are unit length and perpendicular; scaling them here would make
    // the flag wrong.
    m.flags = rwMATRIXTYPEORTHONORMAL;
    return m;
}

// A null name counts as empty and matches no row. The deltas are written only on a match, so the
// caller's list is untouched when -1 comes back.
int CActorAppearance::MapEnemyAnimations(IAnimatedClump *clump, const char *name, std::vector<int32_t> *deltas)
{
    const std::string text = name ? name : "";
    for (const EnemyRow &enemy : EnemyRows()) {
        if (text.find(enemy.name) == std::string::npos)
            continue;
        for (const MapRow &row : enemy.rows)
            clump->MapAnimation(row.clip, row.id, row.endType, row.rate);
        // The enemy's template must carry these clips; a missing one is skipped here.
        for (const auto &[id, time] : enemy.makeDelta)
            if (clump->HasAnimation(id))
                clump->MakeDeltaAnimation(id, time);
        clump->PlayAnimation(0, 0.0f);
        if (deltas)
            *deltas = enemy.deltas;
        return enemy.kind;
    }
    return -1;
}

// If both owners are given the actor wins. An actor's costume is added and 0 returned even when
// its name gets no mapping; an enemy's costume is added only when a row matches.
int CActorAppearance::SetupAnimations(CActorAppearanceTemplate *costume, IActorAppearanceOwner *actor,
                                      CScriptedGameObject *enemy)
{
    if (!costume)
        return -1;
    CAnimatedClump *const instance = costume->CreateInstance();
    if (!instance)
        return -1;
    if (actor) {
        // The player table maps every actor whose name sorts at or after "PlayerActor", so a
        // figure with the player's clips walks and rides under another name; a clip name the
        // costume lacks maps nothing.
        const char *const name = actor->GetActorName();
        // Twelve characters take in the terminator of "PlayerActor", so the whole name is
        // compared. "PlayerActor2" and "Rider" sort after it and are mapped; "Guard" sorts before
        // it and is not.
        if (name && std::strncmp(name, "PlayerActor", 12) >= 0)
            MapPlayerAnimations(instance);
        AddCostume(costume, instance);
        return 0;
    }
    std::vector<int32_t> deltas;
    const int kind = enemy ? MapEnemyAnimations(instance, enemy->GetInstanceName(), &deltas) : -1;
    // The instance is not in the list yet, so nothing else would delete it.
    if (kind < 0) {
        delete instance;
        return -1;
    }
    AddCostume(costume, instance);
    // AddDeltaAnim needs a current costume, so this must follow AddCostume. The index starts at 0,
    // which makes the first costume added current at once.
    for (const int32_t id : deltas)
        AddDeltaAnim(id);
    return kind;
}

// Both lists grow together, so one index names a costume's template and its clump. The clump is
// owned from here on and deleted by DestroyClumps; the template is only borrowed.
void CActorAppearance::AddCostume(CActorAppearanceTemplate *costume, IAnimatedClump *clump)
{
    if (!clump)
        return;
    m_templates.push_back(costume);
    m_clumps.push_back(clump);
}

IAnimatedClump *CActorAppearance::GetCurrentClump() const
{
    return m_currentIndex >= 0 && static_cast<size_t>(m_currentIndex) < m_clumps.size()
               ? m_clumps[static_cast<size_t>(m_currentIndex)]
               : nullptr;
}

RpClump *CActorAppearance::GetCurrentTemplateClump() const
{
    const bool shown = m_currentIndex >= 0 && static_cast<size_t>(m_currentIndex) < m_templates.size();
    CActorAppearanceTemplate *const costume = shown ? m_templates[static_cast<size_t>(m_currentIndex)] : nullptr;
    return costume ? costume->GetSharedClump() : nullptr;
}

// The clip is the controller's clip index, as ExportAnimNamesToScript publishes it, not an ANIM_
// id. The mode changes even when the index is out of range or no costume is shown.
void CActorAppearance::PlayOnce(int32_t clip, int32_t mode)
{
    if (IAnimatedClump *const clump = GetCurrentClump()) {
        CAnimController *const controller = clump->GetAnimController();
        if (clip >= 0 && clip < controller->GetNumClips()) {
            controller->PlayClip(clip, 0.0f);
            controller->SetClipRate(clip, 1.0f);
            // Holding the last frame keeps the progress at the end, where SimpleStep looks for
            // exactly 1.
            controller->SetClipEndType(clip, CAnimController::END_HoldLast);
        }
    }
    m_currentAnim = clip;
    m_previousPlayMode = m_playMode;
    m_playMode = mode;
}

bool CActorAppearance::IsAnimPlaying(int32_t clip) const
{
    IAnimatedClump *const clump = GetCurrentClump();
    return clump && clump->GetAnimController()->IsCurrentClip(clip);
}

// The progress is read before the switch, so going from walk to run at 0.6 of the cycle continues
// at 0.6 instead of restarting the stride.
void CActorAppearance::PlayKeepingPhase(int32_t id)
{
    if (IAnimatedClump *const clump = GetCurrentClump())
        clump->PlayAnimation(id, clump->GetCurrentAnimProgress());
}

// A scripted object takes precedence over an actor as the owner that drives the step.
void CActorAppearance::Update()
{
    if (m_ownerObject)
        SimpleStep();
    else if (m_ownerActor)
        ActorStep();
    if (IAnimatedClump *const clump = GetCurrentClump()) {
        // Repeating this every tick also starts the listed deltas on a costume chosen since the
        // last one.
        for (const int32_t id : m_deltaAnims) {
            clump->StartDeltaAnim(id);
            clump->SetAnimTime(id, clump->GetAnimProgress(id));
        }
        clump->Update();
    }
}

// Handles standing and the end of a clip played once, which ActorStep shares. MODE_PlayHold has no
// branch, so a held clip stays until ReleaseAnim or another mode change.
void CActorAppearance::SimpleStep()
{
    IAnimatedClump *const clump = GetCurrentClump();
    if (m_playMode == MODE_OnFoot) {
        PlayKeepingPhase(ANIM_IDLE);
    } else if (m_playMode == MODE_PlayOnce && clump &&
               clump->GetAnimController()->GetClipProgress(m_currentAnim) == 1.0f) {
        m_playMode = m_previousPlayMode;
    }
}

// Vertical motion counts towards the speed on foot and on the board alike.
void CActorAppearance::ActorStep()
{
    IAnimatedClump *const clump = GetCurrentClump();
    if (m_playMode == MODE_OnFoot) {
        const RwV3d v = m_ownerActor->GetActorVelocity();
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (speed <= kStandingSpeed) {
            PlayKeepingPhase(ANIM_IDLE);
            return;
        }
        if (!clump)
            return;
        float factor = 1.0f;
        bool running = false;
        // Walk or run is chosen only for a costume that has a run animation; otherwise the one
        // already playing is advanced.
        if (clump->HasAnimation(ANIM_RUN)) {
            if (speed < m_walkRunThreshold) {
                PlayKeepingPhase(ANIM_WALK);
            } else {
                PlayKeepingPhase(ANIM_RUN);
                factor = kRunCycleFactor;
                running = true;
            }
        }
        // Walk and run are mapped at rate 0, so this alone moves their cycle and ties the stride
        // to the speed. Walking at 1.5 advances it by 0.03; running at 4 by 0.53 * 4 * 0.02 =
        // 0.0424.
        clump->AdvanceCurrentAnim(factor * speed * 0.02f);
        FootstepStep(clump->GetCurrentAnimProgress(), running);
    } else if (m_playMode == MODE_OnBoard) {
        // A missing controller, or one that is no CAbstractVehicle, gives null and leaves the
        // animation as it is.
        auto *const board = dynamic_cast<CAbstractVehicle *>(m_ownerActor->GetActorController());
        if (!board || !clump)
            return;
        RwV3d v;
        board->GetLinearVelocity(&v);
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // While either head animation is on, the body stays in the board idle and the lean is not
        // updated.
        const bool talking = clump->IsDeltaAnim(ANIM_BOARD_TALKING) || clump->IsDeltaAnim(ANIM_BOARD_LOOKUPDOWN);
        PlayKeepingPhase(talking || speed < kBoardForwardSpeed ? ANIM_BOARD_IDLE : ANIM_BOARD_FORWARD);
        if (!talking) {
            const RwMatrix *const m = m_ownerActor->GetActorMatrix();
            // Rounding can push the component slightly past 1, where acos would give NaN.
            const float y = m ? std::clamp(m->right.y, -1.0f, 1.0f) : 0.0f;
            const float angle = std::acos(y) - 1.5707964f;
            clump->StartDeltaAnim(ANIM_BOARD_LEFT_RIGHT);
            // Level gives y = 0, angle 0 and time 0.5. With y = 0.2 the angle is about -0.201 and
            // the time about 0.097. The lean reaches its limit at 0.25 radians, about 14 degrees,
            // either way.
            clump->SetAnimTime(ANIM_BOARD_LEFT_RIGHT, std::clamp(2.0f * angle + 0.5f, 0.0f, 1.0f));
        }
    } else if (m_playMode == MODE_PlayOnce) {
        SimpleStep();
    }
}

void CActorAppearance::FootstepStep(float t, bool running)
{
    // Without its sound the cycle makes no footsteps, and its phase stays.
    const CHeldAudioObject &held = running ? m_runSound : m_walkSound;
    if (!held.WasFound())
        return;
    const bool inWindow = t >= kStepWindowStart && t < kStepWindowEnd;
    // Returns while the stored phase agrees with the window, so a sound plays on each crossing,
    // both in and out. A full cycle gives two footsteps, one as it passes 0.4 and one as it passes
    // 0.9.
    if ((m_footstepPhase == 0) == !inWindow)
        return;
    // Stored before the sound is fetched, so a step missed while the sound is gone is not played
    // late.
    m_footstepPhase = inWindow ? 1 : 0;
    // The sound plays only while the audio system still holds it: a level's stream (or the
    // design workspace) may delete it while the actor lives, or make another in its place.
    CAudioObject *const sound = held.Get();
    if (!sound)
        return;
    const RwMatrix *const m = m_ownerActor ? m_ownerActor->GetActorMatrix() : nullptr;
    sound->Play(m_soundOwner, m ? &m->pos : nullptr);
}

// The new costume takes over the animation id and its progress, both read before the index
// changes. It is put into the world even if the old one had been taken out. The matrix is not
// passed on, as SetMatrix reaches only the current costume.
void CActorAppearance::SelectClump(int32_t index)
{
    float t = 0.0f;
    int32_t a = 0;
    if (IAnimatedClump *const old = GetCurrentClump()) {
        t = old->GetCurrentAnimProgress();
        a = old->GetCurrentAnimation();
        old->RemoveFromWorld();
    }
    // An index past the costumes shows none until a valid one is chosen.
    m_currentIndex = index;
    if (IAnimatedClump *const shown = GetCurrentClump()) {
        shown->PlayAnimation(a, 0.0f);
        shown->SetCurrentAnimTime(t);
        shown->AddToWorld();
    }
}

// Past the last costume it wraps to the first: of three, index 2 goes to 0. With no costumes the
// index becomes 0.
void CActorAppearance::SelectNextClump()
{
    const int32_t next = m_currentIndex + 1;
    SelectClump(next >= GetClumpCount() ? 0 : next);
}

void CActorAppearance::SetAnimTime(int32_t id, float time)
{
    if (IAnimatedClump *const clump = GetCurrentClump())
        clump->SetAnimTime(id, time);
}

// Only lists the id and rewinds it; the next Update starts it. Without a costume the request is
// dropped. Repeats are not filtered, but RemoveDeltaAnim erases every copy.
void CActorAppearance::AddDeltaAnim(int32_t id)
{
    IAnimatedClump *const clump = GetCurrentClump();
    if (!clump)
        return;
    m_deltaAnims.push_back(id);
    clump->SetAnimTime(id, 0.0f);
}

// Without a current costume the id stays listed.
void CActorAppearance::RemoveDeltaAnim(int32_t id)
{
    IAnimatedClump *const clump = GetCurrentClump();
    if (!clump)
        return;
    clump->SetAnimTime(id, 0.0f);
    m_deltaAnims.erase(std::remove(m_deltaAnims.begin(), m_deltaAnims.end(), id), m_deltaAnims.end());
    clump->StopDeltaAnim(id);
}

void CActorAppearance::ClearDeltaAnims()
{
    // Only the list: a clip already playing on the costume goes on until RemoveDeltaAnim stops it.
    m_deltaAnims.clear();
}

bool CActorAppearance::IsDeltaAnimPlaying(int32_t id) const
{
    IAnimatedClump *const clump = GetCurrentClump();
    return clump && clump->IsDeltaAnim(id);
}

void CActorAppearance::SetMatrix(const RwMatrix *matrix)
{
    if (IAnimatedClump *const clump = GetCurrentClump())
        clump->SetMatrix(matrix);
}

void CActorAppearance::AddCurrentClumpToWorld()
{
    if (IAnimatedClump *const clump = GetCurrentClump())
        clump->AddToWorld();
}

void CActorAppearance::RemoveCurrentClumpFromWorld()
{
    if (IAnimatedClump *const clump = GetCurrentClump())
        clump->RemoveFromWorld();
}

// The matrix belongs to the current costume, so fetch it again after SelectClump.
RwMatrix *CActorAppearance::GetBoneMatrix(int32_t nodeId)
{
    IAnimatedClump *const clump = GetCurrentClump();
    return clump ? clump->GetBoneMatrix(nodeId) : nullptr;
}

CAnimController *CActorAppearance::GetAnimController()
{
    IAnimatedClump *const clump = GetCurrentClump();
    return clump ? clump->GetAnimController() : nullptr;
}

// All costumes write into the same table, so when two share a clip name the later costume's index
// stands.
void CActorAppearance::ExportAnimNamesToScript(const char *globalName)
{
    scr_State *const L = CScriptBinder::GetInstance()->GetState();
    if (!L || !globalName)
        return;
    ScriptPushGlobal(L, globalName);
    if (scr_istable(L, -1)) {
        for (IAnimatedClump *clump : m_clumps) {
            const CAnimController *const controller = clump->GetAnimController();
            if (!controller->HasHierarchy())
                continue;
            std::string name;
            for (int32_t clip = 0; clip < controller->GetNumClips(); ++clip) {
                if (!controller->GetClipName(clip, name))
                    continue;
                scr_pushstring(L, name.c_str());
                scr_pushnumber(L, clip);
                // The key and value lie above the table, which puts it at -3; storing them removes
                // both, ready for the next clip.
                scr_settable(L, -3);
            }
        }
    }
    // The pushed global is popped even when it was no table, which keeps the script stack
    // balanced.
    scr_pop(L, 1);
}

void CActorAppearance::PublishWithClipNames(IObject *owner, const char *typeName, const char *globalName)
{
    if (!globalName || !*globalName)
        return;
    // Must come first, because the export writes into the global's table.
    CScriptBinder::GetInstance()->SetGlobal(owner, typeName, globalName);
    ExportAnimNamesToScript(globalName);
}

// The current index and the delta list are kept, so a costume later added at that index is current
// at once and gets the same deltas on the next Update.
void CActorAppearance::DestroyClumps()
{
    for (IAnimatedClump *clump : m_clumps)
        delete clump;
    m_clumps.clear();
    m_templates.clear();
}
