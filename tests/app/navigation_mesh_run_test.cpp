// The demo level's navigation mesh through the game's start-up in this process: the level
// stream's "wbID_NAVIGATIONMESH" resource goes to the mesh handler, which keeps a placeholder for
// it while the level is loaded and reads nothing (the game builds no mesh), and lets it go with
// the level.
#include "app/startup/game_startup.h"
#include "game/enemies/navigation_mesh.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/registration/game_registration.h"
#include "host/input/input_script.h"
#include "host/sound/sound_system.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(NavigationMeshRun, TheDemoLevelsMeshResourceIsHeldAsAnUnreadPlaceholderWhileTheLevelIsLoaded)
{
    LinkGameClasses();
    const testing_support::ScratchDir dir;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;
    const CNavigationMeshResource &handler = GetNavigationMeshResource();
    ASSERT_TRUE(handler.GetLoaded().empty());

    size_t held = 0;
    uint32_t triangles = 1, vertices = 1;
    const CNavigationMesh *current = nullptr;
    GameRun run;
    run.options = app_test::InProcessRun::Options("navigation-mesh", 4);
    run.options.level = "DEMO";
    run.input.script = std::make_shared<input::InputScript>();
    std::string error;
    ASSERT_TRUE(input::InputParseScript(app_test::kEndBriefing, *run.input.script, error)) << error;
    run.onScenesStarted = [&](CSceneManager &) {
        held = handler.GetLoaded().size();
        if (held == 1) {
            triangles = handler.GetLoaded()[0]->GetTriangleCount();
            vertices = handler.GetLoaded()[0]->GetVertexCount();
        }
        current = CNavigationMesh::GetCurrent();
    };
    const int status = app_test::RunGameInProcess(run, app_test::DemoData(), dir / "config");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(held, 1u);
    // Nothing of the resource's bytes is read: no vertices, no triangles, no current mesh.
    EXPECT_EQ(vertices, 0u);
    EXPECT_EQ(triangles, 0u);
    EXPECT_EQ(current, nullptr);
    EXPECT_TRUE(handler.GetLoaded().empty());
}

}  // namespace
