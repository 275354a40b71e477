// The result of a level on the standard output: when the level's goal completes, one line
// naming the level, whether it was won (or why it was lost), its running time and its score.
// A run started on a level ends once that level's goal has completed, with the status its
// result gives.
#pragma once

#include <string>

class CGameplayFlow;

class CLevelResultWatch {
public:
    // The exit status of a run whose level was lost.
    static constexpr int kLevelLostStatus = 2;

    // Watches the goal from now on; a completion of the level named (any case; "" for none)
    // ends the run.
    void Start(CGameplayFlow *goal, std::string levelToEndOn);
    // Before the goal goes.
    void Stop();
    // The status the run ends with: 0 won, kLevelLostStatus lost; 0 when the level the run was
    // started on has not completed.
    int ExitStatus() const { return m_status; }

    // The line for a completed goal, without its newline.
    static std::string Describe(const std::string &level, const CGameplayFlow &goal);

private:
    void OnLevelCompleted(CGameplayFlow *goal);

    CGameplayFlow *m_goal = nullptr;
    std::string m_levelToEndOn;
    bool m_ended = false;
    int m_status = 0;
};
