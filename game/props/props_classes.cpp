/*
 * Registers the level props' classes and gives the props their atomic renderer. The table goes to
 * a registrar during static initialisation, while the renderer is set only when
 * LinkGamePropsClasses is called. That call also keeps the registrar in the program when this code
 * is linked from a static library.
 */
#include "game/props/props_classes.h"

#include "framework/entities/class_factory.h"
#include "game/objects/game_classes.h"
#include "game/objects/gameplay_services.h"
#include "game/props/animated_environment.h"
#include "game/props/animated_moving_enemy.h"
#include "game/props/animated_prop.h"
#include "game/props/collision_trigger_matrices_checker.h"
#include "game/props/collision_trigger_matrix.h"
#include "game/props/destructible_prop.h"
#include "game/props/electric_field.h"
#include "game/props/fatality_object.h"
#include "game/props/moving_enemy.h"
#include "game/props/props_common.h"
#include "render/occlusion_system.h"

namespace {

// Deadly zones, trigger boxes and their checkers, doors and machinery, animated and
// destructible props, electric fields, and the enemies that run along splines.
const GameClassEntry kGamePropsClasses[] = {
    {"CAnimatedProp", CreateEntityOf<CAnimatedProp>, sizeof(CAnimatedProp), true, CAnimatedProp::BindScript},
    {"CElectricField", CreateEntityOf<CElectricField>, sizeof(CElectricField), true, CElectricField::BindScript},
    {"CDestructibleProp", CreateEntityOf<CDestructibleProp>, sizeof(CDestructibleProp), true,
     CDestructibleProp::BindScript},
    {"CAnimatedEnvironment", CreateEntityOf<CAnimatedEnvironment>, sizeof(CAnimatedEnvironment), true,
     CAnimatedEnvironment::BindScript},
    {"CAnimatedMovingEnemy", CreateEntityOf<CAnimatedMovingEnemy>, sizeof(CAnimatedMovingEnemy), true,
     CAnimatedMovingEnemy::BindScript},
    {"CFatalityObjectBehavior", CreateEntityOf<CFatalityObjectBehavior>, sizeof(CFatalityObjectBehavior), true,
     CFatalityObjectBehavior::BindScript},
    {"CCollisionTriggerMatrix", CreateEntityOf<CCollisionTriggerMatrix>, sizeof(CCollisionTriggerMatrix), true,
     CCollisionTriggerMatrix::BindScript},
    {"CCollisionTriggerMatricesChecker", CreateEntityOf<CCollisionTriggerMatricesChecker>,
     sizeof(CCollisionTriggerMatricesChecker), true, CCollisionTriggerMatricesChecker::BindScript},
    {"CMovingEnemy", CreateEntityOf<CMovingEnemy>, sizeof(CMovingEnemy), true, CMovingEnemy::BindScript},
};
// Its constructor runs during static initialisation, so it must not count on statics of other
// source units being ready. The table itself has static storage, so a pointer to it stays valid
// while the program runs. The length comes from the array, so a new row needs no change here.
const CGameClassTableRegistrar g_classes(kGamePropsClasses, std::size(kGamePropsClasses));

}  // namespace

// Has to be called from code that is itself linked in: a linker may drop an object from a static
// library when nothing refers to it, and the registrar would go with it. Until this has set the
// renderer, RenderPropAtomic uses whatever the service held before, or the default callback if it
// is null.
size_t LinkGamePropsClasses()
{
    // The flickering, colour-fading and shield atomics draw through the occlusion test, as the
    // level's own atomics do.
    GetGameplayServices().propAtomicRender = OcclusionRenderAtomic;
    return std::size(kGamePropsClasses);
}
