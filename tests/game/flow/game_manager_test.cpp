// The game's two generations of managers through the real scene manager and scenes: the orders
// in which they are made and deleted, a level switch that starts the per-level set afresh (the
// physics world back at its defaults, the input manager's focus stack empty), the scene's input
// focus, and managers that exist already left to their owner.
#include "framework/shell/logic_manager.h"
#include "game/flow/game_manager.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/scene.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "physics/physics_world.h"
#include "platform/input_manager_base.h"
#include "platform/input_manager_win32.h"
#include "tests/game/flow/flow_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace flow_test {
namespace {

uint32_t g_now = 0;
uint32_t FakeClock() { return g_now += 100; }

class TestInputManager : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return false; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float, int32_t, bool) override {}
};

class GameManagerTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        // The scene manager makes the script state itself, as in the game.
        CGamePlayManager::DestroyInstance();
        g_now = 0;
        GetGameplayServices().loadingClock = FakeClock;
        SetManagerTrace([this](const char *name, bool created) { (created ? made : deleted).push_back(name); });
    }
    void TearDown() override
    {
        CSceneManager::DestroyInstance();
        SetManagerTrace(nullptr);
        GetGameplayServices().loadingClock = nullptr;
        FlowTest::TearDown();
    }
    void FinishLoading(CSceneManager *scenes)
    {
        for (int ticks = 0; scenes->IsLevelLoading() && ticks < 1000; ++ticks)
            Tick();
    }
    // The game-wide managers this program has, in the table's order (or the deletion order).
    static std::vector<std::string> GameWide(bool deletion)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < kGameManagerCount; ++i) {
            const GameManager manager = deletion ? kGameManagerDeletion[i] : GameManager(i);
            if (IsGameManagerSlotFilled(manager))
                names.push_back(GameManagerName(manager));
        }
        return names;
    }

    // The names of the order that are among those seen, in the order's sequence; a name seen
    // that the order lacks is added at the end, so that the comparison fails on it.
    static std::vector<std::string> InTheGamesOrder(const std::vector<std::string> &seen,
                                                const std::vector<std::string> &order)
    {
        std::vector<std::string> expected;
        for (const std::string &name : order)
            if (std::count(seen.begin(), seen.end(), name) > 0)
                expected.push_back(name);
        for (const std::string &name : seen)
            if (std::find(order.begin(), order.end(), name) == order.end())
                expected.push_back(name);
        return expected;
    }

    std::vector<std::string> made, deleted;
};

TEST_F(GameManagerTest, TheOrderTablesNameEveryManagerOnce)
{
    const std::vector<std::string> gameWide = {
        "CGamePlayManager", "CSplineManagerCollection", "COcclusionSystem", "CObjectFactory", "DUVAudio",
        "CAudioSystem",     "CLocalizationManager",     "CHUD",             "CImageRenderer", "CTextRenderer",
        "CStatistics",      "CSaveGameData",            "CGameplayFlow",    "CGlobalGameplay"};
    const std::vector<std::string> gameWideDeletion = {
        "CSaveGameData",  "CStatistics",      "CHUD",          "CImageRenderer",  "CTextRenderer",
        "CLocalizationManager", "CAudioSystem", "DUVAudio",     "CObjectFactory",  "COcclusionSystem",
        "CGameplayFlow",  "CGlobalGameplay",  "CSplineManagerCollection", "CGamePlayManager"};
    const std::vector<std::string> perLevel = {"CScriptManager", "CCamera",            "CPhysicsWorld",    "CWbRender",
                                               "CShowTextManager", "CInputManagerWin32", "CConversationHUD", "CFMVBehavior"};
    const std::vector<std::string> perLevelDeletion = {"CConversationHUD", "CInputManagerWin32", "CShowTextManager",
                                                       "CWbRender",        "CPhysicsWorld",      "CCamera",
                                                       "CScriptManager",   "CFMVBehavior"};
    for (size_t i = 0; i < kGameManagerCount; ++i) {
        EXPECT_EQ(GameManagerName(GameManager(i)), gameWide[i]) << i;
        EXPECT_EQ(GameManagerName(kGameManagerDeletion[i]), gameWideDeletion[i]) << i;
    }
    for (size_t i = 0; i < kLevelManagerCount; ++i) {
        EXPECT_EQ(LevelManagerName(LevelManager(i)), perLevel[i]) << i;
        EXPECT_EQ(LevelManagerName(kLevelManagerDeletion[i]), perLevelDeletion[i]) << i;
    }
}

