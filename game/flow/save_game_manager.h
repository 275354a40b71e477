// The save manager: owns the save file "TovrandelBrontavax.sav" in the user's documents folder
// (host/os/documents.h), writes the save data's image to it and reads it back, accepting only
// a file written by the same version of the program. Its operations are polls the script makes
// once per step (through CSaveGameData) until they give a final result. A save goes to a new
// file beside the old one, synced, then renamed over it: a failed or interrupted save leaves
// the previous save as it was. The new file has no name until it is whole where the file system
// can make files without a name; named, it is "TovrandelBrontavax.sav.unfinished-" and twelve
// letters or digits until the rename, and what a crash left of that naming is removed when the
// next run starts. The new file gets the user's own file mode. Files of the save folder the game
// did not make are never removed.
//
// A save file the game cannot use (unreadable, damaged, of another version, of any length but
// a save's, or one whose text the game script refused as not its progress) is never written
// over: the load that finds it tells the player once, on screen (through the disk-error handler)
// and on the debug stream, and the game starts afresh (or, for a refused text, with what the
// script could read of it); the first save after that renames the file beside itself with a
// suffix that says why (".unreadable", ".damaged", ".other-version"; numbered when the name is
// taken) before it writes the new one.
//
// A save that cannot be written (no folder for it, a folder, a symbolic link or another thing
// that is no file in its place, no permission, a full disk, the file-size limit) is told on the
// debug stream each time, and to the player on screen once a run for each reason, in a notice
// over the game, which goes on meanwhile: a failed save changes nothing else of the play.
#pragma once

#include "framework/shared/singleton.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class CRequester;

constexpr const char *kSaveFileName = "TovrandelBrontavax.sav";

class CSaveGameManager : public CSingleton<CSaveGameManager, 20> {
public:
    ~CSaveGameManager() override;

    // 0 in progress, 1 written, 2 failed; the first poll of a save only starts it. The flag has
    // no effect.
    uint32_t PollSave(bool flag);
    // 0 in progress, 1 loaded, 2 failed (no file, unreadable, damaged or of another version).
    uint32_t PollLoad();
    // The game script found the text the last load gave it is not progress as the game writes it
    // (none at all, or parts it cannot read): the file is refused as a damaged one (told once;
    // every load fails, and the next save keeps the file aside), and nothing of it stays in the
    // save data's image (as a fresh one, with an empty text). Does nothing unless the last load
    // succeeded.
    void RefuseLoadedSave();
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

    // What stands at the save path: no regular file (nothing to load or keep; the write itself
    // refuses to replace what is no regular file), a save of this version, or one that cannot
    // be used (NoProgress: a save of this version the game script refused).
    enum class Found { Nothing, Usable, Unreadable, Damaged, OtherVersion, NoProgress };
    // Reads the save: its bytes (for Usable) and, for a file that cannot be used, what is wrong.
    Found Inspect(std::string &bytes, std::string &detail) const;
    // The suffix an unusable save is kept under; null for the others.
    static const char *KeptSuffix(Found found);
    // Tells the player once of a save that cannot be used.
    void Tell(Found found, const std::string &detail) const;

    // Why a save was not written.
    enum class SaveFailure {
        NoFolder,       // no documents folder, or its folder cannot be made
        FolderInPlace,  // a folder stands at the save path
        LinkInPlace,    // a symbolic link, which is never written through
        OtherInPlace,   // a FIFO, device or socket
        NotKeptAside,   // the unusable save there could not be renamed aside
        NoRoom,         // the disk (or the user's quota) is full
        TooLarge,       // past the process's file-size limit
        NoPermission,   // the folder may not be written
        ReadOnly,       // the disk is mounted read-only
        DiskError,      // anything else
    };
    static SaveFailure FailureOfError(int error);
    // The localised text that says why, after "The game could not be saved.".
    static int32_t FailureTextId(SaveFailure failure);
    // Tells the player on screen, once a run for each reason, without stopping the game.
    void TellSaveFailure(SaveFailure failure);
    // Renames an unusable save aside before it would be replaced; false when it stays where it is.
    bool KeepUnusableSave();
    // Writes the image; false with the reason (also on the debug stream) when any step failed.
    bool WriteImage(SaveFailure &failure);

    uint32_t m_loadState = kLoadIdle;
    uint32_t m_saveState = kSaveIdle;
    // The last load gave the script a save of this version; the script refused it since.
    bool m_loadedUsable = false;
    bool m_refusedUsable = false;
    // A save that could not be read has been told of; every load reads it again.
    bool m_toldUnreadable = false;
    // The reasons of failed saves the player has been told of this run.
    uint32_t m_toldFailures = 0;
    std::unique_ptr<CRequester> m_requester;
    std::filesystem::path m_savePath;
};
