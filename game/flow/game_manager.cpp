/*
 * Makes and deletes the game's and the level's managers through two tables of slots, each slot
 * holding a create and a destroy function. Creation walks a table by index and notes in made which
 * managers it really made; deletion follows its own fixed list and touches just those. Slots can
 * be replaced from outside, which is how managers not filled in here join in. Every creation and
 * deletion that took place is reported to one optional trace.
 */
#include "game/flow/game_manager.h"

#include "game/flow/game_play_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/global_gameplay.h"
#include "game/flow/script_manager.h"
#include "physics/physics_world.h"
#include "platform/input_manager_win32.h"
#include "render/camera.h"
#include "render/occlusion_system.h"
#include "render/wb_render.h"
#include "ui/text/localization_manager.h"
#include "ui/text/text_renderer.h"

// Listed by hand because it is not simply creation order reversed: the HUD, image renderer and
// text renderer go in the order they were made, and the two gameplay entries wait until after the
// occlusion system. A manager left out of this list would never be deleted by DestroyGameManagers.
const GameManager kGameManagerDeletion[kGameManagerCount] = {
    GameManager::SaveGameData,  GameManager::Statistics,   GameManager::Hud,          GameManager::ImageRenderer,
    GameManager::TextRenderer,  GameManager::Localization, GameManager::AudioSystem,  GameManager::AudioCore,
    GameManager::ObjectFactory, GameManager::OcclusionSystem, GameManager::GameplayFlow, GameManager::GlobalGameplay,
    GameManager::SplineManagers, GameManager::GamePlayManager,
};

// The reverse of the order in kLevelManagerNames, except for Video, which is last in both.
const LevelManager kLevelManagerDeletion[kLevelManagerCount] = {
    LevelManager::ConversationHud, LevelManager::InputManager, LevelManager::ShowTextManager, LevelManager::Render,
    LevelManager::PhysicsWorld,    LevelManager::Camera,       LevelManager::ScriptManager,   LevelManager::Video,
};

namespace {

// Indexed by the enum's value, so the entries must stay in the enum's order; the same goes for the
// level names below.
constexpr const char *kGameManagerNames[kGameManagerCount] = {
    "CGamePlayManager", "CSplineManagerCollection", "COcclusionSystem", "CObjectFactory", "DUVAudio",
    "CAudioSystem",     "CLocalizationManager",     "CHUD",             "CImageRenderer", "CTextRenderer",
    "CStatistics",      "CSaveGameData",            "CGameplayFlow",    "CGlobalGameplay",
};
constexpr const char *kLevelManagerNames[kLevelManagerCount] = {
    "CScriptManager",   "CCamera",           "CPhysicsWorld",    "CWbRender",
    "CShowTextManager", "CInputManagerWin32", "CConversationHUD", "CFMVBehavior",
};

struct Slots {
    GameManagerSlot slots[kGameManagerCount];
    bool made[kGameManagerCount] = {};
    Slots()
    {
        // The game flow's own; the audio core and system are filled by the game's start-up.
        slots[size_t(GameManager::GamePlayManager)] = SingletonSlot<CGamePlayManager>();
        slots[size_t(GameManager::OcclusionSystem)] = SingletonSlot<COcclusionSystem>();
        slots[size_t(GameManager::Localization)] = SingletonSlot<CLocalizationManager>();
        slots[size_t(GameManager::TextRenderer)] = SingletonSlot<CTextRenderer>();
        slots[size_t(GameManager::GameplayFlow)] = SingletonSlot<CGameplayFlow>();
        slots[size_t(GameManager::GlobalGameplay)] = SingletonSlot<CGlobalGameplay>();
    }
};

// Built on first use, so a slot can be set at any point of start-up and the defaults are already
// in place beneath it.
Slots &TheSlots()
{
    static Slots slots;
    return slots;
}

struct LevelSlots {
    GameManagerSlot slots[kLevelManagerCount];
    bool made[kLevelManagerCount] = {};
    LevelSlots()
    {
        slots[size_t(LevelManager::ScriptManager)] = SingletonSlot<CScriptManager>();
        slots[size_t(LevelManager::Camera)] = SingletonSlot<CCamera>();
        slots[size_t(LevelManager::PhysicsWorld)] = SingletonSlot<CPhysicsWorld>();
        slots[size_t(LevelManager::Render)] = SingletonSlot<CWbRender>();
        // The level's controls: a manager whose focus stack starts empty, over the devices
        // attached as the level starts. One already there (a test's own) is left alone.
        GameManagerSlot input;
        // False for a manager already there leaves made unset, so DestroyLevelManagers will not
        // delete an input manager that the level did not make.
        input.create = [] {
            if (CInputManagerBase::GetCurrent())
                return false;
            return CInputManagerWin32::Create() != nullptr;
        };
        input.destroy = [] {
            // Asked before the deletion, since afterwards there would be nothing left to tell
            // whether a manager was there.
            const bool had = CInputManagerWin32::GetExisting() != nullptr;
            CInputManagerWin32::DestroyInstance();
            return had;
        };
        slots[size_t(LevelManager::InputManager)] = input;
    }
};

LevelSlots &TheLevelSlots()
{
    static LevelSlots slots;
    return slots;
}

ManagerTrace &Trace()
{
    static ManagerTrace trace;
    return trace;
}

}  // namespace

