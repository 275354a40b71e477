/*
 * Runs an enemy from its level attributes through activation, death and respawn. Construction
 * reads the costume, shape and navigator commands first, then builds the appearance, then the
 * physics body, each step using the one before. While a body exists it owns the transform, and
 * m_matrix is the copy that sounds, effects, the map dot and the aiming sums read. Death goes
 * through Explode, reached from OnKilled with score and respawn or from the boss tick without
 * them. Resume and Suspend put the body, clump and effects into the world and take them out; two
 * flags keep the tick delegates from being hooked twice.
 */
#include "game/robots/enemy.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "game/actors/actor_appearance.h"
#include "game/actors/appearance_template.h"
#include "game/enemies/navigator.h"
#include "game/robots/enemy_physics.h"
#include "game/flow/gameplay_flow.h"
#include "game/objects/game_classes.h"
#include "game/player/boost_board.h"
#include "game/player/player.h"
#include "render/camera.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
constexpr const char *kTickName = "CEnemy";
// The first number of milliseconds past the 32-bit range (2^32).
constexpr float kPastLongestMs = 4294967296.0f;

bool Finite(float v) { return std::isfinite(v); }

// Taking the pointer by reference lets it be cleared here, so releasing the same member a second
// time does nothing.
void ReleaseEffect(IParticleEmitter *&effect)
{
    if (effect)
        effect->Release();
    effect = nullptr;
}

}  // namespace

// The sign is dropped and the fraction of a millisecond cut off: 2.5 and -2.5 both give 2500. NaN
// or a product that overflows to infinity gives 0, while a finite 5000000 seconds, 5e9 ms, gives
// UINT32_MAX.
uint32_t CEnemy::DelayMsOf(float seconds)
{
    const float ms = std::fabs(seconds * 1000.0f);
    if (!Finite(ms))
        return 0;
    // Beyond the 32-bit range a conversion would be undefined: the longest time stands for it.
    return ms >= kPastLongestMs ? UINT32_MAX : uint32_t(ms);
}

// Any value other than 1 or 2 makes a sphere, which is also what the default of 0 from
// ReadConstructionCommands leads to.
uint32_t CEnemy::ShapeKindOf(int32_t collisionShape)
{
    switch (collisionShape) {
    case 1:
        return CEnemyPhysics::kCapsule;
    case 2:
        return CEnemyPhysics::kHull;
    default:
        return CEnemyPhysics::kSphere;
    }
}

CEnemy::CEnemy(const AttributePacket &packet)
    : CScriptedGameObject(packet), CDamageableObject(packet), m_mapDot(packet),
      m_soundOwner(NewAudioOwnerId())
{
    RwMatrixSetIdentity(&m_matrix);
    RwMatrixSetIdentity(&m_targetMatrix);
    ReadConstructionCommands(packet);
    // The lookup can come up empty when the navigator is created later in the level. The name is
    // kept so that Resume can try again.
    if (!m_navigatorName.empty())
        m_navigator = CEntityLink::Find<CNavigator>(m_navigatorName);
    // The costumes must be built before the body, because a hull shape is made from the current
    // costume's clump.
    BuildCostumes();
    BuildBody(packet);
    m_costumeEffect = CParticleSystem::CreateEffect("e:CostumeChange");
    m_board = CEntityLink::Find<CBoostBoard>(kBoardName);
    m_spawnEffect = CParticleSystem::CreateEffect("s:Spawn");
}

// The tick delegates go first, since they hold a pointer to this object. Deactivation has to come
// before the appearance, the body and the effects are released, because Suspend still uses all of
// them.
CEnemy::~CEnemy()
{
    HookRespawnTick(false);
    HookBossTick(false);
    m_engineChannel.Stop();
    if (*GetInstanceName())
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    // Deactivating here runs this class's Suspend, which the base's destructor could not.
    if (IsActive())
        Deactivate();
    ReleaseEffect(m_costumeEffect);
    m_appearance.Destroy();
    m_physics.reset();
    ReleaseEffect(m_deathEffect);
    ReleaseAttachedEffects();
    ReleaseEffect(m_spawnEffect);
}

