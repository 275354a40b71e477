// content-build: the demo content builds, its files load through the engine's readers and the
// demo scene draws them; descriptions with mistakes are refused with their file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "framework/demo_scene.h"
#include "framework/main_camera.h"
#include "host/gfx/adapter.h"
#include "host/gfx/image.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;
using testing_support::SourcePath;

testing_support::CommandResult Build(const std::filesystem::path &source, const std::filesystem::path &out)
{
    return RunCommand(BinaryPath("content-build").string() + " --source " + source.string() + " --out " + out.string() +
                      " 2>&1");
}

TEST(ContentBuild, DemoContentLoadsAndDraws)
{
    ScratchDir scratch;
    const auto result = Build(SourcePath("content/demo"), scratch / "demo");
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char *name : {"demo.txd", "demo.bsp", "crate.dff"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(scratch / "demo" / name)) << name;
    }
    // Built twice, the same bytes.
    const auto again = Build(SourcePath("content/demo"), scratch / "again");
    ASSERT_EQ(again.status, 0) << again.output;
    for (const char *name : {"demo.txd", "demo.bsp", "crate.dff"}) {
        std::ifstream a(scratch / "demo" / name, std::ios::binary), b(scratch / "again" / name, std::ios::binary);
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b)));
    }

    const gfx::AdapterConfig saved = gfx::DefaultAdapterConfig();
    gfx::AdapterConfig config;
    config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
    gfx::SetDefaultAdapterConfig(config);
    os::WindowDesc desc;
    desc.width = 160;
    desc.height = 120;
    desc.memoryOnly = true;
    auto window = os::Window::Create(desc);
    RwD3D9Install();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 4 << 20));
    ASSERT_TRUE(RpWorldPluginAttach());
    const RwEngineOpenParams params = {window.get()};
    ASSERT_TRUE(RwEngineOpen(&params));
    ASSERT_TRUE(RwEngineStart());
    RwCamera *const camera = CreateMainCamera(160, 120, 32);
    ASSERT_NE(camera, nullptr);
    {
        CDemoScene scene;
        ASSERT_TRUE(scene.Load(scratch.path()));
        RwInt32 sectors = 0;
        RpWorldForAllWorldSectors(
            scene.World(),
            [](RpWorldSector *s, void *data) {
                ++*static_cast<RwInt32 *>(data);
                return s;
            },
            &sectors);
        EXPECT_EQ(sectors, 4);
        EXPECT_NE(scene.World()->flags & rpWORLDPRELIT, 0u);
        // Every material of the world found its texture in the dictionary.
        for (RwInt32 i = 0; i < scene.World()->matList.numMaterials; ++i) {
            EXPECT_NE(scene.World()->matList.materials[i]->texture, nullptr) << i;
        }
        ASSERT_TRUE(scene.Render(camera));
        const gfx::Image image = rwD3D9Device.device->ReadBackBuffer();
        // The view holds sky, field, wall and crate: many colours, and the crate's wood in the middle.
        std::set<uint32_t> colours(image.pixels.begin(), image.pixels.end());
        EXPECT_GT(colours.size(), 50u);
        const uint32_t middle = image.At(80, 62);
        const int red = (middle >> 16) & 0xFF, green = (middle >> 8) & 0xFF, blue = middle & 0xFF;
        EXPECT_GT(red, green) << std::hex << middle;
        EXPECT_GT(green, blue) << std::hex << middle;
        scene.Unload(camera);
    }
    DestroyMainCamera(camera);
    EXPECT_TRUE(RwEngineStop());
    EXPECT_TRUE(RwEngineClose());
    EXPECT_TRUE(RwEngineTerm());
    RwEngineSetDriver(nullptr, nullptr);
    gfx::SetDefaultAdapterConfig(saved);
}

TEST(ContentBuild, MistakesNameTheirFileAndLine)
{
    struct Case {
        const char *file;
        const char *text;
        const char *message;
    } cases[] = {
        {"a.tex", "texture t checker 64 64 8 ffffff 000000\ntexture t checker 8 8 2 ffffff 000000\n",
         "a.tex:2: texture 't' is described twice"},
        {"a.tex", "texture t marble 64 64 8 ffffff 000000\n", "a.tex:1: kinds:"},
        {"b.world", "bounds 0 0 0 1 1\n", "b.world:1: 'bounds' needs two corners of three numbers"},
        {"c.world", "box missing 0 0 0 1 1 1\n", "c.world:1: no texture 'missing' is described"},
        {"d.clump", "box t 1 1 1 0 0 0\n", "d.clump:1: a box's first corner must be below its second"},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        std::filesystem::create_directories(scratch / "src");
        std::ofstream(scratch / "src" / c.file) << c.text;
        const auto result = Build(scratch / "src", scratch / "out");
        EXPECT_EQ(result.status, 1) << c.file;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

}  // namespace
