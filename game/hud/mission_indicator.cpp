/*
 * Ties a map dot and an optional particle effect to one level object. Packets place both and may
 * swap the effect; Resume starts the effect and Suspend stops it, each refreshing the dot as well.
 * The effect pointer may be null at any time, so each use tests it first.
 */
#include "game/hud/mission_indicator.h"

#include "framework/binder/script_binder.h"
#include "framework/scripting/game_class_table.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_system.h"

CMissionIndicator::CMissionIndicator(const AttributePacket &packet) : CScriptedGameObject(packet), m_mapDot(packet) {}

CMissionIndicator::~CMissionIndicator()
{
    // Deactivated here, while this class's Suspend can still run.
    if (IsActive())
        Deactivate();
    // Released only after Deactivate, since Suspend still stops the effect and kills its particles
    // through this pointer.
    ReleaseEffect();
}

void CMissionIndicator::ReleaseEffect()
{
    if (m_effect)
        m_effect->Release();
    m_effect = nullptr;
}

void CMissionIndicator::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    m_mapDot.HandleAttributes(packet);
    if (m_effect)
        m_effect->SetMatrix(&m_placement, false);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const char *name = nullptr;
        if (it.GetCommandId() != kCmdEffect || !it.GetCommand().ReadString(name))
            continue;
        // A later effect command replaces an earlier one: the old effect is let go before the
        // pointer is overwritten, so at most one is held.
        ReleaseEffect();
        m_effect = CParticleSystem::CreateEffect(name);
        if (m_effect)
            m_effect->SetMatrix(&m_placement, true);
    }
    m_mapDot.SetPosition(m_placement.pos);
}

void CMissionIndicator::Resume()
{
    CScriptedGameObject::Resume();
    m_mapDot.Refresh(true);
    if (m_effect)
        m_effect->Start();
    m_indicatorActive = true;
}

void CMissionIndicator::Suspend()
{
    CScriptedGameObject::Suspend();
    m_mapDot.Refresh(false);
    if (m_effect) {
        m_effect->Stop();
        m_effect->KillParticles();
    }
    m_indicatorActive = false;
}

void CMissionIndicator::RegisterScriptInstance()
{
    // An indicator without an instance name gets no script global, as there is no name to put it
    // under.
    if (!*GetInstanceName())
        return;
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    CScriptBinder::GetInstance()->SetGlobal(this, type.c_str(), GetInstanceName());
}

void CMissionIndicator::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    binder->CreateClassTable(type.c_str());
    binder->LinkBase(type.c_str(), CScriptedGameObject::ScriptTypeName());
}
