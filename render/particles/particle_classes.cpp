// The particle entities levels name, registered with the class factory and the class binder.
#include "framework/entities/class_factory.h"
#include "framework/scripting/game_class_table.h"
#include "render/particles/particle_entity.h"
#include "render/particles/particle_fountain.h"
#include "render/particles/particle_system.h"

namespace {

const GameClassEntry kParticleClasses[] = {
    {"CParticleEntity", CreateEntityOf<CParticleEntity>, sizeof(CParticleEntity), true, CParticleEntity::BindScript},
    {"CParticleFountain", CreateEntityOf<CParticleFountain>, sizeof(CParticleFountain), false,
     CParticleFountain::BindScript},
};
const CGameClassTableRegistrar g_classes(kParticleClasses, std::size(kParticleClasses));

}  // namespace

size_t LinkParticleEntityClasses() { return std::size(kParticleClasses); }
