// The result of a level on the standard output: when the level's goal completes, one line
// naming the level, whether it was won (or why it was lost), its running time and its score.
// A run started on a level ends with the status its result gives: a headless run once that
// level's goal has completed, a run in a window once the level's ending (its statistics and high
// scores, as the game script plays them) is over and the level is left; either ends at once, with
// kLevelNotLoadedStatus, when that level could not be loaded. Any run ends so when a level's
// stream is there but could not be read, or when a level in play cannot go on because a script
// was stopped for running too long in it: the game cannot go on.
#pragma once

#include <string>

class CGameplayFlow;
class CSceneManager;

class CLevelResultWatch {
public:
    // The exit status of a run whose level was lost.
    static constexpr int kLevelLostStatus = 2;
    // The exit status of a run whose level could not be loaded: the run could not start.
    static constexpr int kLevelNotLoadedStatus = 1;

    // Watches the goal and the scene manager's level loads from now on; a completion of the
    // level named (any case; "" for none) ends the run: at once, or, with playEnding, when the
    // level is left after its ending; a failure to load it, or any level whose stream could not
    // be read or that was stopped, ends the run at once.
    void Start(CGameplayFlow *goal, CSceneManager *scenes, std::string levelToEndOn, bool playEnding = false);
    // Before the goal and the scene manager go.
    void Stop();
    // The status the run ends with: 0 won, kLevelLostStatus lost, kLevelNotLoadedStatus not
    // loaded or stopped; 0 when the level the run was started on has not completed.
    int ExitStatus() const { return m_status; }

    // The line for a completed goal, without its newline.
    static std::string Describe(const std::string &level, const CGameplayFlow &goal);

private:
    void OnLevelCompleted(CGameplayFlow *goal);
    void OnLevelExit(const char *sender);
    void StopWatchingExit();
    // What the watch was given, while it still exists: in design mode the workspace deletes the
    // scene manager, with the game-wide managers made with it, and makes them again.
    CSceneManager *Scenes() const;
    CGameplayFlow *Goal() const;
    void OnLevelNotLoaded(const char *level);
    void OnLevelUnreadable(const char *level);
    // Says the level cannot go on and ends the run at once with kLevelNotLoadedStatus.
    void OnLevelStopped(const char *level);
    // Says the level could not be loaded and ends the run at once with kLevelNotLoadedStatus.
    void EndNotLoaded(const char *level);
    // Ends the run with the status, once: at once, or when the level is left after its ending.
    void End(int status, bool afterEnding);

    CGameplayFlow *m_goal = nullptr;
    CSceneManager *m_scenes = nullptr;
    std::string m_levelToEndOn;
    bool m_playEnding = false;
    bool m_watchingExit = false;
    bool m_ended = false;
    int m_status = 0;
};