// Only what the costumes and the body need to be built is read here; the other commands wait for
// HandleAttributes. A collision shape outside 0 to 2 counts as 0.
void CEnemy::ReadConstructionCommands(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        int32_t i = 0;
        switch (command.GetCommandId()) {
        case kCmdCostumes:
            command.ReadText(m_templateNames);
            break;
        case kCmdCollisionShape:
            if (command.ReadInt32(i))
                m_collisionShape = i >= 0 && i <= 2 ? i : 0;
            break;
        case kCmdNavigator:
            command.ReadText(m_navigatorName);
            break;
        default:
            break;
        }
    }
}

void CEnemy::BuildCostumes()
{
    m_appearance.Make(nullptr, this);
    // The appearance has to start without clumps, because the loop below recognises the first
    // costume by a clump count of 0.
    m_appearance->DestroyClumps();
    for (CActorAppearanceTemplate *const costume : FindCostumeTemplates(m_templateNames)) {
        // This is taken before the setup, which may add a clump. If a template adds none, the
        // count stays 0 and the next template is treated as the first.
        const bool first = m_appearance->GetClumpCount() == 0;
        const int kind = m_appearance->SetupAnimations(costume, nullptr, this);
        // The first costume's name decides the kind.
        if (first && kind >= 0 && m_appearance->GetClumpCount() > 0)
            SetEnemyKind(kind);
    }
    m_templateNames.clear();
}

// The body is initialised before it sees the packet, and m_matrix is copied last so that it holds
// the placement the attributes gave the body.
void CEnemy::BuildBody(const AttributePacket &packet)
{
    m_physics = std::make_unique<CEnemyPhysics>(this);
    const uint32_t kind = ShapeKindOf(m_collisionShape);
    RpClump *const hull = kind == CEnemyPhysics::kHull ? m_appearance->GetCurrentTemplateClump() : nullptr;
    m_physics->Init(this, kLayer, kind, hull);
    m_physics->HandleAttributes(packet);
    m_matrix = m_physics->GetMatrix();
}

