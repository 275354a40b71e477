// The scene manager's design-mode chunks: registered only in design mode, and what each of the
// eight does to the manager, the scene, the game script and the two level events, fed through
// the chunk dispatcher as the workspace sends them.
#include "framework/diagnostics/system_debug_info.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/level_stream_writer.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/runtime_configuration.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/scene.h"
#include "game/flow/scene_manager.h"
#include "tests/game/flow/flow_fixture.h"
#include "tests/support/script_chunks.h"

#include <initializer_list>

namespace flow_test {
namespace {

constexpr uint32_t kWorkspaceChunkTypes[] = {1856, 1857, 1858, 1859, 1860, 1861, 1862, 1863};

// A game script whose root state counts its entries and the two level events (with the
// sender checked).
constexpr const char *kCountingScript =
    "Root = { EnterState = function() rootEntered = (rootEntered or 0) + 1 end,"
    "  ParseEventHandler{ function() SceneManager:LevelEnter() end,"
    "    function() if Sender == SceneManager then enters = (enters or 0) + 1 end end },"
    "  ParseEventHandler{ function() SceneManager:LevelExit() end,"
    "    function() if Sender == SceneManager then exits = (exits or 0) + 1 end end } }"
    "Root._State = ParseState(Root) return Root";

struct ExitCounter {
    void OnExit(const char *) { ++exits; }
    int exits = 0;
};

class WorkspaceChunksTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        ASSERT_NE(CStreamHandler::GetExisting(), nullptr);
        ownsConfiguration = CRuntimeConfiguration::GetExisting() == nullptr;
        configuration = ownsConfiguration ? CRuntimeConfiguration::Create() : CRuntimeConfiguration::GetExisting();
        wasDesignMode = configuration->IsDesignMode();
        configuration->SetDesignMode(true);
    }
    void TearDown() override
    {
        CSceneManager::UnregisterWorkspaceHandlers();
        CSceneManager::DestroyInstance();
        configuration->SetDesignMode(wasDesignMode);
        if (ownsConfiguration)
            CRuntimeConfiguration::DestroyInstance();
        FlowTest::TearDown();
    }

    // Sends the chunks, without payload, in one stream.
    static void Send(std::initializer_list<uint32_t> types)
    {
        LevelStreamWriter writer;
        for (const uint32_t type : types)
            writer.Chunk(type, {});
        SendBytes(writer.Bytes());
    }
    static void SendBytes(const std::vector<uint8_t> &bytes)
    {
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(CStreamHandler::GetExisting()->ProcessStream(*stream));
        LoadProgressStream::Close(stream);
    }
    static bool AllRegistered(bool expected)
    {
        for (const uint32_t type : kWorkspaceChunkTypes) {
            if ((CStreamHandler::GetExisting()->GetChunkHandler(type) != nullptr) != expected)
                return false;
        }
        return true;
    }

    CRuntimeConfiguration *configuration = nullptr;
    bool ownsConfiguration = false;
    bool wasDesignMode = false;
};

TEST_F(WorkspaceChunksTest, TheChunksExistOnlyInDesignMode)
{
    configuration->SetDesignMode(false);
    CSceneManager::RegisterWorkspaceHandlers();
    EXPECT_TRUE(AllRegistered(false));

    configuration->SetDesignMode(true);
    CSceneManager::RegisterWorkspaceHandlers();
    EXPECT_TRUE(AllRegistered(true));
    // Outside design mode the unregistering leaves them too: it does nothing at all.
    configuration->SetDesignMode(false);
    CSceneManager::UnregisterWorkspaceHandlers();
    EXPECT_TRUE(AllRegistered(true));
    configuration->SetDesignMode(true);
    CSceneManager::UnregisterWorkspaceHandlers();
    EXPECT_TRUE(AllRegistered(false));
}