TEST_F(GameManagerTest, TheSceneManagerMakesAndDeletesTheGameWideManagersInOrder)
{
    // The game flow's own are always there; the audio stays with the program's start-up.
    for (GameManager own : {GameManager::GamePlayManager, GameManager::OcclusionSystem, GameManager::Localization,
                            GameManager::TextRenderer, GameManager::GameplayFlow, GameManager::GlobalGameplay})
        EXPECT_TRUE(IsGameManagerSlotFilled(own)) << GameManagerName(own);
    EXPECT_FALSE(IsGameManagerSlotFilled(GameManager::AudioCore));
    CSceneManager::Create();
    EXPECT_EQ(made, GameWide(false));
    // The game's order: what this program's scene manager makes comes in it (the audio, which
    // the program's start-up makes first, and the managers of libraries this test leaves out are
    // not among them).
    EXPECT_EQ(made, InTheGamesOrder(made, {"CGamePlayManager", "CSplineManagerCollection", "COcclusionSystem",
                                       "CObjectFactory", "DUVAudio", "CAudioSystem", "CLocalizationManager", "CHUD",
                                       "CImageRenderer", "CTextRenderer", "CStatistics", "CSaveGameData",
                                       "CGameplayFlow", "CGlobalGameplay"}));
    EXPECT_NE(CGameplayFlow::GetExisting(), nullptr);
    made.clear();
    CSceneManager::DestroyInstance();
    EXPECT_EQ(deleted, GameWide(true));
    EXPECT_EQ(deleted, InTheGamesOrder(deleted, {"CSaveGameData", "CStatistics", "CHUD", "CImageRenderer",
                                             "CTextRenderer", "CLocalizationManager", "CAudioSystem", "DUVAudio",
                                             "CObjectFactory", "COcclusionSystem", "CGameplayFlow", "CGlobalGameplay",
                                             "CSplineManagerCollection", "CGamePlayManager"}));
    EXPECT_EQ(CGamePlayManager::GetExisting(), nullptr);
    EXPECT_EQ(CGameplayFlow::GetExisting(), nullptr);
}

TEST_F(GameManagerTest, AManagerThatExistsAlreadyIsLeftToItsOwner)
{
    CGameplayFlow *const goal = CGameplayFlow::Create();
    CSceneManager::Create();
    EXPECT_EQ(CGameplayFlow::GetExisting(), goal);
    CSceneManager::DestroyInstance();
    EXPECT_EQ(CGameplayFlow::GetExisting(), goal);
    for (const std::string &name : made)
        EXPECT_NE(name, "CGameplayFlow");
    CGameplayFlow::DestroyInstance();
}

