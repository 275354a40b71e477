/*
 * Carries the player from construction to destruction, with its script binding, its per-tick
 * update and its tie to a vehicle. The constructor publishes the object through g_player, and the
 * callbacks lent to the level goal and the actors read that pointer at call time. Position and
 * speed are not stored here but read from the controlled vehicle. A recorded death goes both to
 * the player's own count and to the level goal.
 */
#include "game/player/player.h"

#include "framework/binder/script_binder.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/debug_stream.h"
#include "game/flow/gameplay_flow.h"
#include "game/actors/actor.h"
#include "game/flow/scene.h"
#include "framework/binder/object_script.h"
#include "game/objects/gameplay_services.h"

namespace {

// Does not own the player. The destructor puts null back, so the callbacks below test it on each
// call.
CPlayer *g_player = nullptr;

// The index is the cause's number: BindScript gives scripts DEATH_CAUSE_COLLISION as 2. Adding a
// name means raising the loop bound there and kNoDeathCause, which is the first number past the
// table.
const char *const kDeathCauses[] = {
    "DEATH_CAUSE_EXPLODED",    "DEATH_CAUSE_FALLING",       "DEATH_CAUSE_COLLISION", "DEATH_CAUSE_CRUSHED",
    "DEATH_CAUSE_ELECTROCUTION", "DEATH_CAUSE_KILLEDBYENEMY", "DEATH_CAUSE_SLICED",
};

// The level goal asks the current player for its vehicle's speed and has it speak the
// mission lines.
[[maybe_unused]] const bool g_goalLinked = [] {
    CGameplayFlow::PlayerLink link;
    link.vehicleSpeed = [] { return g_player ? g_player->GetVehicleSpeed() : 0.0f; };
    link.playMissionLine = [](uint32_t event) {
        if (g_player)
            g_player->PlayHooklineFromMissionGroup(event, true);
    };
    CGameplayFlow::SetPlayerLink(link);
    return true;
}();

// An actor's idle line is the current player's.
void ActorHookline(int32_t event, bool animate)
{
    if (g_player)
        g_player->PlayHooklineFromEvent(uint32_t(event), animate);
}

// Where actors look for the player: the current player's position, its vehicle's.
bool ActorPlayerPosition(RwV3d &out)
{
    // False leaves "out" untouched. A player without a vehicle still returns true, with the
    // origin.
    if (!g_player)
        return false;
    g_player->GetPosition(out);
    return true;
}

}  // namespace

void CPlayer::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using P = CPlayer;
    binder->CreateClassTable(type);
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->LinkBase(type, IVehicleController::ScriptTypeName());
    // Some script names differ from the C++ ones: GetPosition2d binds the variant that returns its
    // result by value, and CancelAntics is StopAntics.
    binder->AddMethod<P>(type, &P::ScriptPlayerPosition2d, "GetPosition2d");
    binder->AddMethod<P>(type, &P::HasDied, "HasDied");
    binder->AddMethod<P>(type, &P::GetDeathCause, "GetDeathCause");
    binder->AddMethod<P>(type, &P::SetDeathCause, "SetDeathCause");
    binder->AddMethod<P>(type, &P::StopAntics, "CancelAntics");
    binder->AddMethod<P>(type, &P::IsAnimatingOrSpeaking, "IsAnimatingOrSpeaking");
    binder->AddMethod<P>(type, &P::ScriptSetActor, "SetActor");
    binder->AddMethod<P>(type, &P::PlayHooklineFromEvent, "PlayHooklineFromEvent");
    binder->AddMethod<P>(type, &P::PlayHooklineFromDeathCause, "PlayHooklineFromDeathCause");
    binder->AddMethod<P>(type, &P::PlayHooklineFromLevelEnd, "PlayHooklineFromLevelEnd");
    binder->AddMethod<P>(type, &P::PlayHooklineFromMissionGroup, "PlayHooklineFromMissionGroup");
    binder->AddMethod<P>(type, &P::PlayHooklineFromDeathTrigger, "PlayHooklineFromDeathTrigger");
    binder->AddMethod<P>(type, &P::PlayHooklineFromLevelComplete, "PlayHooklineFromLevelComplete");
    binder->AddMethod<P>(type, &P::EnablePlayerMovement, "EnablePlayerMovement");
    binder->AddMethod<P>(type, &P::DoLevelEndAntics, "DoLevelEndAntics");
    for (int i = 0; i < 7; ++i)
        binder->AddConstant(type, float(i), kDeathCauses[i]);
    // An event without a constant name is skipped, so the numbers scripts see can have gaps.
    for (uint32_t e = 0; e < hookline::kEventCount; ++e)
        if (const char *const name = hookline::EventConstantName(e))
            binder->AddConstant(type, float(e), name);
}

CPlayer::CPlayer(const AttributePacket &packet) : CScriptedGameObject(packet)
{
    g_player = this;
    IPlayerDamageLink::Install(this);
    SetUpdatePriority(1);
    WatchActors(true);
    // An actor that goes leaves no player holding it.
    GameplayServices &services = GetGameplayServices();
    services.actorGone = OnActorGone;
    services.playerHookline = ActorHookline;
    services.playerPosition = ActorPlayerPosition;
}

CPlayer::~CPlayer()
{
    if (IsActive())
        Deactivate();
    // The vehicle would otherwise keep a pointer to a destroyed controller.
    if (m_vehicle)
        m_vehicle->SetController(nullptr);
    IPlayerDamageLink::Remove(this);
    WatchActors(false);
    g_player = nullptr;
}

CPlayer *CPlayer::GetInstance() { return g_player; }

void CPlayer::Update()
{
    CScriptedGameObject::Update();
    const CScene *const scene = CScene::GetExisting();
    const int context = scene ? scene->GetInputContext() : -1;
    // Disabling movement stops only the input; the antics below still run. Without a scene the
    // input context is -1.
    if (m_vehicle && m_movementEnabled)
        m_vehicle->ProcessInput(context);
    UpdateAntics();
}

void CPlayer::RegisterScriptInstance()
{
    // An unnamed player gets no script global.
    if (!*GetInstanceName())
        return;
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

void CPlayer::GetPosition(RwV3d &out)
{
    const RwMatrix *const m = m_vehicle ? m_vehicle->GetMatrix() : nullptr;
    out = m ? m->pos : RwV3d{0.0f, 0.0f, 0.0f};
}

// The ground plane is x and z, so height is dropped: (3, 5, 7) gives (3, 7).
void CPlayer::GetPosition2d(RwV2d &out)
{
    RwV3d p;
    GetPosition(p);
    out = {p.x, p.z};
}

void CPlayer::TakeControlOfVehicle(IVehicle *vehicle) { HandOver(this, m_vehicle, vehicle); }

void CPlayer::ForgetVehicle(IVehicle *vehicle)
{
    // A notice from a vehicle the player no longer drives must not drop the current one.
    if (m_vehicle == vehicle)
        m_vehicle = nullptr;
}

void CPlayer::SetDeathCause(int cause)
{
    m_deathCause = cause;
    m_hasDied = true;
    ++m_deaths;
    // Without a level goal only the player's own count grows.
    if (CGameplayFlow *const goal = CGameplayFlow::GetExisting())
        goal->AddDeath();
}
