// The scene manager's level switching with an injected loading clock: the first level, the
// minimum loading time (which holds the logic instead of the thread), the renamed levels, the
// last level name, pausing and the two events.
#include "audio/audio_system.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "game/flow/game_play_state.h"
#include "game/flow/scene.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "physics/physics_world.h"
#include "platform/input_manager_base.h"
#include "tests/game/flow/flow_fixture.h"
#include "tests/support/scratch_drive.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace flow_test {
namespace {

uint32_t g_sceneNow = 0;

// Every reading of the clock is 100 ms after the previous: a load takes 100 ms, and each tick of
// a held logic reads the clock once.
uint32_t SceneClock() { return g_sceneNow += 100; }

// After a 100 ms load the loading time has 3900 ms to run, 100 ms a tick: the 39th tick ends it
// and runs, the 38 before it only wait.
constexpr int kHeldTicks = 38;

// What the manager said of the levels it could not load.
struct LoadFailures {
    void NotLoaded(const char *level) { notLoaded += std::string(level) + ";"; }
    void Unreadable(const char *level) { unreadable += std::string(level) + ";"; }
    std::string notLoaded, unreadable;
};

class SceneManagerTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        g_sceneNow = 0;
        GetGameplayServices().loadingClock = SceneClock;
        scenes = CSceneManager::Create();
    }
    void TearDown() override
    {
        CSceneManager::DestroyInstance();
        CAudioSystem::DestroyInstance();
        GetGameplayServices().loadingClock = nullptr;
        FlowTest::TearDown();
    }
    // Ticks until the level being loaded is entered (the ticks that only waited).
    int FinishLoading()
    {
        int ticks = 0;
        while (scenes->IsLevelLoading() && ticks < 1000) {
            Tick();
            ++ticks;
        }
        return ticks - 1;  // the last tick entered the level and ran
    }
    // Asks for the level and ticks through its loading time: the level is entered, and the levels
    // the manager could not enter so far are `unreadable`.
    void ExpectEntered(const char *level, const LoadFailures &failures, const char *unreadable)
    {
        scenes->LoadLevel(level);
        Tick();
        FinishLoading();
        EXPECT_TRUE(scenes->IsLevelEntered());
        EXPECT_EQ(failures.unreadable, unreadable);
    }
    CSceneManager *scenes = nullptr;
};

TEST_F(SceneManagerTest, WithoutARequestTheFirstLevelIsTestleve)
{
    scenes->Start();
    ASSERT_NE(CScene::GetExisting(), nullptr);
    EXPECT_EQ(CScene::GetExisting()->GetName(), nullptr);
    EXPECT_FLOAT_EQ(CScene::GetExisting()->GetDeathHeight(), -50.0f);
    EXPECT_EQ(scenes->GetLastLevelName(), "");
    // Loaded, and waiting for the rest of its loading time with the logic held.
    EXPECT_FALSE(scenes->IsLevelEntered());
    EXPECT_TRUE(CLogicManager::IsHeld());
    EXPECT_EQ(FinishLoading(), kHeldTicks);
    EXPECT_TRUE(scenes->IsLevelEntered());
    EXPECT_FALSE(CLogicManager::IsHeld());
}

// The held ticks move no clock and run nothing of the game; the tick that enters the level runs.
TEST_F(SceneManagerTest, HeldTicksMoveNoClockAndRunNoTickEvent)
{
    struct Counter {
        void Count() { ++ticks; }
        int ticks = 0;
    } counter;
    RunningTickEvent.AddDelegate(&counter, &Counter::Count, 0);
    scenes->Start();
    const uint32_t system = GetSystemClockTicks();
    const uint32_t game = GetGameClockTicks();
    for (int i = 0; i < kHeldTicks - 1; ++i)
        Tick();
    EXPECT_EQ(GetSystemClockTicks(), system);
    EXPECT_EQ(GetGameClockTicks(), game);
    EXPECT_EQ(counter.ticks, 0);
    EXPECT_FALSE(scenes->IsLevelEntered());
    Tick(2);  // the last held tick, then the one that enters the level and runs
    EXPECT_TRUE(scenes->IsLevelEntered());
    EXPECT_EQ(counter.ticks, 1);
    EXPECT_EQ(GetSystemClockTicks(), system + 1);
    RunningTickEvent.RemoveDelegate(&counter, &Counter::Count);
}

