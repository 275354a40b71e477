// The game flow's test ground: the engine on the fake device, the chunk dispatcher with the
// framework's resource handlers, the logic manager in running mode, the game-script manager,
// and helpers that make entities from level streams, load script resources, run script text and
// tick the logic.
#pragma once

#include "engine/core/stream.h"
#include "engine/world/world_attach.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/level_loader.h"
#include "framework/levels/level_stream_writer.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/debug_stream.h"
#include "framework/shell/logic_manager.h"
#include "game/flow/game_play_manager.h"
#include "platform/input_manager_base.h"
#include "script/auxlib.h"
#include "tests/support/debug_capture.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/level_settings.h"
#include "tests/support/scratch_drive.h"
#include "tests/support/script_chunks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace flow_test {

// What the game writes to the debug stream during a test (kept off standard error).
using test_support::DebugCapture;

// The input manager the game makes once for the run, without devices.
class TestInputManager : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return false; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float, int32_t, bool) override {}
};

// Mounts the drive with a stream for each level named that reads whole and loads (one script
// resource of its own, and the level-settings entity that names the level): a level the game asks
// for is entered only when it loads. GLOBAL carries the save data instead, as the game needs it
// to start: its entity, named "SaveGameData".
inline void WriteLoadableLevels(engine_test::ScratchDrive &drive, std::initializer_list<const char *> names)
{
    ASSERT_TRUE(drive.Mount());
    std::filesystem::create_directories(drive / "Streams");
    uint32_t n = 0;
    for (const char *name : names) {
        const std::string text = "return 1\n";
        LevelStreamWriter level;
        level.EmbeddedResource(
            {std::string(name) + ".scr", RwsGuid{{0x1E7E1, ++n, 0xC0, 0xC0}}, "SCRIPT", "", "", false},
            std::vector<uint8_t>(text.begin(), text.end()));
        if (std::string(name) == "GLOBAL") {
            const RwsGuid save{{0x1E7E1, 0x5A7E, 0xC0, 1}};
            level.EntityNameList("GLOBAL.names", RwsGuid{{0x1E7E1, 0x5A7E, 0xC0, 2}}, {{save, "SaveGameData"}});
            level.CreateEntity(AttributePacketWriter("CSaveGameData").InstanceId(save).Finish(), true);
        } else {
            test_support::AddLevelSettings(level, name);
        }
        std::ofstream(drive / "Streams" / (std::string(name) + ".RWS"), std::ios::binary)
            .write(reinterpret_cast<const char *>(level.Bytes().data()), std::streamsize(level.Bytes().size()));
    }
}

class FlowTest : public engine_test::EngineTest {
protected:
    // Scenes make worlds, lights and clumps: the world library is attached as in the game.
    void RegisterPlugins() override { ASSERT_TRUE(RpWorldPluginAttach()); }
    void SetUp() override
    {
        EngineTest::SetUp();
        loader = new CLevelLoader();
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        manager = CGamePlayManager::Create();
        L = manager->GetState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        CGamePlayManager::DestroyInstance();
        delete loader;
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
        EngineTest::TearDown();
    }

    // Loads the text as a "SCRIPT" resource of that name (one that does not compile only when it
    // is kept, as the design workspace's are).
    void AddScript(const std::string &name, const std::string &text,
                   UnusableResource unusable = UnusableResource::NotLoaded)
    {
        RwMemory memory = {reinterpret_cast<RwUInt8 *>(const_cast<char *>(text.data())), RwUInt32(text.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_NE(stream, nullptr);
        ++resources;
        ASSERT_NE(ResourceRegistry::LoadEmbedded(name.c_str(), RwsGuid{{resources, 0x5C, 0x5C, 0x5C}}, "SCRIPT", stream,
                                                 RwUInt32(text.size()), unusable),
                  nullptr);
        RwStreamClose(stream, nullptr);
    }
    // Makes the packet's entity as a level stream does (a persistent one outlives its level);
    // false when the stream could not be read at all.
    static bool CreateFromLevelStream(const std::vector<uint8_t> &packet, bool persistent)
    {
        LevelStreamWriter level;
        level.CreateEntity(packet, persistent);
        const std::vector<uint8_t> &bytes = level.Bytes();
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
        EXPECT_NE(stream, nullptr);
        if (!stream)
            return false;
        EXPECT_TRUE(CStreamHandler::GetExisting()->ProcessStream(*stream));
        LoadProgressStream::Close(stream);
        return true;
    }
    // Runs the chunk; "" when it succeeds, else the error message.
    std::string Run(const std::string &code) { return test_support::RunScriptChunk(L, code); }
    // tostring of the expression, or "error: ...".
    std::string Eval(const std::string &expression) { return test_support::EvalScriptExpression(L, expression); }
    static void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            CLogicManager::Poll();
    }

    CLevelLoader *loader = nullptr;
    CGamePlayManager *manager = nullptr;
    scr_State *L = nullptr;
    uint32_t resources = 0;
};

}  // namespace flow_test
