// The script global `Global`: platform and edition queries, quitting, random integers, timers
// on the game and system clocks, pausing, switching rendering and audio, writing a text file
// and the version text. Timers are `CScriptTime` objects the script makes and releases.
#pragma once

#include "framework/shared/object.h"
#include "script/script.h"

#include <cstdint>
#include <string>

class CScriptTime : public IObject {
public:
    explicit CScriptTime(uint32_t start) : m_start(start) { ++s_live; }
    ~CScriptTime() override { --s_live; }
    // Timers that exist (a dropped timer goes with its script table).
    static int GetLiveCount() { return s_live; }
    static const char *GetScriptTypeName() { return "CScriptTime*"; }
    static void BindScript();

    uint32_t GetStart() const { return m_start; }

private:
    uint32_t m_start;
    static inline int s_live = 0;
};

class CGlobalScriptFunctions : public IObject {
public:
    ~CGlobalScriptFunctions() override = default;
    static const char *GetScriptTypeName() { return "CGlobalScriptFunctions*"; }
    static void BindScript();

    bool IsWIN32() { return true; }
    bool IsFinalRelease() { return true; }
    bool IsDemoRelease() { return false; }
    void Quit();
    int RandomInteger(int a, int b);
    uint32_t GetSystemTime();
    bool IsGameRunning();
    void SetGamePaused(bool paused);
    void DisableRenderManager(bool disabled);
    // False with the reason in error when the file was not written whole; the script gets
    // false and the reason, and the debug stream a line. A write past this run's quota (below)
    // also sets *overQuota, and the script gets a script error instead.
    bool WriteTextToFile(const std::string &text, const std::string &fileName, std::string *error = nullptr,
                         bool *overQuota = nullptr);
    void SetNumberOfRunningCoroutines(int, int) {}
    void OnStartNewGame() {}
    void AudioSystemEnable(bool enabled);
    std::string GetVersionString();
};

// RandomInteger's rule on a drawn number: a and b in either order, both included.
int RandomIntegerFrom(int a, int b, uint32_t drawn);
// Whether a timer started at start is done after the given seconds at the clock value now.
bool ScriptTimerIsDone(uint32_t start, uint32_t now, float seconds);
// The folder "WriteTextToFile" writes into (the drive of old): "X" under the working folder
// unless a test moves it.
void SetScriptTextFolder(const std::string &folder);
const std::string &GetScriptTextFolder();
// The most bytes one "WriteTextToFile" writes: the DWORD setting below under the game's key
// ("Software\QEL\TovrandelBrontavax"), else 1 MiB. A longer text writes nothing.
constexpr const char *kScriptTextLimitSetting = "ScriptTextFileLimit";
constexpr uint32_t kScriptTextLimitDefault = 1u << 20;
uint32_t GetScriptTextLimit();

// The quota of all of a run's "WriteTextToFile" writes together, whoever's scripts make them
// (the game's or a design workspace's): the number of files written and their bytes, DWORD
// settings under the game's key read at each write. A write past either is refused.
constexpr const char *kScriptTextWritesSetting = "ScriptTextWritesPerRun";
constexpr uint32_t kScriptTextWritesDefault = 256;
constexpr const char *kScriptTextBytesSetting = "ScriptTextBytesPerRun";
constexpr uint32_t kScriptTextBytesDefault = 16u << 20;
struct ScriptTextQuota {
    uint32_t writes;
    uint32_t bytes;
};
ScriptTextQuota GetScriptTextQuota();
// What this run's scripts have written so far; a new run (and a test) starts the count afresh.
ScriptTextQuota GetScriptTextWritten();
void ResetScriptTextWritten();