TEST_F(GameManagerTest, EverySceneMakesAndDeletesItsOwnManagersInOrderAndALevelSwitchStartsThemAfresh)
{
    TestInputManager input;
    CSceneManager *const scenes = CSceneManager::Create();
    made.clear();
    scenes->Start();
    FinishLoading(scenes);
    const std::vector<std::string> perLevel = {"CScriptManager", "CCamera", "CPhysicsWorld", "CWbRender"};
    EXPECT_EQ(made, perLevel);
    // The scene holds a focus id of the input manager's.
    const int32_t focus = CScene::GetExisting()->GetInputContext();
    EXPECT_GE(focus, 0);
    CPhysicsWorld *const first = CPhysicsWorld::GetExisting();
    const int solver = first->GetSolverType();
    const float size = first->GetWorldSize();
    first->SetSolverType(solver + 1);
    first->SetWorldSize(size * 2.0f + 1.0f);

    made.clear();
    deleted.clear();
    scenes->SwitchLevel("NEXT");
    FinishLoading(scenes);
    EXPECT_EQ(deleted, (std::vector<std::string>{"CWbRender", "CPhysicsWorld", "CCamera", "CScriptManager"}));
    EXPECT_EQ(made, perLevel);
    // The new level's physics world has the defaults again.
    EXPECT_EQ(CPhysicsWorld::GetExisting()->GetSolverType(), solver);
    EXPECT_EQ(CPhysicsWorld::GetExisting()->GetWorldSize(), size);
    const int32_t last = CScene::GetExisting()->GetInputContext();
    EXPECT_GE(last, 0);

    // Once the scene is gone its focus id is free again.
    CSceneManager::DestroyInstance();
    EXPECT_EQ(CScene::GetExisting(), nullptr);
    std::vector<int32_t> taken;
    for (int i = 0; i < CInputManagerBase::kFocusIdCount; ++i)
        taken.push_back(input.AcquireFocus());
    EXPECT_NE(std::find(taken.begin(), taken.end(), last), taken.end());
    for (int32_t id : taken)
        input.UnAcquireFocus(id);
}

TEST_F(GameManagerTest, EachSceneMakesAllEightOfItsManagersInTheGamesOrdersWithAFreshInputManager)
{
    // The texts, the conversation panel and the video belong to libraries above the game flow:
    // stood in for here.
    const LevelManager above[] = {LevelManager::ShowTextManager, LevelManager::ConversationHud, LevelManager::Video};
    GameManagerSlot standIn;
    standIn.create = [] { return true; };
    standIn.destroy = [] { return true; };
    for (const LevelManager manager : above)
        SetLevelManagerSlot(manager, standIn);
    const std::vector<std::string> order = {"CScriptManager",   "CCamera",           "CPhysicsWorld",
                                            "CWbRender",        "CShowTextManager",  "CInputManagerWin32",
                                            "CConversationHUD", "CFMVBehavior"};
    const std::vector<std::string> deletion = {"CConversationHUD", "CInputManagerWin32", "CShowTextManager",
                                               "CWbRender",        "CPhysicsWorld",      "CCamera",
                                               "CScriptManager",   "CFMVBehavior"};
    ASSERT_EQ(CInputManagerBase::GetCurrent(), nullptr);
    CSceneManager *const scenes = CSceneManager::Create();
    made.clear();
    scenes->Start();
    FinishLoading(scenes);
    EXPECT_EQ(made, order);
    // The scene took its focus from its level's own input manager.
    CInputManagerBase *const first = CInputManagerBase::GetCurrent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, CInputManagerWin32::GetExisting());
    EXPECT_EQ(first->GetFocusOwner(), CScene::GetExisting()->GetInputContext());
    first->AcquireFocus();  // a focus the level left taken
    EXPECT_EQ(first->GetFocusStackDepth(), 2);

    made.clear();
    deleted.clear();
    scenes->SwitchLevel("NEXT");
    FinishLoading(scenes);
    EXPECT_EQ(deleted, deletion);
    EXPECT_EQ(made, order);
    // The next level's controls start with the scene's focus alone.
    ASSERT_NE(CInputManagerBase::GetCurrent(), nullptr);
    EXPECT_EQ(CInputManagerBase::GetCurrent()->GetFocusStackDepth(), 1);
    deleted.clear();
    CSceneManager::DestroyInstance();
    EXPECT_EQ(std::vector<std::string>(deleted.begin(), deleted.begin() + 8), deletion);
    EXPECT_EQ(CInputManagerBase::GetCurrent(), nullptr);
    for (const LevelManager manager : above)
        SetLevelManagerSlot(manager, GameManagerSlot{});
}

}  // namespace
}  // namespace flow_test
