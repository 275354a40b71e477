#include "game/actors/actor_classes.h"

#include "framework/entities/class_factory.h"
#include "game/actors/actor.h"
#include "game/actors/actor_appearance.h"
#include "game/actors/appearance_template.h"
#include "game/actors/cutscene_actor.h"
#include "game/objects/game_classes.h"

namespace {

// The costume templates actors and enemies are dressed from, the appearance scripts read
// the animation ids through, the actors themselves and the figures of cut-scenes.
const GameClassEntry kGameActorClasses[] = {
    {"CActor", CreateEntityOf<CActor>, sizeof(CActor), true, CActor::BindScript},
    {"CCutsceneActor", CreateEntityOf<CCutsceneActor>, sizeof(CCutsceneActor), true, CCutsceneActor::BindScript},
    {"CActorAppearance", nullptr, 0, false, CActorAppearance::BindScript},
    {"CActorAppearanceTemplate", CreateEntityOf<CActorAppearanceTemplate>, sizeof(CActorAppearanceTemplate), true,
     nullptr},
};
const CGameClassTableRegistrar g_classes(kGameActorClasses, std::size(kGameActorClasses));

}  // namespace

size_t LinkGameActorClasses() { return std::size(kGameActorClasses); }