// The body handles the packet before the map dot is placed, so the dot gets the new position and
// not the previous one. The enemy's own commands then run in packet order, which matters where one
// depends on another. Values that cannot be read or are not finite leave the member as it was.
void CEnemy::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    CDamageableObject::HandleAttributes(packet);
    m_mapDot.HandleAttributes(packet);
    if (m_physics) {
        m_physics->HandleAttributes(packet);
        m_matrix = m_physics->GetMatrix();
    }
    m_mapDot.SetPosition(m_matrix.pos);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        int32_t i = 0;
        float f = 0.0f;
        const char *text = nullptr;
        switch (command.GetCommandId()) {
        case kCmdDebugDraw:
            command.ReadFlag(m_debugDraw);
            break;
        // The offset is taken only as a whole: if one of the three numbers is absent or not
        // finite, the earlier offset stays.
        case kCmdVisualOffset: {
            float x, y, z;
            if (m_physics && command.ReadFloat(x, 0) && command.ReadFloat(y, 1) && command.ReadFloat(z, 2) &&
                Finite(x) && Finite(y) && Finite(z))
                m_physics->SetVisualOffset({x, y, z});
            break;
        }
        case kCmdAlternativeLayer:
            if (command.ReadInt32(i) && m_physics)
                m_physics->SetCollisionLayer(i != 0 ? kAlternativeLayer : kLayer);
            break;
        case kCmdActivationDistance:
            // Stored squared so that IsSuspended can compare it with a squared distance without a
            // root: 20 becomes 400.
            if (command.ReadFiniteFloat(f))
                m_activationDistanceSquared = f * f;
            break;
        case kCmdEffectName:
            command.ReadText(m_effectName);
            break;
        // The nodes are given the effect named at this moment, so kCmdEffectName has to be handled
        // before this command. A name that arrives later does not change effects already made.
        case kCmdEffectNodes:
            if (command.ReadString(text) && text)
                SetAttachedEffects(text);
            break;
        case kCmdEngineSound:
            if (command.ReadString(text) && text)
                if (DUVAudio *const audio = DUVAudio::GetExisting())
                    m_engineSound = audio->FindSoundIndex(text);
            break;
        case kCmdRespawns:
            command.ReadFlag(m_respawns);
            break;
        case kCmdRespawnDelay:
            if (command.ReadFiniteFloat(f))
                m_respawnDelay = DelayMsOf(f);
            break;
        case kCmdKillPoints:
            command.ReadInt32(m_killPoints);
            break;
        case kCmdCollisionMode:
            if (command.ReadInt32(i)) {
                m_collisionMode = i;
                // A new mode starts with its timer cleared, so time counted under the earlier mode
                // is not carried over. The player kill mode below does the same.
                m_smashTime = 0;
            }
            break;
        case kCmdSmashDelay:
            command.ReadFiniteFloat(m_smashDelay);
            break;
        case kCmdDeathEffect:
            if (command.ReadString(text) && text)
                SetDeathEffect(text);
            break;
        case kCmdFlingAngle:
            if (command.ReadFiniteFloat(f))
                m_flingAngle = f * kDegreesToRadians;
            break;
        case kCmdFlingSpeed:
            command.ReadFiniteFloat(m_flingSpeed);
            break;
        case kCmdPlayerKillMode:
            if (command.ReadInt32(i)) {
                m_playerKillMode = i;
                m_playerKillTime = 0;
            }
            break;
        case kCmdPlayerKillDelay:
            command.ReadFiniteFloat(m_playerKillDelay);
            break;
        case kCmdAttackSlot:
            // Only the board's three attacker matrices can be slots.
            if (command.ReadInt32(i) && i >= 0 && i <= 3) {
                m_attackSlot = i;
                UpdateAttackSlot();
            }
            break;
        default:
            break;
        }
    }
}

// Replaces the attached effects with one per node number in a comma-separated list. The old
// effects are released even when no effect name is set and nothing new is made. A blank list gives
// a single effect under key 0.
void CEnemy::SetAttachedEffects(const char *nodes)
{
    ReleaseAttachedEffects();
    std::string text = nodes;
    const size_t from = text.find_first_not_of(" \t");
    const size_t to = text.find_last_not_of(" \t");
    text = from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
    if (m_effectName.empty())
        return;
    if (text.empty()) {
        if (IParticleEmitter *const effect = CParticleSystem::CreateEffect(m_effectName.c_str()))
            m_attachedEffects[0] = effect;
        return;
    }
    size_t start = 0;
    // The comparison includes the end of the text, so a trailing comma yields one more, empty
    // piece. "3,5" gives the keys 3 and 5, while "3," gives 3 and 0.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        // Each piece is read as a decimal integer (a piece without digits reads 0) and keyed by its
        // low 16 bits; a number past the integer range, whose conversion would be undefined, reads
        // as the range's end. A node the costume lacks places its effect nowhere.
        const long long id = std::clamp(std::strtoll(piece.c_str(), nullptr, 10), (long long)INT32_MIN,
                                        (long long)INT32_MAX);
        // Going through the unsigned type makes the cut to 16 bits well defined for negative
        // numbers: -1 becomes key 65535, and 65537 becomes key 1.
        const uint16_t key = uint16_t(uint32_t(int32_t(id)));
        if (IParticleEmitter *const effect = CParticleSystem::CreateEffect(m_effectName.c_str())) {
            // A repeated node takes the later piece's effect.
            if (IParticleEmitter *const earlier = m_attachedEffects[key])
                earlier->Release();
            m_attachedEffects[key] = effect;
        }
    }
}

// The map is emptied along with the references, so no released pointer is left for Resume or
// Suspend to use.
void CEnemy::ReleaseAttachedEffects()
{
    for (auto &[key, effect] : m_attachedEffects)
        if (effect)
            effect->Release();
    m_attachedEffects.clear();
}

