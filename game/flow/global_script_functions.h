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
    // false and the reason, and the debug stream a line. A write past this run's quota or the
    // folder's total (below) also sets *overQuota, and the script gets a script error instead.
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
// What this run's scripts have written so far; a new run (and a test) starts the count afresh,
// and counts the folder again at its first write.
ScriptTextQuota GetScriptTextWritten();
void ResetScriptTextWritten();

// The total of the text folder across runs: the files in it and their bytes, DWORD settings under
// the game's key read at each write. Whatever the folder holds counts, whoever put it there: the
// first write of a run counts the folder, and each write then adds what it changes. A new file
// past the files, or a write that grows the folder past the bytes, is refused; a write in place
// of a file adds only what it grows by, and is never refused when it grows nothing. The files
// setting is held to at most kScriptTextFolderFilesMost, which bounds the count.
constexpr const char *kScriptTextFolderFilesSetting = "ScriptTextFolderFiles";
constexpr uint32_t kScriptTextFolderFilesDefault = 1024;
constexpr uint32_t kScriptTextFolderFilesMost = 65536;
constexpr const char *kScriptTextFolderBytesSetting = "ScriptTextFolderBytes";
constexpr uint32_t kScriptTextFolderBytesDefault = 64u << 20;
struct ScriptTextFolderLimit {
    uint32_t files;
    uint32_t bytes;
};
ScriptTextFolderLimit GetScriptTextFolderLimit();
// What a folder holds: its entries (files, folders, links, anything) and the bytes of its regular
// files. The count looks at no more than entryLimit + 1 entries: `whole` is false when it stopped
// there, or when the folder could not be read (the reason in `error`). A folder that is not
// there holds nothing.
struct ScriptTextFolderCount {
    uint64_t files = 0;
    uint64_t bytes = 0;
    bool whole = true;
    std::string error;
};
ScriptTextFolderCount CountScriptTextFolder(const std::string &folder, uint32_t entryLimit);