// What goes on in real time through the loading page (the mix of a run without a sound device)
// hangs on the held ticks: each tick that only waits raises the held-tick event, and none other
// does.
TEST_F(SceneManagerTest, EachTickTheLoadHoldsRaisesTheHeldTickEvent)
{
    struct Counter {
        void Count() { ++ticks; }
        int ticks = 0;
    } held;
    HeldTickEvent.AddDelegate(&held, &Counter::Count, 0);
    scenes->Start();
    EXPECT_EQ(FinishLoading(), kHeldTicks);
    EXPECT_EQ(held.ticks, kHeldTicks);
    Tick(5);
    EXPECT_EQ(held.ticks, kHeldTicks);
    HeldTickEvent.RemoveDelegate(&held, &Counter::Count);
}

// A manager that goes while its level still loads leaves no hold behind.
TEST_F(SceneManagerTest, TheManagerGoingDuringTheLoadingTimeEndsTheHold)
{
    scenes->Start();
    ASSERT_TRUE(CLogicManager::IsHeld());
    CSceneManager::DestroyInstance();
    scenes = nullptr;
    EXPECT_FALSE(CLogicManager::IsHeld());
    Tick();
}

TEST_F(SceneManagerTest, TheGameScriptChoosesTheFirstLevelAndSwitchesAtThePostTick)
{
    engine_test::ScratchDrive drive;
    WriteLoadableLevels(drive, {"FIRST", "MAPMENU"});
    AddScript(
        "GameScript.scr",
        "Root = { EnterState = function() SceneManager:LoadLevel('FIRST') end,"
        "  ParseEventHandler{ function() SceneManager:LevelEnter() end,"
        "    function() entered = (entered or '') .. tostring(Sender == SceneManager) end },"
        "  ParseEventHandler{ function() SceneManager:LevelExit() end, function() exits = (exits or 0) + 1 end } }"
        "Root._State = ParseState(Root) return Root");
    scenes->Start();
    EXPECT_EQ(Eval("entered"), "nil");  // not before its loading time has passed
    FinishLoading();
    EXPECT_EQ(Eval("entered"), "true");
    EXPECT_EQ(Eval("exits"), "nil");
    EXPECT_EQ(Eval("SceneManager:GetLastLevelName()"), "");
    CScene::GetExisting()->SetName("FIRST");
    EXPECT_EQ(Eval("SceneManager:GetLevelName()"), "FIRST");

    // Later requests wait for the post-tick; the last level name is the scene being left.
    ASSERT_EQ(Run("SceneManager:LoadLevel('LOADED')"), "");
    EXPECT_EQ(scenes->GetPendingLevelName(), "LOADED");
    Tick();
    EXPECT_EQ(scenes->GetPendingLevelName(), "");
    EXPECT_EQ(Eval("exits"), "1");
    EXPECT_EQ(Eval("entered"), "true");
    EXPECT_EQ(FinishLoading(), kHeldTicks);
    EXPECT_EQ(Eval("entered"), "truetrue");
    EXPECT_EQ(Eval("SceneManager:GetLastLevelName()"), "FIRST");
}

// A level's enter handler that asks for the next level at once gets it at the next post-tick,
// whether the level was entered at start-up or by a switch.
TEST_F(SceneManagerTest, ALevelAskedForWhileALevelIsEnteredComesNext)
{
    engine_test::ScratchDrive drive;
    WriteLoadableLevels(drive, {"STARTUPL", "VIDEOLEV"});
    AddScript("GameScript.scr", "Root = { EnterState = function() SceneManager:LoadLevel('STARTUPL') end,"
                                "  ParseEventHandler{ function() SceneManager:LevelEnter() end, function()"
                                "    entered = (entered or 0) + 1"
                                "    if entered < 3 then SceneManager:LoadLevel('VIDEOLEV') end end } }"
                                "Root._State = ParseState(Root) return Root");
    scenes->Start();
    EXPECT_EQ(Eval("entered"), "1");
    EXPECT_EQ(scenes->GetPendingLevelName(), "VIDEOLEV");
    Tick();
    EXPECT_EQ(Eval("entered"), "2");
    EXPECT_EQ(scenes->GetPendingLevelName(), "VIDEOLEV");
    Tick();
    EXPECT_EQ(Eval("entered"), "3");
    EXPECT_EQ(scenes->GetPendingLevelName(), "");
}

