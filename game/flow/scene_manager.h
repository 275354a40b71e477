// The scene manager: runs the game from the first level to shut-down. It creates the game's
// long-lived managers (the game-script manager first, then the languages and the text
// renderer), loads the persistent "GLOBAL" stream, publishes itself (`SceneManager`) and the
// global functions (`Global`) to the scripts, starts the game script and then moves the game
// from level to level: a script asks for a level by name and at the next post-tick the manager
// leaves the current level (`LevelExit`, unloading, collections) and enters the new one (a new
// scene, its stream, at least 4000 ms of loading time, `LevelEnter`). Its parts live in files of
// their own: level switching (scene_manager_levels.cpp), waiting for the fade-out
// (scene_manager_fades.cpp), the script binding (scene_manager_script.cpp) and design mode's
// chunk table (scene_manager_workspace.cpp); level_names.h holds the names it knows.
//
// The loading time does not stop the frame: once the stream is read the manager holds the
// logic (CLogicManager::HoldUntil) until the time has passed on the loop's clock, and the loop
// goes on answering the window and drawing the loading frame meanwhile; the level is entered
// (`LevelEnter`) on the tick that ends the hold.
#pragma once

#include "framework/shared/event.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"
#include "game/flow/global_script_functions.h"
#include "game/flow/level_names.h"
#include "game/flow/requester.h"
#include "script/script.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ILevelFader;

class CSceneManager : public CSingleton<CSceneManager, 7>, public IObject {
public:
    ~CSceneManager() override;

    static const char *GetScriptTypeName() { return "CSceneManager*"; }
    static void BindScript();

    // Start-up once the window is shown: "GLOBAL", the globals, the game script, the first
    // level (the one the script asked for, else "TESTLEVE"). False when "GLOBAL" could not be
    // loaded: the game has no script to run. A "GLOBAL" that is there but could not be read
    // whole, or that gives the scripts no save data (the game could never save), starts nothing
    // at all: the player is told, as of a level that cannot be read.
    bool Start();
    // Design mode: the workspace drives the manager through eight chunks (1856 to 1863, no
    // payload); the framework's start and stop call these. Both do nothing outside design mode.
    static void RegisterWorkspaceHandlers();
    static void UnregisterWorkspaceHandlers();

    // The post-tick delegate: a pending level switch.
    void PostUpdate();
    // The fader's fade-out ended: the staged level becomes the pending one.
    void OnFadeOutDone(const char *sender);
    bool IsFadePending() const { return m_fadePending; }
    void SwitchLevel(const char *name);
    // Loads the level; it is entered once its loading time has passed (at once for the quick
    // levels "STARTUPL", "VIDEOLEV" and "GLOBAL"). A level whose stream could not be read whole or
    // did not load whole is not entered (the player is told); nor is one whose stream is missing,
    // unless nobody asked for it (the first level when the script asked for none), which is
    // entered empty.
    void EnterLevel(const char *name, bool asked = true);
    void UnloadLevel();
    // A level has been loaded and waits for its loading time to pass.
    bool IsLevelLoading() const { return m_levelLoading; }

    // Script methods.
    const char *GetLevelName();
    std::string GetLastLevelName() { return m_lastLevelName; }
    // The level the run was started on (--level), which the game's first level request loads
    // whatever it names; empty when none was, or when the name is longer than a level's.
    std::string GetRequestedLevel();
    // Given by the game's start, which has it from the command line, before Start.
    void SetRequestedLevel(std::string level) { m_requestedLevel = std::move(level); }
    void LoadLevel(std::string name);
    void QuitGame();
    // Shows the message types in turn on one requester, each waiting for its answer, and gives
    // the answers in the order shown: each the label number of the button or the choice the
    // player took. A run that ends meanwhile ends the series: the rest are neither shown nor
    // answered. The script reads the answers as a table by message type, and acts on them.
    struct RequesterAnswer {
        int32_t type, answer;
    };
    std::vector<RequesterAnswer> ShowAllRequesters();

    bool IsLevelEntered() const { return m_levelEntered; }
    bool IsScriptStarted() const { return m_scriptStarted; }
    const std::string &GetPendingLevelName() const { return m_pendingLevelName; }