TEST_F(WorkspaceChunksTest, TheWorkspaceDrivesALevelFromCreationToDeletion)
{
    AddScript("GameScript.scr", kCountingScript);
    CSceneManager::RegisterWorkspaceHandlers();
    ASSERT_EQ(CSceneManager::GetExisting(), nullptr);

    // Without a manager the script, event and unload chunks do nothing.
    Send({1857, 1858, 1861, 1862, 1863});
    EXPECT_EQ(CSceneManager::GetExisting(), nullptr);
    EXPECT_EQ(Eval("rootEntered"), "nil");

    Send({1856});
    CSceneManager *const scenes = CSceneManager::GetExisting();
    ASSERT_NE(scenes, nullptr);
    Send({1856});
    EXPECT_EQ(CSceneManager::GetExisting(), scenes);
    EXPECT_FALSE(scenes->IsScriptStarted());
    EXPECT_EQ(CScene::GetExisting(), nullptr);

    // The globals and the game script; a second start chunk is ignored.
    Send({1857, 1857});
    EXPECT_TRUE(scenes->IsScriptStarted());
    EXPECT_EQ(Eval("rootEntered"), "1");
    EXPECT_EQ(Eval("SceneManager ~= nil and Global ~= nil"), "true");
    // No level yet: the level events are not raised.
    Send({1861, 1862});
    EXPECT_EQ(Eval("enters"), "nil");
    EXPECT_EQ(Eval("exits"), "nil");

    Send({1860});
    EXPECT_TRUE(scenes->IsLevelEntered());
    const CScene *const first = CScene::GetExisting();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), nullptr);
    Send({1861, 1861, 1862});
    EXPECT_EQ(Eval("enters"), "2");
    EXPECT_EQ(Eval("exits"), "1");

    // A fresh empty scene replaces the one there; the level's entities go first.
    {
        AttributePacketWriter settings("CSceneBehavior");
        settings.InstanceId(RwsGuid{{0x5E7, 1, 2, 3}});
        LevelStreamWriter level;
        level.CreateEntity(settings.Finish());
        SendBytes(level.Bytes());
        ASSERT_NE(EntityRegistry::FindById(RwsGuid{{0x5E7, 1, 2, 3}}), nullptr);
    }
    Send({1860});
    EXPECT_EQ(EntityRegistry::FindById(RwsGuid{{0x5E7, 1, 2, 3}}), nullptr);
    ASSERT_NE(CScene::GetExisting(), nullptr);
    EXPECT_TRUE(scenes->IsLevelEntered());

    Send({1863});
    EXPECT_FALSE(scenes->IsLevelEntered());
    EXPECT_EQ(CScene::GetExisting(), nullptr);
    Send({1861, 1862, 1863});
    EXPECT_EQ(Eval("enters"), "2");
    EXPECT_EQ(Eval("exits"), "1");

    Send({1859});
    EXPECT_EQ(CSceneManager::GetExisting(), nullptr);
    Send({1859});
    EXPECT_EQ(CSceneManager::GetExisting(), nullptr);
}

TEST_F(WorkspaceChunksTest, DeletingTheManagerDeletesItsSceneWithoutALevelExit)
{
    AddScript("GameScript.scr", kCountingScript);
    CSceneManager::RegisterWorkspaceHandlers();
    // The empty-scene chunk makes a manager of its own when none exists.
    Send({1860});
    ASSERT_NE(CSceneManager::GetExisting(), nullptr);
    EXPECT_TRUE(CSceneManager::GetExisting()->IsLevelEntered());
    ASSERT_NE(CScene::GetExisting(), nullptr);
    Send({1857});
    ExitCounter counter;
    CSceneManager::GetExisting()->m_levelExitEvent.AddDelegate(&counter, &ExitCounter::OnExit, 0);
    // The game-script manager goes with the scene manager: the script state is not used after.
    Send({1859});
    EXPECT_EQ(CSceneManager::GetExisting(), nullptr);
    EXPECT_EQ(CScene::GetExisting(), nullptr);
    EXPECT_EQ(counter.exits, 0);
}

// The workspace deletes the scene manager, and its script state with it, and makes it again: the
// new state has the globals of what outlived the old one, such as the debug information the
// shell made and published once at start-up.
TEST_F(WorkspaceChunksTest, AManagerMadeAgainGivesItsNewScriptStateTheGlobalsOfWhatOutlivedTheLast)
{
    const bool madeInfo = CSystemDebugInfo::GetExisting() == nullptr;
    if (madeInfo)
        CSystemDebugInfo::Create();
    // The workspace's scene managers make their own game-script managers.
    CGamePlayManager::DestroyInstance();
    manager = nullptr;
    L = nullptr;
    AddScript("GameScript.scr", kCountingScript);
    CSceneManager::RegisterWorkspaceHandlers();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        Send({1856, 1857});
        ASSERT_NE(CGamePlayManager::GetExisting(), nullptr);
        scr_State *const state = CGamePlayManager::GetExisting()->GetState();
        ASSERT_NE(state, nullptr);
        // A new state: nothing of the last one's is there.
        EXPECT_EQ(test_support::EvalScriptExpression(state, "seenBefore"), "nil");
        EXPECT_EQ(test_support::RunScriptChunk(state, "seenBefore = true"), "");
        EXPECT_EQ(test_support::EvalScriptExpression(state, "type(SystemDebugInfo.SetLevelCycleRuns)"), "table");
        Send({1859});
        EXPECT_EQ(CGamePlayManager::GetExisting(), nullptr);
    }
    if (madeInfo)
        CSystemDebugInfo::DestroyInstance();
}

TEST_F(WorkspaceChunksTest, InDesignModeALevelRequestDoesNotSwitch)
{
    CSceneManager::RegisterWorkspaceHandlers();
    Send({1856, 1857, 1860});
    CSceneManager *const scenes = CSceneManager::GetExisting();
    ASSERT_NE(scenes, nullptr);
    const CScene *const scene = CScene::GetExisting();
    scenes->LoadLevel("DEMO");
    Tick();
    EXPECT_EQ(CScene::GetExisting(), scene);
    EXPECT_TRUE(scenes->IsLevelEntered());
    EXPECT_EQ(scenes->GetPendingLevelName(), "");
}

}  // namespace
}  // namespace flow_test