// Each scene makes a physics world of its own with the default settings, and holds the input
// focus while it lives: the scripts' IsButtonDown reads on its behalf.
TEST_F(SceneManagerTest, EachSceneHasItsOwnPhysicsWorldAndTheInputFocus)
{
    engine_test::ScratchDrive drive;
    WriteLoadableLevels(drive, {"VIDEOLEV"});
    TestInputManager input;
    ASSERT_EQ(CPhysicsWorld::GetExisting(), nullptr);
    scenes->Start();
    FinishLoading();
    CPhysicsWorld *const first = CPhysicsWorld::GetExisting();
    ASSERT_NE(first, nullptr);
    first->SetGravity(pkVector4(0, -1, 0));
    EXPECT_EQ(CScene::GetExisting()->GetInputContext(), 0);
    EXPECT_EQ(input.GetFocusOwner(), 0);
    input.UpdateAction(DIGITAL_INPUT_ACTION_MENU_OK, true);
    EXPECT_EQ(Eval("CInputManager:IsButtonDown(CInputManager.DIGITAL_INPUT_ACTION_MENU_OK)"), "true");
    EXPECT_EQ(Eval("PhysicsWorld:GetCeilingConstraintHeight()"), "-1");

    ASSERT_EQ(Run("SceneManager:LoadLevel('VIDEOLEV')"), "");
    Tick();  // a quick level: entered at once
    CPhysicsWorld *const second = CPhysicsWorld::GetExisting();
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->GetGravity().y, -9.82f);  // the defaults again
    EXPECT_EQ(input.GetFocusIdsInUse(), 1);           // the first scene's focus was given back
    EXPECT_EQ(CScene::GetExisting()->GetInputContext(), 0);

    CSceneManager::DestroyInstance();
    scenes = nullptr;
    EXPECT_EQ(CPhysicsWorld::GetExisting(), nullptr);
    EXPECT_EQ(input.GetFocusIdsInUse(), 0);
    EXPECT_EQ(input.GetFocusOwner(), -1);
}

TEST_F(SceneManagerTest, OnlyTheQuickLevelsSkipTheMinimumLoadingTime)
{
    // "startupl" finds the stream of STARTUPL (names are matched in any case), but is no quick level.
    engine_test::ScratchDrive drive;
    WriteLoadableLevels(drive, {"GLOBAL", "STARTUPL", "VIDEOLEV", "DEMO", "MAPMENU"});
    scenes->Start();
    FinishLoading();
    struct Case {
        const char *level;
        bool waits;
    };
    const Case cases[] = {{"GLOBAL", false}, {"STARTUPL", false}, {"VIDEOLEV", false},
                          {"DEMO", true},    {"startupl", true},  {"LOADED", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        scenes->LoadLevel(c.level);
        Tick();
        EXPECT_EQ(scenes->IsLevelEntered(), !c.waits);
        EXPECT_EQ(FinishLoading(), c.waits ? kHeldTicks : -1);
        EXPECT_TRUE(scenes->IsLevelEntered());
    }
}

// A load that took the whole minimum time is entered at once.
TEST_F(SceneManagerTest, ALoadAsLongAsTheMinimumTimeEntersAtOnce)
{
    engine_test::ScratchDrive drive;
    WriteLoadableLevels(drive, {"DEMO"});
    scenes->Start();
    FinishLoading();
    GetGameplayServices().loadingClock = [] { return g_sceneNow += kMinimumLoadingMs; };
    scenes->LoadLevel("DEMO");
    Tick();
    EXPECT_TRUE(scenes->IsLevelEntered());
    EXPECT_FALSE(CLogicManager::IsHeld());
}

TEST_F(SceneManagerTest, ASwitchWhilePausedEndsOnePauseLevel)
{
    engine_test::ScratchDrive drive;
    WriteLoadableLevels(drive, {"DEMO"});
    scenes->Start();
    FinishLoading();
    scenes->LoadLevel("DEMO");
    CLogicManager::Pause();
    ASSERT_FALSE(CLogicManager::IsRunning());
    Tick();
    EXPECT_TRUE(CLogicManager::IsRunning());
    FinishLoading();
    EXPECT_TRUE(scenes->IsLevelEntered());
}

TEST_F(SceneManagerTest, OverlongLevelNamesAreRefused)
{
    DebugCapture debug;
    scenes->Start();
    scenes->LoadLevel(std::string(128, 'A'));
    EXPECT_EQ(scenes->GetPendingLevelName(), "");
    scenes->LoadLevel(std::string(127, 'A'));
    EXPECT_EQ(scenes->GetPendingLevelName(), std::string(127, 'A'));
}

// A name that can be no level (none, or longer than 127 characters) is refused before anything
// changes: the audio stays on, as nothing would switch it back on, and no level is pending.
TEST_F(SceneManagerTest, ALevelNameThatIsRefusedLeavesTheAudioOnAndNoLevelPending)
{
    DebugCapture debug;
    CAudioSystem *const audio = CAudioSystem::Create();
    scenes->Start();
    FinishLoading();
    ASSERT_TRUE(audio->IsEnabled());
    for (const std::string &name : {std::string(), std::string(128, 'A')}) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(Run("SceneManager:LoadLevel('" + name + "')"), "");
        EXPECT_TRUE(audio->IsEnabled());
        EXPECT_EQ(scenes->GetPendingLevelName(), "");
        Tick();
        EXPECT_FALSE(scenes->IsLevelLoading());
        EXPECT_TRUE(audio->IsEnabled());
    }
}

