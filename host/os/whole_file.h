// Whole files read and written in one piece: settings, version text, screenshots, tool input.
// Only regular files are read (a FIFO would block, a device might never end, a folder has no
// bytes) and never more than the caller's bound. A file is replaced by writing a new one beside
// it and renaming that over it, so a failed write never leaves half a file; the replace refuses
// to go through or over anything but a regular file (a symbolic link, a device, a folder).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

enum class OsReadResult {
    Read,        // the whole file
    Truncated,   // longer than the bound: its first bytes up to the bound
    Missing,     // nothing at the path, or a folder on the way is missing
    NotRegular,  // a folder, FIFO, device or socket: not opened for reading
    Failed,      // could not be opened or read (permissions, input/output error)
};

// The reason as a phrase for a message ("not a regular file"); "" for Read.
const char *OsReadResultText(OsReadResult result);

// True when the path (a symbolic link followed) is a regular file that can be opened for reading.
// Never opens it.
bool OsIsReadableRegularFile(const std::filesystem::path &path);

// Reads the file's bytes, at most maxBytes of them. The bytes are kept only for Read and
// Truncated; for every other result they are left empty.
OsReadResult OsReadRegularFile(const std::filesystem::path &path, size_t maxBytes, std::string &bytes);

// What a replace puts between the path and the letters of its new file's name.
constexpr const char *kOsUnfinishedMarker = ".unfinished-";

// The mode a replacing file gets: the replaced file's (rw-r--r-- when there was none), or the
// user's own for new files (rw-rw-rw- less the umask) whatever the replaced file had.
enum class OsFileMode { KeepOld, UserDefault };

// Writes the bytes to a new file in the same folder and renames it over the path. The path must
// name a regular file or nothing; anything else is refused. False with the reason in error and
// errno set: the system's for a failed step (ENOSPC, EFBIG, EACCES ...), ELOOP for a symbolic
// link, EISDIR for a folder, EEXIST for a device, FIFO or socket in the way. The new file has no
// name until it is whole and synced where the file system can make such files: a crash before
// that leaves nothing behind. It is named beside the path (the path, kOsUnfinishedMarker, twelve
// letters or digits) when it is whole, or at once elsewhere; a crash before the rename leaves
// it there, for OsRemoveUnfinishedFiles. The file is locked (flock) from its making until the
// rename, so that a clean-up leaves a replace under way alone.
bool OsReplaceFile(const std::filesystem::path &path, const void *data, size_t size, std::string *error = nullptr,
                   OsFileMode mode = OsFileMode::KeepOld);

// Renames the file at the path to the path with "." and the suffix appended, or, when that
// name is taken, with ".2", ".3" and so on after it: nothing already there is replaced. The
// name used goes to kept. False with the reason in error.
bool OsKeepFileAside(const std::filesystem::path &path, const std::string &suffix, std::filesystem::path *kept,
                     std::string *error = nullptr);

// Removes the files replaces of the path left unfinished beside it (a process that died between
// naming its new file and the rename). Only what matches exactly goes: a name of the path's
// name, kOsUnfinishedMarker and twelve letters or digits, a regular file (never a link, a
// folder or a device), the user's own, with no other name, and not locked by a replace under
// way. The paths removed go to removed.
void OsRemoveUnfinishedFiles(const std::filesystem::path &path, std::vector<std::filesystem::path> *removed = nullptr);
