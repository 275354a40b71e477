// Whole files read and written in one piece: settings, version text, screenshots, tool input.
// Only regular files are opened for reading (a FIFO would block, a device might never end, a
// folder has no bytes) and never more than the caller's bound. A file is replaced by writing a
// new one beside it and renaming that over it, so a failed write never leaves half a file; the
// replace refuses to go through or over anything but a regular file (a symbolic link, a device,
// a folder). Where a folder below one of the game's own may come from outside (the data folder's),
// it is reached name by name without following a symbolic link, and what is done in it is done
// through the folder opened, whatever its path leads to meanwhile.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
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

// Opens the file for reading when it is a regular file (a symbolic link followed), without ever
// waiting: what is no regular file (a FIFO, a device, a socket, a folder) is refused before it is
// opened where its type can be seen, and on the opened descriptor in any case, so that a swap in
// between changes nothing. The descriptor (close-on-exec, blocking reads), or -1 with the reason
// in result (Missing, NotRegular or Failed) and errno set: the system's, EISDIR for a folder,
// EINVAL for a FIFO, device or socket. Read is what result holds for an opened file.
int OsOpenRegularFile(const std::filesystem::path &path, OsReadResult *result = nullptr);
// The same as a stdio stream open for binary reading; null with the reason as above.
std::FILE *OsOpenRegularFileStream(const std::filesystem::path &path, OsReadResult *result = nullptr);
// The same with the open flags given (O_RDONLY, O_WRONLY or O_RDWR, O_CREAT, O_TRUNC, O_APPEND;
// close-on-exec and no controlling terminal are added): a path that names something other than
// a regular file is never opened for writing or truncated, and with O_CREAT a missing file is
// made with the mode (less the umask).
int OsOpenRegularFileWith(const std::filesystem::path &path, int flags, unsigned mode, OsReadResult *result = nullptr);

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

// A folder held open: the calls below that take one work in it, wherever its path leads by then.
class OsFolder {
public:
    OsFolder() = default;
    OsFolder(OsFolder &&other) noexcept;
    OsFolder &operator=(OsFolder &&other) noexcept;
    OsFolder(const OsFolder &) = delete;
    OsFolder &operator=(const OsFolder &) = delete;
    ~OsFolder();

    bool IsOpen() const { return m_descriptor >= 0; }
    int Descriptor() const { return m_descriptor; }
    // The path it was opened by, for messages.
    const std::filesystem::path &Path() const { return m_path; }

    // The folder at the path, a symbolic link on the way followed (a folder of the user's or of
    // the caller's own). False with the reason in error and errno set.
    bool Open(const std::filesystem::path &path, std::string *error = nullptr);
    // The folder `relative` names below the folder `base`: base is reached as Open does, and from
    // there each name of relative is opened without following a symbolic link, so that the folder
    // is base's or below it whatever links lie there. A symbolic link in place of a folder on the
    // way, dangling or not, is refused (ELOOP), as is a name that is no folder (ENOTDIR); "." and
    // ".." are never taken as names (EINVAL). With makeMissing, missing folders on the way are
    // made (rwxrwxrwx less the umask). False with the reason in error and errno set.
    bool OpenBeneath(const std::filesystem::path &base, const std::filesystem::path &relative, bool makeMissing,
                     std::string *error = nullptr);

private:
    int m_descriptor = -1;
    std::filesystem::path m_path;
};

// OsReplaceFile within an open folder: the file is the name there (one name, never a path).
bool OsReplaceFileIn(const OsFolder &folder, const std::string &name, const void *data, size_t size,
                     std::string *error = nullptr, OsFileMode mode = OsFileMode::KeepOld);

// OsReplaceFile of the file below the folder base that relative names, reached as
// OsFolder::OpenBeneath reaches its folder (no symbolic link followed below base, missing folders
// made when asked); the file itself is never written through a link either.
bool OsReplaceFileBeneath(const std::filesystem::path &base, const std::filesystem::path &relative, const void *data,
                          size_t size, std::string *error = nullptr, OsFileMode mode = OsFileMode::KeepOld,
                          bool makeMissing = false);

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

// True when the name is of the naming a replace gives its new file: a name for which isFileName
// holds, kOsUnfinishedMarker and twelve letters or digits.
bool OsIsUnfinishedFileName(const std::string &name, const std::function<bool(const std::string &)> &isFileName);
// The same clean-up in an open folder, for the files replaces of any name for which isFileName
// holds left unfinished there (a folder whose files' names are not known in advance). The
// removed files' paths (the folder's path and the name) go to removed.
void OsRemoveUnfinishedFilesIn(const OsFolder &folder, const std::function<bool(const std::string &)> &isFileName,
                               std::vector<std::filesystem::path> *removed = nullptr);
