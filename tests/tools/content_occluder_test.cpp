// Occluders of a world description: refused with fewer than 3 or more than 15 corners, and
// written into the level's world geometry as occluder nodes whose polygon keeps the corners'
// order on its positive side and reverses it on its negative side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/world_geometry_resource.h"
#include "framework/entities/entity_registry.h"
#include "framework/shared/framework_services.h"
#include "game/objects/demo_scene.h"
#include "engine/world/world_attach.h"
#include "tests/support/demo_level_engine.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;

// Runs content-build on occluder descriptions and follows them into the game's occlusion tree. Bad
// corner lists have to stop the tool with a message. A good level is loaded through the real scene
// code, whose occlusion hooks are replaced by two lambdas that store the tree and the occludee
// count in globals for the test to inspect. The hooks have to be in place before the scene loads,
// and they are reset once it has been unloaded.
testing_support::CommandResult BuildOccluder(const std::filesystem::path &source, const std::filesystem::path &out)
{
    return RunCommand(BinaryPath("content-build").string() + " --source " + source.string() + " --out " +
                      out.string() + " 2>&1");
}

TEST(ContentOccluders, PolygonsOfTooFewOrTooManyCornersAreRefused)
{
    // Sixteen corners, one more than the limit of 15.
    std::string many = "occluder";
    for (int i = 0; i < 16; ++i)
        many += " " + std::to_string(i) + " 0 5";
    // Two corners, then sixteen, then eight numbers, which do not divide into corners of three.
    // Each line gets a scratch folder of its own.
    for (const std::string &line : {std::string("occluder 0 0 0  1 0 0"), many, std::string("occluder 0 0 0 1 0 0 1 1")}) {
        ScratchDir scratch;
        std::filesystem::create_directories(scratch / "src");
        std::ofstream(scratch / "src" / "w.world") << line << "\n";
        const auto result = BuildOccluder(scratch / "src", scratch / "out");
        EXPECT_EQ(result.status, 1) << line;
        EXPECT_NE(result.output.find("w.world:1: 'occluder' needs 3 to 15 corners of three numbers"), std::string::npos)
            << result.output;
    }
}

// The hooks capture nothing and so pass on what they receive through these globals. The tree
// belongs to the loaded scene; the pointer is good until the scene is unloaded.
const COccluderNode *g_tree = nullptr;
size_t g_occludees = 0;

TEST(ContentOccluders, TheWorldGeometryCarriesEachOccluderBothWays)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    std::ofstream(scratch / "src" / "o.tex") << "texture t checker 8 8 2 ffffff 000000\n";
    std::ofstream(scratch / "src" / "o.world") << "quad t -5 0 -5  -5 0 5  5 0 5  5 0 -5\n"
                                                  "occluder -2 0 10  -2 3 10  2 3 10  2 0 10\n"
                                                  "occluder 0 0 20  0 4 20  4 4 24\n";
    std::ofstream(scratch / "src" / "o.level") << "level O\n"
                                                  "textures o {6C0DE001-0000-4000-8000-00000000F001}\n"
                                                  "world o {6C0DE001-0000-4000-8000-00000000F002}\n";
    const auto result = BuildOccluder(scratch / "src", scratch / "out");
    ASSERT_EQ(result.status, 0) << result.output;

    test_support::DemoLevelEngine engine(64, 48);
    ASSERT_NE(engine.Camera(), nullptr);
    OcclusionHooks hooks;
    hooks.setOccluderTree = [](COccluderNode *root) { g_tree = root; };
    hooks.setOccludees = [](COccludee *, size_t count) { g_occludees = count; };
    // The services are shared by the whole process, so the hooks go in before the load that calls
    // them.
    GetFrameworkServices().occlusion = hooks;
    {
        // These three are not named again, but they have to exist while the level is loaded and
        // unloaded. Declared before the scene, they are also destroyed after it.
        RWS::CEngineResource engineResources;
        CWorldGeometryResource worldGeometry;
        CEntityNameListResource names;
        std::ifstream in(scratch / "out" / "O.RWS", std::ios::binary);
        const std::vector<uint8_t> level{std::istreambuf_iterator<char>(in), {}};
        ASSERT_FALSE(level.empty());
        // The stream is given the vector's memory, so 'level' stays alive until the stream is
        // closed.
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(level.data(), level.size());
        CDemoScene scene;
        ASSERT_TRUE(scene.LoadStream(*stream));
        LoadProgressStream::Close(stream);
        EXPECT_TRUE(scene.LoadedCleanly());
        ASSERT_NE(g_tree, nullptr);
        EXPECT_GT(g_occludees, 0u);
        // The wall: its plane z = 10 with the normal towards the side its corners turn
        // counter-clockwise for, the polygon as given there and reversed behind.
        EXPECT_NEAR(g_tree->normal.z, -1.0f, 1e-6f);
        // The distance is the normal times a corner: (0, 0, -1) times (-2, 0, 10) gives -10.
        EXPECT_NEAR(g_tree->distance, -10.0f, 1e-5f);
        ASSERT_EQ(g_tree->positiveCount, 1u);
        ASSERT_EQ(g_tree->negativeCount, 1u);
        ASSERT_EQ(g_tree->positive[0].vertexCount, 4u);
        EXPECT_FLOAT_EQ(g_tree->positive[0].vertices[1].y, 3.0f);
        EXPECT_FLOAT_EQ(g_tree->positive[0].vertices[1].x, -2.0f);
        // Reversed, the corners run (2, 0), (2, 3), (-2, 3), (-2, 0) in x and y, so index 1 is (2,
        // 3), where the given order has (-2, 3).
        EXPECT_FLOAT_EQ(g_tree->negative[0].vertices[1].x, 2.0f);
        EXPECT_FLOAT_EQ(g_tree->negative[0].vertices[1].y, 3.0f);
        // The second occluder follows on the positive side; the first's subtree sphere holds both.
        ASSERT_NE(g_tree->positiveChild, nullptr);
        EXPECT_EQ(g_tree->negativeChild, nullptr);
        // Three corners identify the second occluder; the wall has four.
        EXPECT_EQ(g_tree->positiveChild->positive[0].vertexCount, 3u);
        // The wall is 4 by 3, with a half diagonal of 2.5, while the other occluder begins ten
        // units further along z, so a sphere round both has to be larger.
        EXPECT_GT(g_tree->subtreeRadius, g_tree->polygonRadius);
        scene.Unload(engine.Camera());
        // Unloading calls the hook once more with null, so the game is not left holding a tree
        // that has gone.
        EXPECT_EQ(g_tree, nullptr);
    }
    GetFrameworkServices().occlusion = OcclusionHooks();
}

}  // namespace
