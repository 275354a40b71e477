#include "game/player/player.h"

#include "framework/binder/script_binder.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/debug_stream.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/scene.h"
#include "game/objects/object_script.h"

namespace {

CPlayer *g_player = nullptr;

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

}  // namespace

void CPlayer::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using P = CPlayer;
    binder->CreateClassTable(type);
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->LinkBase(type, IVehicleController::ScriptTypeName());
    binder->AddMethod<P>(type, &P::ScriptPlayerPosition2d, "GetPosition2d");
    binder->AddMethod<P>(type, &P::HasDied, "HasDied");
    binder->AddMethod<P>(type, &P::GetDeathCause, "GetDeathCause");
    binder->AddMethod<P>(type, &P::SetDeathCause, "SetDeathCause");
    binder->AddMethod<P>(type, &P::EnablePlayerMovement, "EnablePlayerMovement");
    for (int i = 0; i < 7; ++i)
        binder->AddConstant(type, float(i), kDeathCauses[i]);
}

CPlayer::CPlayer(const AttributePacket &packet) : CScriptedGameObject(packet)
{
    g_player = this;
    IPlayerDamageLink::Install(this);
    SetUpdatePriority(1);
}

CPlayer::~CPlayer()
{
    if (IsActive())
        Deactivate();
    if (m_vehicle)
        m_vehicle->SetController(nullptr);
    IPlayerDamageLink::Remove(this);
    g_player = nullptr;
}

CPlayer *CPlayer::GetInstance() { return g_player; }

void CPlayer::Update()
{
    CScriptedGameObject::Update();
    const CScene *const scene = CScene::GetExisting();
    const int context = scene ? scene->GetInputContext() : -1;
    if (m_vehicle && m_movementEnabled)
        m_vehicle->ProcessInput(context);
}

void CPlayer::RegisterScriptInstance()
{
    if (!*GetInstanceName())
        return;
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

void CPlayer::GetPosition(RwV3d &out)
{
    const RwMatrix *const m = m_vehicle ? m_vehicle->GetMatrix() : nullptr;
    out = m ? m->pos : RwV3d{0.0f, 0.0f, 0.0f};
}

void CPlayer::GetPosition2d(RwV2d &out)
{
    RwV3d p;
    GetPosition(p);
    out = {p.x, p.z};
}

void CPlayer::TakeControlOfVehicle(IVehicle *vehicle) { HandOver(this, m_vehicle, vehicle); }

void CPlayer::SetDeathCause(int cause)
{
    m_deathCause = cause;
    m_hasDied = true;
    ++m_deaths;
    if (CGameplayFlow *const goal = CGameplayFlow::GetExisting())
        goal->AddDeath();
}

void CPlayer::PlayHooklineFromMissionGroup(uint32_t event, bool)
{
    m_lastHookline = int32_t(event);
    GetDebugStream() << "CPlayer: mission hook line " << event << std::endl;
}

void CPlayer::PlayHooklineFromEvent(uint32_t event, bool)
{
    m_lastHookline = int32_t(event);
    GetDebugStream() << "CPlayer: hook line " << event << std::endl;
}
