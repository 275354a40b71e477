/*
 * Owns a figure's appearance and tracks whether its clump is in the world, so that adding and
 * removing stay paired; it also plays the effects of a costume change.
 */
#include "game/actors/worn_appearance.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "render/particles/particle_emitter.h"

void CWornAppearance::Make(IActorAppearanceOwner *actor, CScriptedGameObject *object)
{
    m_appearance = std::make_unique<CActorAppearance>(actor, object);
}

void CWornAppearance::Destroy()
{
    // Must come before the reset, since removal goes through the appearance.
    RemoveClumpFromWorld();
    m_appearance.reset();
}

void CWornAppearance::AddClumpToWorld()
{
    // With no clump to show the flag stays false, so a later call can still add one.
    if (!m_clumpInWorld && m_appearance && m_appearance->GetCurrentClump()) {
        m_appearance->AddCurrentClumpToWorld();
        m_clumpInWorld = true;
    }
}

void CWornAppearance::RemoveClumpFromWorld()
{
    if (m_clumpInWorld && m_appearance)
        m_appearance->RemoveCurrentClumpFromWorld();
    m_clumpInWorld = false;
}

void CWornAppearance::ShowCostumeChange(IParticleEmitter *effect, const CHeldAudioObject &sound, const RwV3d &where,
                                        uint32_t soundOwner)
{
    // SetPosition and Play take a pointer, so the const point is copied.
    RwV3d p = where;
    if (effect) {
        effect->SetPosition(&p, true);
        effect->Start();
    }
    if (CAudioObject *const object = sound.Get())
        object->Play(soundOwner, &p);
}