// A level's scripts reach its objects by the names the objects publish: a level one of whose
// scripts reads a global name that nothing gives (no object published it, no script of the game
// or the level assigns it, the game defines no such global) is not entered, the name and the
// script told; a level whose every name is given, by its own or the game's scripts wherever they
// assign it (in a function not yet run), by the game's globals, its script code and the
// libraries, is entered. The script of a level that was not entered is not kept.
TEST_F(SceneManagerTest, ALevelWhoseScriptsNeedANameNothingGivesIsNotEntered)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    const auto writeLevel = [&](const std::string &name, const std::vector<std::string> &scripts) {
        LevelStreamWriter level;
        for (uint32_t i = 0; i < scripts.size(); ++i)
            level.EmbeddedResource({name + std::to_string(i) + ".scr", RwsGuid{{uint32_t(name.size()), i, 0x5E, 0x5E}},
                                    "SCRIPT", "", "", false},
                                   std::vector<uint8_t>(scripts[i].begin(), scripts[i].end()));
        test_support::AddLevelSettings(level, name);
        std::filesystem::create_directories(drive / "Streams");
        std::ofstream(drive / "Streams" / (name + ".RWS"), std::ios::binary)
            .write(reinterpret_cast<const char *>(level.Bytes().data()), std::streamsize(level.Bytes().size()));
    };
    writeLevel("GIVEN", {"function LevelMain() return FromGame, Helper, SceneManager, Global, _ResumeScript, "
                         "this, math.floor(print and 1 or 0) end",
                         "local function later() Helper = {} end"});
    writeLevel("LACKING", {"function LevelMain() if Goal ~= nil then Goal:Start() end return Helper end",
                           "Helper = {} return Nobody"});
    AddScript("GameScript.scr", "function Later() FromGame = 1 end "
                                "Root = { EnterState = function() end,"
                                "  ParseEventHandler{ function() SceneManager:LevelEnter() end,"
                                "    function() entered = (entered or 0) + 1 end } }"
                                "Root._State = ParseState(Root) return Root");
    // As GLOBAL's scripts are, it is kept from level to level.
    ResourceRegistry::Lock(ResourceRegistry::FindByName("GameScript.scr"));
    LoadFailures failures;
    scenes->m_levelUnreadableEvent.AddDelegate(&failures, &LoadFailures::Unreadable, 0);
    DebugCapture debug;
    scenes->Start();  // TESTLEVE: no stream, entered empty
    FinishLoading();
    ASSERT_TRUE(scenes->IsLevelEntered());

    scenes->LoadLevel("LACKING");
    Tick();
    EXPECT_FALSE(scenes->IsLevelEntered());
    EXPECT_EQ(failures.unreadable, "LACKING;");
    EXPECT_EQ(ResourceRegistry::FindByName("LACKING0.scr"), nullptr);
    const std::string said = debug.Get();
    for (const char *line :
         {"level stream: the script 'LACKING0.scr' reads the name 'Goal', which nothing of the game or the level gives",
          "level stream: the script 'LACKING1.scr' reads the name 'Nobody', which nothing of the game or the level "
          "gives",
          "LACKING.RWS holds scripts that need 2 names nothing gives (see above): the level LACKING is not loaded"})
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    EXPECT_EQ(said.find("'Helper'"), std::string::npos) << said;

    debug.Clear();
    ExpectEntered("GIVEN", failures, "LACKING;");
    EXPECT_EQ(Eval("entered"), "2");
    EXPECT_EQ(debug.Get().find("reads the name"), std::string::npos) << debug.Get();
    scenes->m_levelUnreadableEvent.RemoveDelegate(&failures, &LoadFailures::Unreadable);
}

