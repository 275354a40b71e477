// The appearance a scripted figure wears in a level (the actor's, the robot enemy's): owned by
// the figure, with whether its shown costume's clump is in the world, and the puff and sound of
// a costume change.
#pragma once

#include "audio/audio_system.h"
#include "engine/core/vector.h"
#include "game/actors/actor_appearance.h"

#include <cstdint>
#include <memory>

class IParticleEmitter;

class CWornAppearance {
public:
    // Makes the appearance, driven by the actor or by the other scripted owner.
    void Make(IActorAppearanceOwner *actor, CScriptedGameObject *object);
    // Takes the clump out of the world and destroys the appearance.
    void Destroy();

    CActorAppearance *Get() const { return m_appearance.get(); }
    CActorAppearance *operator->() const { return m_appearance.get(); }
    explicit operator bool() const { return m_appearance != nullptr; }

    // The shown costume's clump into the world (once, and only when there is one), and out.
    void AddClumpToWorld();
    void RemoveClumpFromWorld();
    bool IsClumpInWorld() const { return m_clumpInWorld; }

    // The costume-change effect (when there is one) started at the point and the level's
    // "CostumeChange" sound played there for the owner.
    static void ShowCostumeChange(IParticleEmitter *effect, const CHeldAudioObject &sound, const RwV3d &where,
                                  uint32_t soundOwner);

private:
    std::unique_ptr<CActorAppearance> m_appearance;
    bool m_clumpInWorld = false;
};
