// The game's two generations of single-instance managers. The game-wide ones live as long as the
// scene manager: it makes them in the order of GameManager and deletes them in the order of
// kGameManagerDeletion once the last level's entities and resources are gone. The per-level ones
// live as long as one scene, made in the order of LevelManager and deleted in the order of
// kLevelManagerDeletion, so that no level's camera, physics settings, render settings, input
// focus stack, conversation or script coroutines reach the next. The game flow makes its own; a
// library above it that owns one of the managers fills that manager's slot before the program
// starts, and a slot nobody fills is passed over.
#pragma once

#include <cstddef>
#include <functional>

enum class GameManager {
    GamePlayManager,
    SplineManagers,
    OcclusionSystem,
    ObjectFactory,
    AudioCore,
    AudioSystem,
    Localization,
    Hud,
    ImageRenderer,
    TextRenderer,
    Statistics,
    SaveGameData,
    GameplayFlow,
    GlobalGameplay,
    Count,
};
constexpr size_t kGameManagerCount = size_t(GameManager::Count);
extern const GameManager kGameManagerDeletion[kGameManagerCount];

enum class LevelManager {
    ScriptManager,
    Camera,
    PhysicsWorld,
    Render,
    ShowTextManager,
    InputManager,
    ConversationHud,
    Video,
    Count,
};
constexpr size_t kLevelManagerCount = size_t(LevelManager::Count);
extern const LevelManager kLevelManagerDeletion[kLevelManagerCount];

// The class name of each manager.
const char *GameManagerName(GameManager manager);
const char *LevelManagerName(LevelManager manager);

// A slot: create answers whether it made the manager (false: one exists already, which the
// scene manager then leaves to its owner); destroy answers whether there was one to delete.
struct GameManagerSlot {
    bool (*create)() = nullptr;
    bool (*destroy)() = nullptr;
};
// The slot of a single-instance class (Create, GetExisting, DestroyInstance).
template <class T>
GameManagerSlot SingletonSlot()
{
    GameManagerSlot slot;
    slot.create = [] {
        const bool made = !T::GetExisting();
        T::Create();
        return made;
    };
    slot.destroy = [] {
        const bool had = T::GetExisting() != nullptr;
        T::DestroyInstance();
        return had;
    };
    return slot;
}
void SetGameManagerSlot(GameManager manager, const GameManagerSlot &slot);
bool IsGameManagerSlotFilled(GameManager manager);

// The scene manager's steps: every filled slot in order; deletion takes only those it made.
void CreateGameManagers();
void DestroyGameManagers();

// The same for the per-level managers, whose steps a scene takes when it is made and when it
// goes. A manager that exists already (a test's) is left to its maker.
void SetLevelManagerSlot(LevelManager manager, const GameManagerSlot &slot);
bool IsLevelManagerSlotFilled(LevelManager manager);
void CreateLevelManagers();
void DestroyLevelManagers();

// Tells the trace (tests follow the orders with it) that a manager was made or deleted.
using ManagerTrace = std::function<void(const char *name, bool created)>;
void SetManagerTrace(ManagerTrace trace);
void TraceGameManager(GameManager manager, bool created);
void TraceLevelManager(LevelManager manager, bool created);