// GLOBAL gives the game its save data: the start stops, the reason told, when GLOBAL holds no
// entity of the save data (none at all, or an entity of another class where it belongs), when its
// entity does not publish it as the scripts know it (the list's line that names it dropped, or
// another name), or when another of its entities takes that name after it, and the game script
// does not start. A GLOBAL whose entity publishes it starts, and so does one with a second entity
// of the save data after the first (which the stream names as creating nothing).
TEST_F(SceneManagerTest, AGlobalWhoseSaveDataTheScriptsCannotReachStopsTheStart)
{
    struct Entity {
        const char *className;
        const char *name;  // the name GLOBAL's list gives it; "": no line
    };
    const char *const unpublished = "its entity of the save data does not publish it as 'SaveGameData'";
    const char *const none = "it holds no entity of class CSaveGameData";
    const struct {
        const char *what;
        std::vector<Entity> entities;  // their GUIDs in this order
        const char *reason;            // null: the game starts
    } cases[] = {
        {"the save data named", {{"CSaveGameData", "SaveGameData"}}, nullptr},
        {"the save data unnamed", {{"CSaveGameData", ""}}, unpublished},
        {"the save data named otherwise", {{"CSaveGameData", "SaveGameDatb"}}, unpublished},
        {"no save data", {}, none},
        {"a progress indicator in the save data's place", {{"CProgressIndicator", "SaveGameData"}}, none},
        {"a second save data after the first", {{"CSaveGameData", "SaveGameData"}, {"CSaveGameData", ""}}, nullptr},
        {"the save data's name taken after it",
         {{"CSaveGameData", "SaveGameData"}, {"CGlobalGameplay", "SaveGameData"}},
         "another of its entities takes the name 'SaveGameData'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        engine_test::ScratchDrive drive;
        ASSERT_TRUE(drive.Mount());
        const std::string script = "Root = { EnterState = function() started = true if Screen ~= nil then "
                                   "Screen:Show() end end } Root._State = ParseState(Root) return Root";
        LevelStreamWriter global;
        global.EmbeddedResource({"GameScript.scr", RwsGuid{{0x5A, 0x5A, 0x5A, 2}}, "SCRIPT", "", "", true},
                                std::vector<uint8_t>(script.begin(), script.end()));
        std::vector<std::pair<RwsGuid, std::string>> names;
        for (uint32_t i = 0; i < c.entities.size(); ++i)
            if (*c.entities[i].name)
                names.emplace_back(RwsGuid{{0x5A, 0x5A, 0x5A, 0x10 + i}}, c.entities[i].name);
        if (!names.empty())
            global.EntityNameList("GLOBAL.names", RwsGuid{{0x5A, 0x5A, 0x5A, 3}}, names);
        for (uint32_t i = 0; i < c.entities.size(); ++i)
            global.CreateEntity(AttributePacketWriter(c.entities[i].className)
                                    .InstanceId(RwsGuid{{0x5A, 0x5A, 0x5A, 0x10 + i}})
                                    .Finish(),
                                true);
        std::filesystem::create_directories(drive / "Streams");
        std::ofstream(drive / "Streams" / "GLOBAL.RWS", std::ios::binary)
            .write(reinterpret_cast<const char *>(global.Bytes().data()), std::streamsize(global.Bytes().size()));
        ASSERT_EQ(Run("started = nil"), "");
        DebugCapture debug;
        const bool starts = !c.reason;
        EXPECT_EQ(scenes->Start(), starts) << debug.Get();
        EXPECT_EQ(CScene::GetExisting() != nullptr, starts);
        EXPECT_EQ(Eval("started"), starts ? "true" : "nil");
        if (starts) {
            EXPECT_EQ(debug.Get().find("gives the scripts no save data"), std::string::npos) << debug.Get();
            EXPECT_EQ(Eval("SaveGameData == nil"), "false");
            EXPECT_EQ(Eval("SaveGameData:GetScriptString()"), "");
        } else {
            EXPECT_NE(debug.Get().find("GLOBAL.RWS gives the scripts no save data (" + std::string(c.reason) +
                                       "): the level GLOBAL is not loaded"),
                      std::string::npos)
                << debug.Get();
        }
        EXPECT_EQ(debug.Get().find("creation of class 'CSaveGameData' failed") != std::string::npos,
                  c.entities.size() == 2 && std::string(c.entities[1].className) == "CSaveGameData")
            << debug.Get();
        // A fresh manager for the next case, as the next run of the game makes one.
        CSceneManager::DestroyInstance();
        ResourceRegistry::UnloadAll();
        scenes = CSceneManager::Create();
    }
}

// The scripts save the game through the global "SaveGameData" GLOBAL's save data took: a level
// that gives that name to an entity of its own (the scripts would find it in the save data's
// place for the rest of the game) is not entered, the reason told; a level whose entities take
// other names is entered, and the scripts still reach the save data.
TEST_F(SceneManagerTest, ALevelThatTakesTheSaveDatasNameIsNotEntered)
{
    engine_test::ScratchDrive drive;
    WriteLoadableLevels(drive, {"GLOBAL"});
    const auto writeLevel = [&](const std::string &level, const std::string &name) {
        const RwsGuid id{{0x7A, 0x7A, uint32_t(level.size()), 1}};
        LevelStreamWriter stream;
        stream.EntityNameList(level + ".names", RwsGuid{{0x7A, 0x7A, uint32_t(level.size()), 2}}, {{id, name}});
        stream.CreateEntity(AttributePacketWriter("CProgressIndicator").InstanceId(id).Finish());
        test_support::AddLevelSettings(stream, level);
        std::ofstream(drive / "Streams" / (level + ".RWS"), std::ios::binary)
            .write(reinterpret_cast<const char *>(stream.Bytes().data()), std::streamsize(stream.Bytes().size()));
    };
    writeLevel("TAKER", "SaveGameData");
    writeLevel("KEEPER", "Indicator");
    LoadFailures failures;
    scenes->m_levelUnreadableEvent.AddDelegate(&failures, &LoadFailures::Unreadable, 0);
    DebugCapture debug;
    ASSERT_TRUE(scenes->Start()) << debug.Get();
    FinishLoading();
    ASSERT_EQ(Eval("SaveGameData:GetScriptString()"), "");

    ExpectEntered("KEEPER", failures, "");
    EXPECT_EQ(Eval("SaveGameData:GetScriptString()"), "");
    EXPECT_EQ(Eval("Indicator == nil"), "false");

    scenes->LoadLevel("TAKER");
    Tick();
    EXPECT_FALSE(scenes->IsLevelEntered());
    EXPECT_EQ(failures.unreadable, "TAKER;");
    EXPECT_NE(debug.Get().find("TAKER.RWS gives the name 'SaveGameData', by which the scripts save the game, to an "
                               "entity of its own: the level TAKER is not loaded"),
              std::string::npos)
        << debug.Get();
    scenes->m_levelUnreadableEvent.RemoveDelegate(&failures, &LoadFailures::Unreadable);
}

// A level that does not load is no level: its stream there but not read whole, a resource in a
// stream read whole that does not load, or the stream of a level asked for missing. What its
// chunks loaded goes again, the level is not entered (the script hears no `LevelEnter`, no
// loading time holds the logic) and the manager raises its unreadable event. Only the first
// level nobody asked for is entered empty when its stream is not there; a level whose stream
// reads whole and loads is entered, though it names a class nobody registered (that chunk
// creates nothing, without a word).
TEST_F(SceneManagerTest, ALevelStreamThatDoesNotReadWholeIsNotEntered)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    // The level-settings entity and two script resources, the stream with that many bytes cut off
    // its end (the whole of it at most).
    const auto writeLevel = [&](const std::string &name, size_t cutOff) {
        const std::string text = "return 1\n";
        const std::vector<uint8_t> data(text.begin(), text.end());
        LevelStreamWriter level;
        level.CreateEntity(AttributePacketWriter("CNoSuchClass").InstanceId(RwsGuid{{7, 7, 0xC0, 0xC0}}).Finish());
        test_support::AddLevelSettings(level, name);
        for (uint32_t i = 0; i < 2; ++i)
            level.EmbeddedResource({name + std::to_string(i) + ".scr", RwsGuid{{uint32_t(name.size()), i, 0xC0, 0xC0}},
                                    "SCRIPT", "", "", false},
                                   data);
        std::vector<uint8_t> bytes = level.Bytes();
        bytes.resize(bytes.size() - std::min(bytes.size(), cutOff));
        std::filesystem::create_directories(drive / "Streams");
        std::ofstream(drive / "Streams" / (name + ".RWS"), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    };
    writeLevel("WHOLE", 0);
    writeLevel("CUT", 8);  // in the second resource's chunk
    writeLevel("EMPTY", SIZE_MAX);
    {
        // A script, then a clump whose data is no clump: every chunk reads whole.
        const std::string text = "return 1\n";
        LevelStreamWriter level;
        level.EmbeddedResource({"BROKEN0.scr", RwsGuid{{6, 0, 0xC0, 0xC0}}, "SCRIPT", "", "", false},
                               std::vector<uint8_t>(text.begin(), text.end()));
        level.EmbeddedResource({"BROKEN1.dff", RwsGuid{{6, 1, 0xC0, 0xC0}}, "rwID_CLUMP", "", "", false},
                               std::vector<uint8_t>(16, 0x5A));
        std::ofstream(drive / "Streams" / "BROKEN.RWS", std::ios::binary)
            .write(reinterpret_cast<const char *>(level.Bytes().data()), std::streamsize(level.Bytes().size()));
    }
    AddScript("GameScript.scr", "Root = { EnterState = function() end,"
                                "  ParseEventHandler{ function() SceneManager:LevelEnter() end,"
                                "    function() entered = (entered or 0) + 1 end } }"
                                "Root._State = ParseState(Root) return Root");
    LoadFailures failures;
    scenes->m_levelNotLoadedEvent.AddDelegate(&failures, &LoadFailures::NotLoaded, 0);
    scenes->m_levelUnreadableEvent.AddDelegate(&failures, &LoadFailures::Unreadable, 0);
    DebugCapture debug;
    scenes->Start();  // TESTLEVE: no stream, entered empty
    FinishLoading();
    EXPECT_TRUE(scenes->IsLevelEntered());
    EXPECT_EQ(failures.notLoaded, "TESTLEVE;");
    EXPECT_EQ(Eval("entered"), "1");

    for (const char *name : {"CUT", "EMPTY", "BROKEN", "MISSING"}) {
        SCOPED_TRACE(name);
        scenes->LoadLevel(name);
        Tick();
        EXPECT_FALSE(scenes->IsLevelEntered());
        EXPECT_FALSE(scenes->IsLevelLoading());
        EXPECT_FALSE(CLogicManager::IsHeld());
        EXPECT_EQ(ResourceRegistry::FindByName((std::string(name) + "0.scr").c_str()), nullptr);
        Tick(5);
        EXPECT_FALSE(scenes->IsLevelEntered());
    }
    EXPECT_EQ(failures.unreadable, "CUT;EMPTY;BROKEN;MISSING;");
    EXPECT_EQ(Eval("entered"), "1");
    const std::string said = debug.Get();
    EXPECT_NE(said.find("EMPTY.RWS is empty: the level EMPTY is not loaded"), std::string::npos) << said;
    EXPECT_NE(said.find("CUT.RWS was not read whole (see above): the level CUT is not loaded"), std::string::npos)
        << said;
    EXPECT_NE(said.find("embedded resource 'BROKEN1.dff' (rwID_CLUMP) was not loaded"), std::string::npos) << said;
    EXPECT_NE(said.find("BROKEN.RWS holds a resource that did not load (see above): the level BROKEN is not loaded"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("MISSING.RWS is missing: the level MISSING is not loaded"), std::string::npos) << said;

    scenes->LoadLevel("WHOLE");
    Tick();
    FinishLoading();
    EXPECT_TRUE(scenes->IsLevelEntered());
    EXPECT_NE(ResourceRegistry::FindByName("WHOLE0.scr"), nullptr);
    EXPECT_NE(ResourceRegistry::FindByName("WHOLE1.scr"), nullptr);
    EXPECT_EQ(Eval("entered"), "2");
    EXPECT_EQ(debug.Get().find("CNoSuchClass"), std::string::npos) << debug.Get();
    EXPECT_EQ(failures.notLoaded, "TESTLEVE;");
    EXPECT_EQ(failures.unreadable, "CUT;EMPTY;BROKEN;MISSING;");
    scenes->m_levelNotLoadedEvent.RemoveDelegate(&failures, &LoadFailures::NotLoaded);
    scenes->m_levelUnreadableEvent.RemoveDelegate(&failures, &LoadFailures::Unreadable);
}

}  // namespace
}  // namespace flow_test
