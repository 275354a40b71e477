// The result of a level on the standard output: when the level's goal completes, one line
// naming the level, whether it was won (or why it was lost), its running time and its score.
// A run started on a level ends once that level's goal has completed, with the status its
// result gives, or at once, with kLevelNotLoadedStatus, when that level could not be loaded.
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
    // level named (any case; "" for none), or a failure to load it, ends the run.
    void Start(CGameplayFlow *goal, CSceneManager *scenes, std::string levelToEndOn);
    // Before the goal and the scene manager go.
    void Stop();
    // The status the run ends with: 0 won, kLevelLostStatus lost, kLevelNotLoadedStatus not
    // loaded; 0 when the level the run was started on has not completed.
    int ExitStatus() const { return m_status; }

    // The line for a completed goal, without its newline.
    static std::string Describe(const std::string &level, const CGameplayFlow &goal);

private:
    void OnLevelCompleted(CGameplayFlow *goal);
    void OnLevelNotLoaded(const char *level);
    // Ends the run with the status, once.
    void End(int status);

    CGameplayFlow *m_goal = nullptr;
    CSceneManager *m_scenes = nullptr;
    std::string m_levelToEndOn;
    bool m_ended = false;
    int m_status = 0;
};