    CEvent<const char *> m_levelEnterEvent;
    CEvent<const char *> m_levelExitEvent;
    // Raised with the level's name when nobody asked for it (the first level when the script
    // asked for none) and it has no stream; it is entered all the same, with nothing in it.
    CEvent<const char *> m_levelNotLoadedEvent;
    // Raised with the level's name when it did not load: its stream is there but could not be
    // read whole or holds a resource that did not load, or the level was asked for and its stream
    // is missing (the file has been named on the standard error). The player has been told,
    // nothing of the level is left, and the level is not entered (no `LevelEnter`).
    CEvent<const char *> m_levelUnreadableEvent;
    // Raised with the level's name, once a level, when a script was stopped for running too long
    // inside a coroutine while the level was in play, or while it loaded as the level was entered
    // (OnScriptStopped): the coroutine has ended, or the script is half defined, and with it
    // whatever part of the level it played: the level cannot go on. The player has been told.
    CEvent<const char *> m_levelStoppedEvent;

    // A call into the scripts failed with the message after a coroutine ran past its budget
    // ("script ran too long"), or a script chunk did while it loaded. In a level in play or being
    // entered (not in design mode) the player is told that the level cannot go on, once a level,
    // and m_levelStoppedEvent is raised; elsewhere nothing more happens than the report of the
    // error.
    void OnScriptStopped(const std::string &message);

    // The minimum loading time is measured on the gameplay services' loadingClock, else on the
    // loop's clock (GetMillisecondTime).

private:
    friend class CSingleton<CSceneManager, 7>;
    friend struct SceneManagerWorkspaceChunks;
    CSceneManager();

    // The sender named by the manager's events.
    static constexpr const char *kSender = "SceneManager";
    // The requester's message "The disc cannot be read.", and the game texts that say why the
    // game cannot go on (a level's file damaged or missing) or cannot start (GLOBAL's).
    static constexpr int32_t kMessageDiscUnreadable = 24;
    static constexpr int32_t kTextLevelUnreadable = 9803;
    static constexpr int32_t kTextLevelMissing = 9804;
    static constexpr int32_t kTextGameUnreadable = 9805;
    // The game text that says a script was stopped and the level cannot go on (no message before).
    static constexpr int32_t kTextLevelScriptStopped = 9806;
    // Whether this run is in design mode, where the workspace switches the levels.
    static bool IsDesignMode();

    // Publishes `SceneManager` and `Global` and starts the game script.
    void StartScript();
    void OnFaderDestroyed(ILevelFader *fader);
    // The second half of EnterLevel, once the loading time has passed.
    void FinishEnteringLevel();
    void StopWaitingForFader();

    CGlobalScriptFunctions m_globalFunctions;
    bool m_fadePending = false;
    bool m_levelEntered = false;
    // The level in play has been stopped (OnScriptStopped), until the next level is entered.
    bool m_levelStopped = false;
    // The level's `LevelEnter` handlers run (the level's scripts load).
    bool m_levelEntering = false;
    std::string m_requestedLevel;
    std::string m_pendingLevelName;
    std::string m_stagedLevelName;
    bool m_scriptStarted = false;
    std::string m_lastLevelName;
    // The fader whose fade-out a pending level change waits for.
    ILevelFader *m_fader = nullptr;
    // A level waits for its loading time (the logic is held meanwhile).
    bool m_levelLoading = false;
    uint32_t m_loadStartMs = 0;
    // The level being entered was switched to: one more collection follows `LevelEnter`.
    bool m_collectAfterEntering = false;
};

// The design-mode chunks of the workspace.
enum : uint32_t {
    kChunkCreateSceneManager = 0x740,   // 1856: a scene manager, if none exists
    kChunkStartGameScript = 0x741,      // 1857: the globals and the game script
    kChunkSceneManagerNothing = 0x742,  // 1858: no action
    kChunkDeleteSceneManager = 0x743,   // 1859: the scene, then the scene manager
    kChunkNewEmptyScene = 0x744,        // 1860: a fresh empty scene, level entered
    kChunkRaiseLevelEnter = 0x745,      // 1861: `LevelEnter`
    kChunkRaiseLevelExit = 0x746,       // 1862: `LevelExit`
    kChunkUnloadLevel = 0x747,          // 1863: the level is unloaded
};
