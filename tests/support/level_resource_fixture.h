// Level loading outside the game: the engine on the Direct3D 9 driver over the software device
// (the full profile, a 32 by 32 window in memory only) with the world plug-in, the level
// stream's resource chunks registered and three empty worlds for the level scene. A level
// stream, given as bytes, goes through the stream handler as the game's loading sends it.
// Tearing down unloads every resource and clears the level scene before the engine stops.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/shared/framework_services.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"

namespace test_support {

class LevelResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedAdapter = gfx::DefaultAdapterConfig();
        gfx::AdapterConfig config;
        config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        desc.width = 32;
        desc.height = 32;
        desc.memoryOnly = true;
        window = os::Window::Create(desc);
        RwD3D9Install();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 4 << 20));
        ASSERT_TRUE(RpWorldPluginAttach());
        const RwEngineOpenParams params = {window.get()};
        ASSERT_TRUE(RwEngineOpen(&params));
        ASSERT_TRUE(RwEngineStart());
        RegisterResourceChunks();
        RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        for (RpWorld *&world : worlds)
            world = RpWorldCreate(&box);
    }
    void TearDown() override
    {
        ResourceRegistry::UnloadAll();
        HideLevelScene(&shownWorlds);
        GetFrameworkServices().occlusion = OcclusionHooks();
        for (RpWorld *world : worlds)
            RpWorldDestroy(world);
        UnregisterResourceChunks();
        CStreamHandler::DestroyInstance();
        EXPECT_TRUE(RwEngineStop());
        EXPECT_TRUE(RwEngineClose());
        EXPECT_TRUE(RwEngineTerm());
        RwEngineSetDriver(nullptr, nullptr);
        gfx::SetDefaultAdapterConfig(savedAdapter);
    }

    // Sends the level stream through the stream handler; what ProcessStream answers (false when
    // the bytes make no stream).
    static bool ProcessLevelBytes(const std::vector<uint8_t> &bytes)
    {
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
        if (!stream)
            return false;
        const bool sound = CStreamHandler::GetExisting()->ProcessStream(*stream);
        LoadProgressStream::Close(stream);
        return sound;
    }

    gfx::AdapterConfig savedAdapter;
    std::unique_ptr<os::Window> window;
    RpWorld *worlds[3] = {};
    // The worlds shown as the level scene (ShowWorlds) that world geometry and models fill.
    CLevelWorlds shownWorlds;
    void ShowWorlds()
    {
        shownWorlds = CLevelWorlds(worlds[0], worlds[1], worlds[2]);
        EXPECT_TRUE(ShowLevelScene(&shownWorlds));
    }
};

}  // namespace test_support