// The effects are kept, only halted and cleared of particles, so that Resume can start them again.
// Use ReleaseAttachedEffects to give them up.
void CEnemy::StopAttachedEffects()
{
    for (auto &[key, effect] : m_attachedEffects) {
        if (!effect)
            continue;
        effect->KillParticles();
        effect->Stop();
    }
}

void CEnemy::SetDeathEffect(const char *name)
{
    ReleaseEffect(m_deathEffect);
    m_deathEffect = CParticleSystem::CreateEffect(name);
    if (m_deathEffect)
        m_deathEffect->SetPosition(&m_matrix.pos, true);
}

void CEnemy::PlaySound(const CHeldAudioObject &sound)
{
    if (CAudioObject *const object = sound.Get())
        object->Play(m_soundOwner, &m_matrix.pos);
}

void CEnemy::OnFirstStreamProcessed()
{
    CScriptedGameObject::OnFirstStreamProcessed();
    ExportAnimNamesToScript();
    m_mapDot.Reannounce();
}

void CEnemy::RegisterScriptInstance() { PublishToScript(GetScriptTypeName()); }

CNavigator *CEnemy::GetNavigator() const { return m_navigator.Get<CNavigator>(); }
CBoostBoard *CEnemy::GetBoard() const { return m_board.Get<CBoostBoard>(); }
IRobotsClearedSource *CEnemy::GetBoss() const { return m_boss.Get<IRobotsClearedSource>(); }

bool CEnemy::BoardPosition(RwV3d &out) const
{
    CBoostBoard *const board = GetBoard();
    if (!board)
        return false;
    out = board->GetMatrix()->pos;
    return true;
}