const char *GameManagerName(GameManager manager)
{
    return size_t(manager) < kGameManagerCount ? kGameManagerNames[size_t(manager)] : "";
}

const char *LevelManagerName(LevelManager manager)
{
    return size_t(manager) < kLevelManagerCount ? kLevelManagerNames[size_t(manager)] : "";
}

// Replaces the whole slot, defaults included; a value out of range is ignored. DestroyGameManagers
// uses the slot as it stands then, so one replaced after creation must have a destroy that fits
// what the old create made.
void SetGameManagerSlot(GameManager manager, const GameManagerSlot &slot)
{
    if (size_t(manager) < kGameManagerCount)
        TheSlots().slots[size_t(manager)] = slot;
}

bool IsGameManagerSlotFilled(GameManager manager)
{
    return size_t(manager) < kGameManagerCount && TheSlots().slots[size_t(manager)].create != nullptr;
}

void CreateGameManagers()
{
    Slots &all = TheSlots();
    for (size_t i = 0; i < kGameManagerCount; ++i) {
        const GameManagerSlot &slot = all.slots[i];
        // A slot without a create function, or one whose create returns false, counts as not made:
        // it is neither traced nor deleted later.
        all.made[i] = slot.create && slot.create();
        if (all.made[i])
            TraceGameManager(GameManager(i), true);
    }
}

void DestroyGameManagers()
{
    Slots &all = TheSlots();
    for (GameManager manager : kGameManagerDeletion) {
        const size_t i = size_t(manager);
        if (!all.made[i])
            continue;
        // Cleared before destroy is called, so a second DestroyGameManagers passes over this
        // manager.
        all.made[i] = false;
        // One a level switch took already (the spline managers) is passed over.
        if (all.slots[i].destroy && all.slots[i].destroy())
            TraceGameManager(manager, false);
    }
}

void SetLevelManagerSlot(LevelManager manager, const GameManagerSlot &slot)
{
    if (size_t(manager) < kLevelManagerCount)
        TheLevelSlots().slots[size_t(manager)] = slot;
}

bool IsLevelManagerSlotFilled(LevelManager manager)
{
    return size_t(manager) < kLevelManagerCount && TheLevelSlots().slots[size_t(manager)].create != nullptr;
}

// Works as CreateGameManagers does, on the level's table. It writes made afresh for every slot, so
// each call should be paired with DestroyLevelManagers before the next level's.
void CreateLevelManagers()
{
    LevelSlots &all = TheLevelSlots();
    for (size_t i = 0; i < kLevelManagerCount; ++i) {
        const GameManagerSlot &slot = all.slots[i];
        all.made[i] = slot.create && slot.create();
        if (all.made[i])
            TraceLevelManager(LevelManager(i), true);
    }
}

void DestroyLevelManagers()
{
    LevelSlots &all = TheLevelSlots();
    for (LevelManager manager : kLevelManagerDeletion) {
        const size_t i = size_t(manager);
        if (!all.made[i])
            continue;
        all.made[i] = false;
        // The trace hears of a deletion after it has happened, and not at all when destroy reports
        // that nothing was there.
        if (all.slots[i].destroy && all.slots[i].destroy())
            TraceLevelManager(manager, false);
    }
}

// One trace serves both game and level managers; an empty one turns the reports off.
void SetManagerTrace(ManagerTrace trace) { Trace() = std::move(trace); }

void TraceGameManager(GameManager manager, bool created)
{
    if (Trace())
        Trace()(GameManagerName(manager), created);
}

void TraceLevelManager(LevelManager manager, bool created)
{
    if (Trace())
        Trace()(LevelManagerName(manager), created);
}
