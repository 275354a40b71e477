// content-build: the demo content builds, its files load through the engine's readers and the
// demo scene draws them; descriptions with mistakes are refused with their file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "audio/audio_startup.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/anim.h"
#include "engine/world/clump.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "engine/world/spline.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_objects.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/levels/texture_resource.h"
#include "framework/levels/world_geometry_resource.h"
#include "framework/shell/main_camera.h"
#include "game/actors/actor_classes.h"
#include "game/actors/animated_clump.h"
#include "game/actors/appearance_template.h"
#include "game/enemies/enemy_classes.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/demo_scene.h"
#include "game/props/animated_environment.h"
#include "game/props/animated_prop.h"
#include "host/gfx/adapter.h"
#include "host/gfx/image.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "host/sound/sound_system.h"
#include "render/camera.h"
#include "render/particles/particle_system.h"
#include "render/render_classes.h"
#include "tests/support/demo_level_engine.h"
#include "tests/support/test_paths.h"
#include "tests/tools/built_demo.h"
#include "ui/hud/image_renderer.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;
using testing_support::SourcePath;

testing_support::CommandResult Build(const std::filesystem::path &source, const std::filesystem::path &out,
                                     const std::filesystem::path &streams = {})
{
    return RunCommand(BinaryPath("content-build").string() + " --source " + source.string() + " --out " + out.string() +
                      (streams.empty() ? std::string() : " --streams " + streams.string()) + " 2>&1");
}

TEST(ContentBuild, DemoContentLoadsAndDraws)
{
    ScratchDir scratch;
    const auto result = Build(SourcePath("content/demo"), scratch / "demo", scratch / "streams");
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char *name : {"demo/demo.txd", "demo/demo.bsp", "demo/crate.dff", "streams/DEMO.RWS"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(scratch / name)) << name;
    }
    // Built twice, the same bytes: the build made the demo's data with the same content-build,
    // into other folders (the stream where the game's path rules put it under its data root).
    const std::pair<const char *, std::filesystem::path> twice[] = {
        {"demo/demo.txd", tools_test::BuiltDemoModels() / "demo.txd"},
        {"demo/demo.bsp", tools_test::BuiltDemoModels() / "demo.bsp"},
        {"demo/crate.dff", tools_test::BuiltDemoModels() / "crate.dff"},
        {"streams/DEMO.RWS", tools_test::BuiltDemoData() / "bin/DirectX/DEMO.RWS"},
    };
    for (const auto &[name, again] : twice) {
        std::ifstream a(scratch / name, std::ios::binary), b(again, std::ios::binary);
        ASSERT_TRUE(a && b) << name << " " << again;
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                               std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>()))
            << name;
    }

    test_support::DemoLevelEngine engine(160, 120);
    RwCamera *const camera = engine.Camera();
    ASSERT_NE(camera, nullptr);
    {
        // The framework's part of a level load (the engine holds the dispatcher with its chunks
        // and the game's classes the level names): the handlers.
        RWS::CEngineResource engineResources;
        CWorldGeometryResource worldGeometry;
        CEntityNameListResource names;
        CTextureResource textures;
        std::ifstream in(scratch / "streams/DEMO.RWS", std::ios::binary);
        const std::vector<uint8_t> level{std::istreambuf_iterator<char>(in), {}};
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(level.data(), level.size());
        CDemoScene scene;
        ASSERT_TRUE(scene.LoadStream(*stream));
        LoadProgressStream::Close(stream);
        EXPECT_TRUE(scene.LoadedCleanly());
        // The HUD's pictures, by the names of their texture resources, at the recipes' sizes.
        const CImageRenderer *const images = CImageRenderer::GetExisting();
        ASSERT_NE(images, nullptr);
        EXPECT_EQ(images->GetImageWidth(images->FindImage("scoredigits")), 230);
        EXPECT_EQ(images->GetImageHeight(images->FindImage("ScoreDigits")), 64);
        EXPECT_EQ(images->GetImageWidth(images->FindImage("WeaponIcon")), 64);
        // The resources by name, the crate entity by its name, its copy of the model in the world.
        EXPECT_NE(ResourceRegistry::FindByName("crate"), nullptr);
        EXPECT_NE(ResourceRegistry::FindByName("demo"), nullptr);
        auto *const crate = dynamic_cast<CAnimatedProp *>(EntityRegistry::FindByName("Crate"));
        ASSERT_NE(crate, nullptr);
        ASSERT_NE(crate->GetClump(), nullptr);
        EXPECT_EQ(RpClumpGetWorld(crate->GetClump()), scene.World());
        EXPECT_FLOAT_EQ(RwFrameGetMatrix(RpClumpGetFrame(crate->GetClump()))->pos.y, 1.0f);
        // The character's costume holds its clump and its four animations; its copies play them.
        auto *const costume = dynamic_cast<CActorAppearanceTemplate *>(EntityRegistry::FindByName("HeroCostume"));
        ASSERT_NE(costume, nullptr);
        EXPECT_EQ(costume->GetTemplateClump(), ResourceRegistry::FindByName("hero"));
        EXPECT_EQ(costume->GetAnimationGuids().size(), 4u);
        {
            const std::unique_ptr<CAnimatedClump> hero(costume->CreateInstance());
            ASSERT_NE(hero, nullptr);
            EXPECT_EQ(hero->GetAnimController()->GetNumClips(), 4);
            EXPECT_TRUE(hero->MapAnimation("walk", 1, 0, 1.0f));
            EXPECT_TRUE(hero->PlayAnimation(1, 0.0f));
            EXPECT_NE(hero->Update(), 0);
        }
        // Four groups of world geometry, two of them opaque, the crate, the walking actor's costume,
        // the door, the destructible crate's look, the hover board with its colour stripe, its
        // three pads and the machine-gun gate, the two watchers' pillars, the rider's costume, the
        // five pick-ups' tokens, and the lap's three gates (their markers stand only once a level
        // script spawns them).
        EXPECT_EQ(RpWorldGetNumClumps(scene.World()), 23);
        auto *const door = dynamic_cast<CAnimatedEnvironment *>(EntityRegistry::FindByName("DemoDoor"));
        ASSERT_NE(door, nullptr);
        EXPECT_EQ(RpClumpGetWorld(door->GetClump()), scene.World());
        EXPECT_EQ(door->GetClipIndex(), 0);
        EXPECT_NE(EntityRegistry::FindByName("BoostBoard"), nullptr);
        EXPECT_GT(CWorldGeometryResource::GetTriangleTotal(), 100u);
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
        EXPECT_EQ(ResourceRegistry::Count(), 0u);
        EXPECT_EQ(EntityRegistry::Count(), 0u);
    }
}

