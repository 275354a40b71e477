// The save manager: owns the save file "TovrandelBrontavax.sav" in the user's documents folder
// (host/os/documents.h), writes the save data's image to it and reads it back, accepting only
// a file written by the same version of the program. Its operations are polls the script makes
// once per step (through CSaveGameData) until they give a final result. A save goes to a new
// file beside the old one, synced, then renamed over it: a failed or interrupted save leaves
// the previous save as it was.
#pragma once

#include "framework/shared/singleton.h"

#include <cstdint>
#include <filesystem>
#include <memory>

class CRequester;

constexpr const char *kSaveFileName = "TovrandelBrontavax.sav";

class CSaveGameManager : public CSingleton<CSaveGameManager, 20> {
public:
    ~CSaveGameManager() override;

    // 0 in progress, 1 written, 2 failed; the first poll of a save only starts it. The flag has
    // no effect.
    uint32_t PollSave(bool flag);
    // 0 in progress, 1 loaded, 2 failed (no file, unreadable, or of another version).
    uint32_t PollLoad();
    // Nothing to wait for at start-up: always 1.
    uint32_t PollBootupCheck() const { return 1; }
    // A save file that can be opened for reading and writing is there.
    bool SaveGameExists() const;
    // The debug information calls it after recording a level.
    void EmptyHook() {}

    // The save file's path; empty when there is no documents folder (every save then fails).
    const std::filesystem::path &GetSavePath() const { return m_savePath; }
    // The manager's own requester, made with it and deleted with it; none of the polls shows it.
    CRequester &GetRequester() { return *m_requester; }

private:
    friend class CSingleton<CSaveGameManager, 20>;
    CSaveGameManager();

    // Load states: idle, or a file of another version was found this run (every load then
    // fails until a save of this version replaces it).
    static constexpr uint32_t kLoadIdle = 0;
    static constexpr uint32_t kLoadRefused = 5;
    // Save states: idle, or asked once (the next poll writes).
    static constexpr uint32_t kSaveIdle = 0;
    static constexpr uint32_t kSaveWriting = 1;

    // Writes the image; false (with the reason on the debug stream) when any step failed.
    bool WriteImage();

    uint32_t m_loadState = kLoadIdle;
    uint32_t m_saveState = kSaveIdle;
    std::unique_ptr<CRequester> m_requester;
    std::filesystem::path m_savePath;
};
