// The props' own atomics (the electric field's flicker, the colour-modulating stripe, the shield
// bubble) replace their render callbacks; the game's start-up registration has them draw through
// the occlusion system's test, as every other atomic of the level does.
#include "game/objects/gameplay_services.h"
#include "game/registration/game_registration.h"
#include "render/occlusion_system.h"

#include <gtest/gtest.h>

namespace {

TEST(GameRegistration, ThePropsReplacedAtomicsDrawThroughTheOcclusionTest)
{
    GetGameplayServices().propAtomicRender = nullptr;
    LinkGameClasses();
    EXPECT_EQ(GetGameplayServices().propAtomicRender, &OcclusionRenderAtomic);
}

}  // namespace