// A level names a clump by its source's name (NAME.clump) or by the model file it is written to
// (NAME.dff), which is the name the stream then carries; another name finds no clump.
TEST(ContentBuild, ALevelNamesAClumpByItsSourceOrByItsModelFile)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    std::ofstream(scratch / "src" / "t.tex") << "texture t checker 8 8 2 ffffff 000000\n";
    std::ofstream(scratch / "src" / "token.clump") << "box t 0 0 0 1 1 1\n";
    std::ofstream(scratch / "src" / "a.level") << "level A\n"
                                                  "clump token {6C0DE001-0000-4000-8000-00000000D001}\n"
                                                  "clump token.dff {6C0DE001-0000-4000-8000-00000000D002}\n";
    const auto built = Build(scratch / "src", scratch / "out", scratch / "streams");
    ASSERT_EQ(built.status, 0) << built.output;
    std::ifstream in(scratch / "streams" / "A.RWS", std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(stream.empty());
    EXPECT_NE(stream.find(std::string("token.dff\0", 10)), std::string::npos);
    EXPECT_NE(stream.find(std::string("token\0", 6)), std::string::npos);

    for (const char *name : {"token.dffx", "token.DFF", "other.dff", ".dff"}) {
        ScratchDir wrong;
        std::filesystem::copy(scratch / "src", wrong / "src");
        std::ofstream(wrong / "src" / "a.level", std::ios::trunc)
            << "level A\nclump " << name << " {6C0DE001-0000-4000-8000-00000000D001}\n";
        const auto result = Build(wrong / "src", wrong / "out", wrong / "streams");
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_NE(result.output.find(std::string("a.level:2: no clump '") + name + "'"), std::string::npos)
            << result.output;
    }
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
        {"e.level", "level E\nentity CAnimatedProp {bad} Crate\nend\n", "e.level:2: '{bad}' is not a GUID"},
        {"f.level", "level F\nentity CAnimatedProp {6C0DE001-0000-4000-8000-0000000E0001}\n",
         "f.level:2: the entity of line 2 has no 'end'"},
        {"g.level", "level G\ntextures missing {6C0DE001-0000-4000-8000-00000000D001}\n",
         "g.level:2: no texture dictionary 'missing'"},
        {"h.level", "entity CAnimatedProp {6C0DE001-0000-4000-8000-0000000E0001}\nend\n", "h.level:1: no 'level'"},
        {"i.level",
         "level I\nentity CAnimatedProp {6C0DE001-0000-4000-8000-0000000E0001}\nmodel "
         "{6C0DE001-0000-4000-8000-00000000D003}\nend\n",
         "i.level:2: the model {6C0DE001-0000-4000-8000-00000000D003} is no resource of the level"},
        {"j.level",
         "level J\nnames n {6C0DE001-0000-4000-8000-00000000D001}\nclump c {6C0DE001-0000-4000-8000-00000000D001}\n",
         "j.level:3: the GUID {6C0DE001-0000-4000-8000-00000000D001} is given twice"},
        {"k.level", "level K\nentity C {6C0DE001-0000-4000-8000-0000000E0001} A\ninstances 0\nend\n",
         "k.level:3: 'instances' takes a count from 1 to 1024"},
        {"l.tex", "texture n.png digits 25 8 2 ffffff 00000000\n",
         "l.tex:1: a 'digits' strip is ten cells wide: its width is a multiple of 10"},
        {"m.tex", "texture n.png badge 8 8 ffffff 000000\n", "m.tex:1: kinds: "},
        {"o.tex", "texture n.png buttons 16 16 2 ff0000 00ff00 0000ff\n", "o.tex:1: kinds: "},
        {"p.tex", "texture n.png buttons 16 10 2 ff0000 00ff00 0000ff ffffff\n",
         "p.tex:1: a 'buttons' sheet is at least 8 texels each way, its width even, its height a multiple of 4"},
        {"n.level", "level N\ntexture T nodot {6C0DE001-0000-4000-8000-00000000D001}\n",
         "n.level:2: 'texture' needs a resource name, a path with the texture's name and a GUID"},
        {"l.level", "level L\ncollision nowhere {6C0DE001-0000-4000-8000-00000000D001}\n",
         "l.level:2: no world 'nowhere' for collision"},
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
