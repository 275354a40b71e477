// The works level's tools through the game's start-up in this process: the level's physics
// settings are on the level's world, the profiler's visualizer and the debug renderer stand in the
// level (the renderer published to the scripts under its name), and the hammer's collision hulls
// show as yellow atomics in the scene's world on the frames of its parts.
#include "app/startup/game_startup.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world_objects.h"
#include "framework/diagnostics/performance_visualizer.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/level_scene.h"
#include "framework/scripting/debug_renderer.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/props/animated_moving_enemy.h"
#include "game/registration/game_registration.h"
#include "host/input/input_script.h"
#include "host/sound/sound_system.h"
#include "physics/animated_collision_hull.h"
#include "physics/physics_world.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The callback fills this while the level stands, and the checks read it after the run, so they
// touch no object of the level. The zero and false defaults fail the checks if the callback never
// runs or finds nothing.
struct WorksTools {
    bool entered = false;
    float worldSize = 0, gravityY = 0;
    int solver = 0;
    bool visualizer = false, debugRenderer = false;
    size_t hullParts = 0, shownParts = 0, partsInTheScene = 0, yellowParts = 0;
};

TEST(WorksToolsRun, TheLevelsPhysicsSettingsToolsAndShownHullsAreInTheGame)
{
    LinkGameClasses();
    const testing_support::ScratchDir dir;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;
    GameRun run;
    run.options = app_test::InProcessRun::Options("works-tools", 3);
    run.options.level = "WORKS";
    WorksTools seen;
    run.onScenesStarted = [&seen](CSceneManager &scenes) {
        seen.entered = std::string(scenes.GetLevelName()) == "WORKS";
        if (const CPhysicsWorld *const world = CPhysicsWorld::GetExisting()) {
            seen.worldSize = world->GetWorldSize();
            seen.gravityY = world->GetGravity().y;
            seen.solver = world->GetSolverType();
        }
        // The cast gives null both for a missing name and for an entity of another class, so one
        // flag covers the name and the type together.
        seen.visualizer = dynamic_cast<CPerformanceVisualizer *>(EntityRegistry::FindByName("Performance")) != nullptr;
        seen.debugRenderer = dynamic_cast<CDebugRenderer *>(EntityRegistry::FindByName("WorksDebug")) != nullptr;
        const auto *const hammer = dynamic_cast<CAnimatedMovingEnemy *>(EntityRegistry::FindByName("Hammer"));
        const CAnimatedCollisionHull *const hull = hammer ? hammer->GetHull() : nullptr;
        // Without a hull the counts stay at zero, and the check that there is at least one part
        // fails the test.
        if (!hull)
            return;
        seen.hullParts = hull->GetParts().size();
        for (const CAnimatedCollisionHull::Part &part : hull->GetParts()) {
            // A part without an atomic still counts in hullParts, so a single hidden part makes
            // shownParts fall short.
            if (!part.debugAtomic)
                continue;
            ++seen.shownParts;
            // Both must hold: the atomic is in the world that the scene shows, and it hangs on the
            // part's own frame, so it moves with the part.
            if (RpAtomicGetWorld(part.debugAtomic) == GetLevelSceneWorld() &&
                RpAtomicGetFrame(part.debugAtomic) == part.frame)
                ++seen.partsInTheScene;
            const RpGeometry *const geometry = RpAtomicGetGeometry(part.debugAtomic);
            // The first vertex's colour stands for the whole part: full red and green with no blue
            // is yellow, and alpha is not looked at.
            const RwRGBA lit = geometry->preLitLum[0];
            if (lit.red == 255 && lit.green == 255 && lit.blue == 0)
                ++seen.yellowParts;
        }
    };
    const int status = app_test::RunGameInProcess(run, app_test::DemoData(), dir / "config");

    EXPECT_EQ(status, 0);
    // In another level the remaining values would say nothing, so the test stops here.
    ASSERT_TRUE(seen.entered);
    EXPECT_FLOAT_EQ(seen.worldSize, 1000.0f);
    EXPECT_FLOAT_EQ(seen.gravityY, -9.82f);
    EXPECT_EQ(seen.solver, 8);  // the attribute counts from 0
    EXPECT_TRUE(seen.visualizer);
    EXPECT_TRUE(seen.debugRenderer);
    // With no parts the three comparisons below would pass as 0 == 0, so this has to hold first.
    ASSERT_GT(seen.hullParts, 0u);
    EXPECT_EQ(seen.shownParts, seen.hullParts);
    EXPECT_EQ(seen.partsInTheScene, seen.hullParts);
    EXPECT_EQ(seen.yellowParts, seen.hullParts);
}

}  // namespace