// Without a board the distance is infinite, so a test for being within some range fails and
// callers need no separate check.
float CEnemy::SquaredDistanceToBoard() const
{
    RwV3d b;
    if (!BoardPosition(b))
        return INFINITY;
    const RwV3d d{b.x - m_matrix.pos.x, b.y - m_matrix.pos.y, b.z - m_matrix.pos.z};
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The dead check stops a second hit from scoring twice, and the scoring has to stay ahead of
// Explode, which sets m_dead. Props still play the hookline and explode, but add neither a robot
// nor points.
void CEnemy::OnKilled()
{
    if (m_dead)
        return;
    if (CPlayer *const player = CPlayer::GetInstance())
        player->PlayHooklineFromEvent(kKillingEnemyHookline, false);
    if (m_kind != KIND_PROP)
        if (CGameplayFlow *const goal = CGameplayFlow::GetExisting()) {
            goal->AddRobotCount(1);
            goal->AddPointCount(m_killPoints);
        }
    Explode(false);
    if (m_respawns) {
        m_respawnStart = GetGameClockMs();
        HookRespawnTick(true);
    }
}

// Puts the enemy into its dead state without scoring or scheduling a respawn; OnKilled adds those.
// A silent call leaves out only the explosion sound, and the death effect still runs. A call on a
// dead enemy changes nothing, so the time of death stays that of the first.
void CEnemy::Explode(bool silent)
{
    if (m_dead)
        return;
    m_engineChannel.Stop();
    if (!silent)
        PlaySound(m_explodeSound);
    m_mapDot.SetEnabled(false);
    if (m_deathEffect) {
        m_deathEffect->SetPosition(&m_matrix.pos, true);
        m_deathEffect->Start();
    }
    m_deathTime = GetGameClockMs();
    m_dead = true;
    m_smashTime = 0;
    StopAttachedEffects();
}

// The flag mirrors whether the delegate is registered, so repeated calls with the same value are
// harmless and the destructor can unhook without asking first. HookBossTick works the same way.
void CEnemy::HookRespawnTick(bool on)
{
    if (on == m_respawnPending)
        return;
    if (on)
        RunningTickEvent.AddDelegate(this, &CEnemy::RespawnTick, 0, kTickName);
    else
        RunningTickEvent.RemoveDelegate(this, &CEnemy::RespawnTick);
    m_respawnPending = on;
}

void CEnemy::HookBossTick(bool on)
{
    if (on == m_bossTickHooked)
        return;
    if (on)
        RunningTickEvent.AddDelegate(this, &CEnemy::RobotsClearedTick, 0, kTickName);
    else
        RunningTickEvent.RemoveDelegate(this, &CEnemy::RobotsClearedTick);
    m_bossTickHooked = on;
}

// Runs on each running tick between a death and the return. With a delay of 5000 ms the effect
// starts once more than 4000 ms have passed, and the enemy is back once more than 5000 have. A
// delay of 1000 or less starts the effect at the first tick past 0 ms.
void CEnemy::RespawnTick()
{
    const uint32_t e = GetGameClockMs() - m_respawnStart;
    // The effect runs for the last second before the enemy shows again.
    const uint32_t lead = m_respawnDelay > 1000u ? m_respawnDelay - 1000u : 0u;
    // The running check keeps the effect from being restarted on every tick of the lead time.
    if (e > lead && m_spawnEffect && !m_spawnEffect->IsRunning()) {
        m_spawnEffect->SetMatrix(&m_placement, true);
        m_spawnEffect->Start();
    }
    if (e <= m_respawnDelay)
        return;
    m_justRespawned = true;
    Activate();
    m_mapDot.SetEnabled(true);
    // The enemy returns to its level placement, not to where it died, and only then is it marked
    // alive with its health reset.
    SetMatrix(&m_placement);
    m_dead = false;
    ResetHealth();
    HookRespawnTick(false);
}

// Explode is called directly, so enemies cleared with the boss give no points and start no
// respawn. The flag makes this happen once for each enemy object, since nothing here resets it.
void CEnemy::RobotsClearedTick()
{
    IRobotsClearedSource *const boss = GetBoss();
    if (!boss || m_clearedWithBoss || !boss->AreRobotsCleared())
        return;
    Explode(true);
    m_clearedWithBoss = true;
}

// Undoes Suspend, and also catches up on links that construction could not make. The body is added
// only when m_bodyInWorld is false, which keeps it from entering the world twice if this runs
// again without a Suspend.
void CEnemy::Resume()
{
    m_engineCountdown = kEngineRefreshTicks;
    CScriptedGameObject::Resume();
    if (m_physics && !m_bodyInWorld) {
        m_physics->AddToWorld();
        m_bodyInWorld = true;
    }
    AddClumpToWorld();
    m_mapDot.Refresh(true);
    for (auto &[key, effect] : m_attachedEffects)
        if (effect)
            effect->Start();
    // Partners that came later in the level than the enemy are found now.
    if (!GetBoard())
        m_board = CEntityLink::Find<CBoostBoard>(kBoardName);
    if (!GetNavigator() && !m_navigatorName.empty())
        m_navigator = CEntityLink::Find<CNavigator>(m_navigatorName);
    // The boss is looked up afresh at each activation, and must be found before the tick that asks
    // it is hooked.
    m_boss = CEntityLink::Find<IRobotsClearedSource>(kBossName);
    const CGameplayFlow *const goal = CGameplayFlow::GetExisting();
    if (goal && goal->GetGameplayType() == 3)
        HookBossTick(true);
}

// Only the boss tick is unhooked. The respawn tick stays, so an enemy that is deactivated while
// dead still comes back when its delay has passed.
void CEnemy::Suspend()
{
    HookBossTick(false);
    m_engineChannel.Stop();
    CScriptedGameObject::Suspend();
    RemoveClumpFromWorld();
    if (m_physics && m_bodyInWorld)
        m_physics->RemoveFromWorld();
    m_bodyInWorld = false;
    m_mapDot.Refresh(false);
    if (m_deathEffect) {
        m_deathEffect->KillParticles();
        m_deathEffect->Stop();
    }
    StopAttachedEffects();
}

// Being near the board overrides being out of view. With an activation distance of 20, a board 15
// away gives 225 < 400 and the enemy stays active even off screen; at 25 away, 625, the view
// decides. Without a board the view alone decides.
bool CEnemy::IsSuspended()
{
    if (SquaredDistanceToBoard() < m_activationDistanceSquared)
        return false;
    return IsOutOfView();
}

void CEnemy::ReSpawn()
{
    CScriptedGameObject::ReSpawn();
    SetMatrix(&m_placement);
}

void CEnemy::AddClumpToWorld() { m_appearance.AddClumpToWorld(); }

void CEnemy::RemoveClumpFromWorld() { m_appearance.RemoveClumpFromWorld(); }

uint32_t CEnemy::GetCollisionLayer() { return m_physics ? m_physics->GetCollisionLayer() : kLayer; }

// With a body the new transform goes to the physics and m_matrix is not written here; without one
// it is written directly. OnPostPhysicsStep is then called at once instead of being left to the
// next physics step.
void CEnemy::SetMatrix(const RwMatrix *matrix)
{
    if (!matrix)
        return;
    if (m_physics)
        m_physics->SetTransform(*matrix);
    else
        m_matrix = *matrix;
    OnPostPhysicsStep();
}

void CEnemy::GetVelocity(RwV3d *out)
{
    if (out)
        *out = m_physics ? m_physics->GetLinearVelocity() : RwV3d{0.0f, 0.0f, 0.0f};
}

float CEnemy::GetSpeed() { return m_physics ? m_physics->GetSpeed() : 0.0f; }

// Returns the turn from the facing direction to the board as a rotation vector in world axes: the
// unit axis times the angle. Facing (0, 0, 1) with the board towards (1, 0, 0), the angle is about
// 1.571 and the axis (0, 1, 0), so the result is (0, 1.571, 0). No board, or a distance of zero or
// not finite, gives a zero vector.
RwV3d CEnemy::GetTargetErrorAnglesInRadians(bool elevation) const
{
    RwV3d b;
    if (!BoardPosition(b))
        return {0.0f, 0.0f, 0.0f};
    RwV3d n{b.x - m_matrix.pos.x, b.y - m_matrix.pos.y, b.z - m_matrix.pos.z};
    const float length = std::sqrt(RwV3dDotProduct(&n, &n));
    if (!(length > 0.0f) || !Finite(length))
        return {0.0f, 0.0f, 0.0f};
    RwV3dScale(&n, &n, 1.0f / length);
    const RwV3d &a = m_matrix.at;
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN; the clamp prevents that.
    const float angle = std::acos(std::clamp(RwV3dDotProduct(&a, &n), -1.0f, 1.0f));
    RwV3d axis;
    RwV3dCrossProduct(&axis, &a, &n);
    const float axisLength = std::sqrt(RwV3dDotProduct(&axis, &axis));
    // Looking straight at (or away from) the board leaves no axis to turn about.
    RwV3d result = axisLength > 0.0f
                       ? RwV3d{axis.x / axisLength * angle, axis.y / axisLength * angle, axis.z / axisLength * angle}
                       : RwV3d{0.0f, 0.0f, 0.0f};
    if (elevation) {
        const RwV3d &u = m_matrix.up;
        // The angle above the enemy's own horizontal plane: 0 for a board level with it, positive
        // above, negative below. A dot product of 0.5 gives about 1.571 - 1.047 = 0.524. It
        // replaces both x and z, and y keeps the turn found above.
        const float pitch = kHalfPi - std::acos(std::clamp(RwV3dDotProduct(&u, &n), -1.0f, 1.0f));
        result.x = pitch;
        result.z = pitch;
    }
    return result;
}

// The axes are orthonormalised in a copy, because the dot products are the inverse only for unit,
// perpendicular axes. The result is ordered right, up, at: an enemy facing (1, 0, 0) that wants
// (5, 0, 0) gets a z of 5.
RwV3d CEnemy::GetDesiredVelocityInLocal() const
{
    RwMatrix o;
    RwMatrixOrthoNormalize(&o, &m_matrix);
    // The inverse of an orthonormal matrix is its transpose: the local axes are the dot products.
    return {RwV3dDotProduct(&o.right, &m_desiredVelocity), RwV3dDotProduct(&o.up, &m_desiredVelocity),
            RwV3dDotProduct(&o.at, &m_desiredVelocity)};
}

// The effect is placed halfway between the camera and a point 0.5 above the enemy's position. With
// the enemy at height 0 and the camera at 2.5, that is (0.5 + 2.5) / 2 = 1.5. Without a camera
// matrix it appears at the raised point itself.
void CEnemy::ChangeCostume()
{
    RwV3d p{m_matrix.pos.x, m_matrix.pos.y + 0.5f, m_matrix.pos.z};
    if (CCamera *const camera = CCamera::GetExisting())
        if (const RwMatrix *const view = camera->GetMatrix())
            p = RwV3d{(p.x + view->pos.x) * 0.5f, (p.y + view->pos.y) * 0.5f, (p.z + view->pos.z) * 0.5f};
    CWornAppearance::ShowCostumeChange(m_costumeEffect, m_costumeSound, p, m_soundOwner);
    m_appearance->SelectNextClump();
}

// One number that is not finite rejects the whole call, so a script error cannot put NaN into the
// body's transform.
void CEnemy::ScriptSetPositionAndAngle(ScriptVector3 p, float degrees)
{
    if (!Finite(p.x) || !Finite(p.y) || !Finite(p.z) || !Finite(degrees))
        return;
    const RwMatrix m = UprightMatrix({p.x, p.y, p.z}, degrees);
    SetMatrix(&m);
}

namespace {
ScriptVector3 ToScript(const RwV3d &v) { return ScriptVector3{v.x, v.y, v.z}; }
}  // namespace

ScriptVector3 CEnemy::ScriptGetDesiredVelocity() { return ToScript(m_desiredVelocity); }
ScriptVector3 CEnemy::ScriptGetDesiredAngularVelocity() { return ToScript(m_desiredAngularVelocity); }
ScriptVector3 CEnemy::ScriptGetTargetErrorAnglesInRadians(bool elevation)
{
    return ToScript(GetTargetErrorAnglesInRadians(elevation));
}
ScriptVector3 CEnemy::ScriptGetDesiredVelocityInLocal() { return ToScript(GetDesiredVelocityInLocal()); }

// The class table is created before the base links and methods are added to it under the same type
// name. Scripts reach the methods of both bases through the two links.
void CEnemy::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->LinkBase(type, CDamageableObject::GetScriptTypeName());
    binder->AddMethod<CEnemy>(type, &CEnemy::ScriptSetPositionAndAngle, "SetPositionAndAngle");
    using enum AppearanceMethod;
    BindAppearanceMethods(binder, type,
                          {SetCostume, GetCostume, PlayAnim, PlayAnimHold, IsAnimPlaying, ReleaseAnim, SetAnimPosition,
                           AddDeltaAnim, IsDeltaAnimPlaying, RemoveDeltaAnim});
    binder->AddMethod<CEnemy>(type, &CEnemy::ScriptGetDesiredVelocity, "GetDesiredVelocity");
    binder->AddMethod<CEnemy>(type, &CEnemy::ScriptGetDesiredAngularVelocity, "GetDesiredAngularVelocity");
    binder->AddMethod<CEnemy>(type, &CEnemy::ScriptGetTargetErrorAnglesInRadians, "GetTargetErrorAnglesInRadians");
    binder->AddMethod<CEnemy>(type, &CEnemy::ScriptGetDesiredVelocityInLocal, "GetDesiredVelocityInLocal");
}

namespace {

const GameClassEntry kGameRobotClasses[] = {
    {"CEnemy", CreateEntityOf<CEnemy>, sizeof(CEnemy), true, CEnemy::BindScript},
};
// Registers the table during static initialisation, before any function of the game asks for the
// class.
const CGameClassTableRegistrar g_classes(kGameRobotClasses, std::size(kGameRobotClasses));

}  // namespace

// The caller's reference to this function is what brings this object file, and with it the
// registrar above, into a program linked from static libraries.
size_t LinkGameRobotClasses() { return std::size(kGameRobotClasses); }
