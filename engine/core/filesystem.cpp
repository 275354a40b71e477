// The file-system manager and the file operations every file system shares.
#include "engine/core/filesystem.h"

#include <cassert>
#include <cctype>
#include <cstring>

#include "engine/core/memory.h"

namespace {

// State shared by the functions below. The registered file systems form a singly linked list
// through next, newest first, and count is its length. A maxFileSystems below 1 means no limit.
struct Manager {
    RtFileSystem *list = nullptr;
    RwInt32 maxFileSystems = -1;
    RwInt32 count = 0;
    bool open = false;
    // Set when an open runs out of slots and through rtFileSystemSetLastError. Opening the manager
    // resets it; a successful file operation here does not.
    RwInt32 lastError = 0;
    RtFileSystemErrorCallBack errorCallBack = nullptr;
    // Taken by RtFileSystemFind when no root matches the path; cleared when that file system is
    // unregistered.
    RtFileSystem *defaultFileSystem = nullptr;
    // The engine's only lock: slot claims in open and file closes.
    std::mutex lock;
};

Manager manager;

// Hands the error to the callback and leaves lastError alone, so a caller that wants it kept must
// store it as well.
void ReportError(RwInt32 error, const RwChar *name)
{
    if (manager.errorCallBack) {
        manager.errorCallBack(error, name);
    }
}

// Both strings must hold at least length characters, which the callers ensure by comparing lengths
// first. The casts matter because tolower is undefined for negative char values.
bool PrefixEqualsIgnoringCase(const RwChar *a, const RwChar *b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Builds root + the path after its first colon, separators as backslashes; false when it
// does not fit the full-name field.
bool FullName(const RtFileSystem *fs, const RwChar *path, RwChar *out)
{
    // With root "c:" and path "c:/data/a.txt", rest is "/data/a.txt" and the result is
    // "c:\data\a.txt". A path without a colon is appended to the root whole.
    const RwChar *const colon = std::strchr(path, ':');
    const RwChar *const rest = colon ? colon + 1 : path;
    const size_t rootLength = fs->root ? std::strlen(fs->root) : 0;
    const size_t restLength = std::strlen(rest);
    // The added 1 is the terminator, so a result that fills the field exactly still fits.
    if (rootLength + restLength + 1 > static_cast<size_t>(RTFS_MAX_FULLNAME)) {
        return false;
    }
    if (rootLength) {
        std::memcpy(out, fs->root, rootLength);
    }
    // Separators are converted in the path part only; the root is copied as it stands.
    for (size_t i = 0; i < restLength; ++i) {
        out[rootLength + i] = (rest[i] == '/') ? '\\' : rest[i];
    }
    out[rootLength + restLength] = '\0';
    return true;
}

// Compares at most RTFS_NAME_LENGTH characters and respects case, unlike the comparison of roots.
bool NameTaken(const RwChar *name)
{
    for (const RtFileSystem *fs = manager.list; fs; fs = fs->next) {
        if (std::strncmp(fs->name, name, RTFS_NAME_LENGTH) == 0) {
            return true;
        }
    }
    return false;
}

// The caller must have unlinked the file system already. Files are closed first, while the file
// system's own functions and data still exist. The memory goes last, because the hook reads the
// name and closeFileSystem receives the record. Both root and the record end in RwFree, so both
// must come from the matching allocator.
void DestroyFileSystem(RtFileSystem *fs)
{
    for (RwInt32 i = 0; i < fs->fileCount; ++i) {
        RtFileSystemFile *const file = fs->getFile(fs, i);
        if (file && file->state != RTFILE_STATUS_FREE && fs->fn.close) {
            fs->fn.close(file);
        }
    }
    if (fs->unregisterHook) {
        fs->unregisterHook(fs->name);
    }
    if (fs->closeFileSystem) {
        fs->closeFileSystem(fs);
    }
    RwFree(fs->root);
    RwFree(fs);
}

// RtFileSystemFileOpenInFileSystem sets opened to 2 after the file system's open function has
// succeeded, so a slot that is merely claimed, or has been closed, does not pass.
bool FileUsable(const RtFileSystemFile *file) { return file && file->fileSystem && file->opened == 2; }

}  // namespace

RwBool RtFileSystemManagerOpen(RwInt32 maxFileSystems)
{
    // An open manager keeps its file systems: opening it again would lose them, still open.
    if (manager.open) {
        return 0;
    }
    manager.list = nullptr;
    manager.maxFileSystems = maxFileSystems;
    manager.count = 0;
    manager.lastError = 0;
    manager.errorCallBack = nullptr;
    manager.defaultFileSystem = nullptr;
    manager.open = true;
    return 1;
}

void RtFileSystemManagerClose()
{
    if (!manager.open) {
        return;
    }
    // Each head leaves the list before it is destroyed, so the list does not point at freed memory
    // while hooks and close functions run.
    while (manager.list) {
        RtFileSystem *const fs = manager.list;
        manager.list = fs->next;
        DestroyFileSystem(fs);
    }
    manager.count = 0;
    manager.defaultFileSystem = nullptr;
    manager.open = false;
}

// Null clears the default. The file system is not checked for being registered, and this call does
// not hand over its ownership.
RtFileSystem *RtFileSystemManagerSetDefault(RtFileSystem *fs)
{
    manager.defaultFileSystem = fs;
    return fs;
}

RtFileSystem *RtFileSystemManagerGetDefault() { return manager.defaultFileSystem; }

// Has to follow RtFileSystemManagerOpen, which clears the callback.
void RtFileSystemManagerSetErrorCallback(RtFileSystemErrorCallBack callBack) { manager.errorCallBack = callBack; }

RwInt32 RtFileSystemManagerGetLastError() { return manager.lastError; }

// Used by the file systems' create functions too: refuses a name in use or a full manager.
bool rtFileSystemCanRegister(const RwChar *name, const RwChar *root)
{
    if (!manager.open) {
        return false;
    }
    // A limit of 2 with two entries refuses the third; a limit of 0 or -1 skips the test.
    if (manager.maxFileSystems >= 1 && manager.count >= manager.maxFileSystems) {
        ReportError(RTFS_ERROR_TOOMANYFS, name);
        return false;
    }
    if (NameTaken(name)) {
        ReportError(RTFS_ERROR_NAMEUSED, name);
        return false;
    }
    if (root) {
        for (const RtFileSystem *fs = manager.list; fs; fs = fs->next) {
            // Equal lengths turn the prefix test into a whole-string comparison: "C:" clashes with
            // "c:" but not with "c:\x". With two equal roots, RtFileSystemFind would reach only
            // the newer file system.
            if (fs->root && std::strlen(fs->root) == std::strlen(root) &&
                PrefixEqualsIgnoringCase(fs->root, root, std::strlen(root))) {
                ReportError(RTFS_ERROR_NAMEUSED, root);
                return false;
            }
        }
    }
    return true;
}

// Repeats the capacity and name tests because rtFileSystemCanRegister reserves nothing. On success
// the manager owns fs and destroys it at unregister or manager close; on failure it stays with the
// caller.
RwBool RtFileSystemRegister(RtFileSystem *fs)
{
    if (!fs) {
        ReportError(RTFS_ERROR_NOFS, nullptr);
        return 0;
    }
    if (!manager.open) {
        return 0;
    }
    if (manager.maxFileSystems >= 1 && manager.count >= manager.maxFileSystems) {
        ReportError(RTFS_ERROR_TOOMANYFS, fs->name);
        return 0;
    }
    if (NameTaken(fs->name)) {
        ReportError(RTFS_ERROR_NAMEUSED, fs->name);
        return 0;
    }
    // Runs before the file system is linked, so a lookup made from the hook does not find it yet.
    if (fs->registerHook) {
        fs->registerHook(fs->name);
    }
    fs->next = manager.list;
    manager.list = fs;
    ++manager.count;
    return 1;
}

// Destroys fs as well as unlinking it, so on success the caller's pointer, and pointers to its
// files, must not be used again.
RwBool RtFileSystemUnregister(RtFileSystem *fs)
{
    // link is the address of the pointer that leads to the current entry, so removing the head and
    // removing a later entry are the same assignment.
    for (RtFileSystem **link = &manager.list; *link; link = &(*link)->next) {
        if (*link == fs) {
            assert(manager.count > 0);
            *link = fs->next;
            --manager.count;
            if (manager.defaultFileSystem == fs) {
                manager.defaultFileSystem = nullptr;
            }
            DestroyFileSystem(fs);
            return 1;
        }
    }
    ReportError(RTFS_ERROR_FSNOTFOUND, fs ? fs->name : nullptr);
    return 0;
}

// 1 selects the registration hook and 2 the unregistration hook; other values change nothing and
// return 0. The first has an effect only when set before RtFileSystemRegister.
RwBool RtFileSystemSetHook(RtFileSystem *fs, RwInt32 which, RtFileSystemHook hook)
{
    if (which == 1) {
        fs->registerHook = hook;
    } else if (which == 2) {
        fs->unregisterHook = hook;
    } else {
        return 0;
    }
    return 1;
}

RtFileSystemHook RtFileSystemGetHook(RtFileSystem *fs, RwInt32 which)
{
    return which == 1 ? fs->registerHook : which == 2 ? fs->unregisterHook : nullptr;
}

RtFileSystem *RtFileSystemFind(const RwChar *path)
{
    if (!path || !manager.list) {
        ReportError(RTFS_ERROR_FSNOTFOUND, path);
        return nullptr;
    }
    // Tries each colon in turn as the end of the root, colon included. In "cd:img/a.png" the colon
    // is at index 2, so the prefix length is 3 and a root "CD:" matches.
    for (const RwChar *colon = std::strchr(path, ':'); colon; colon = std::strchr(colon + 1, ':')) {
        const size_t prefixLength = static_cast<size_t>(colon - path) + 1;
        // Later colons give only longer prefixes, so the search can stop here.
        if (prefixLength > 99) {
            break;
        }
        for (RtFileSystem *fs = manager.list; fs; fs = fs->next) {
            if (fs->root && std::strlen(fs->root) == prefixLength &&
                PrefixEqualsIgnoringCase(fs->root, path, prefixLength)) {
                return fs;
            }
        }
    }
    // An unmatched path is an error only when there is no default to take it.
    if (!manager.defaultFileSystem) {
        ReportError(RTFS_ERROR_FSNOTFOUND, path);
    }
    return manager.defaultFileSystem;
}

// Letters are gathered before the flags are built, so their order does not matter: "r+b" and "rb+"
// both give 11. Plain "r" gives 1, "w" gives 6 and "w+" gives 7. Unknown letters are ignored, and
// a null or empty mode gives 0.
RwUInt32 RtFileSystemModeFlags(const RwChar *mode)
{
    bool read = false, write = false, append = false, plus = false, binary = false;
    for (const RwChar *c = mode; c && *c; ++c) {
        switch (*c) {
        case 'r':
            read = true;
            break;
        case 'w':
            write = true;
            break;
        case 'a':
            append = true;
            break;
        case '+':
            plus = true;
            break;
        case 'b':
            binary = true;
            break;
        default:
            break;
        }
    }
    RwUInt32 flags = 0;
    if (read) {
        flags |= plus ? 11 : 1;
    }
    if (write) {
        flags |= plus ? 7 : 6;
    }
    if (append) {
        flags |= plus ? 11 : 10;
        if (binary) {
            flags |= 4;
        }
    }
    return flags;
}

// Claims a free slot of fs, prepares it and lets the file system's open function do the work. The
// result points into the file system's own slots, so it is given back with RtFileSystemFileClose
// and not freed.
RtFileSystemFile *RtFileSystemFileOpenInFileSystem(RtFileSystem *fs, const RwChar *path, RwUInt32 flags,
                                                   RtFileSystemFileCallBack callBack, void *data)
{
    if (!fs || !path) {
        ReportError(RTFS_ERROR_NOFS, path);
        return nullptr;
    }
    RwChar fullName[RTFS_MAX_FULLNAME];
    if (!FullName(fs, path, fullName)) {
        ReportError(RTFS_ERROR_NAMETOOLONG, path);
        return nullptr;
    }
    RtFileSystemFile *file = nullptr;
    {
        // Marking the slot as opening under the lock keeps two threads from claiming the same one.
        // The lock is released before fn.open, so other files can be opened or closed meanwhile.
        std::lock_guard<std::mutex> guard(manager.lock);
        for (RwInt32 i = 0; i < fs->fileCount; ++i) {
            RtFileSystemFile *const slot = fs->getFile(fs, i);
            if (slot->state == RTFILE_STATUS_FREE || slot->state == 0) {
                slot->state = RTFILE_STATUS_OPENING;
                file = slot;
                break;
            }
        }
    }
    if (!file) {
        manager.lastError = RTFS_ERROR_NOFREEFILE;
        ReportError(RTFS_ERROR_NOFREEFILE, path);
        return nullptr;
    }
    file->fileSystem = fs;
    // The slot may still carry these values from an earlier file.
    file->callBack = nullptr;
    file->callBackData = nullptr;
    file->operation = RTFILE_OP_NONE;
    file->asynchronous = 0;
    // The file system can impose asynchronous mode whatever the caller's flags say. callBack and
    // data are stored only in that mode and are dropped otherwise.
    if (fs->asynchronousDefault) {
        flags |= RTFILE_MODE_ASYNC;
    }
    if (flags & RTFILE_MODE_ASYNC) {
        file->operation = RTFILE_OP_CALLBACK;
        file->callBack = callBack;
        file->callBackData = data;
        file->asynchronous = 1;
    }
    if (!fs->fn.open(fs, file, fullName, flags)) {
        {
            // Slots are claimed under this lock, so the next claimant sees the slot only after it
            // is fully reset.
            std::lock_guard<std::mutex> guard(manager.lock);
            file->state = RTFILE_STATUS_FREE;
            file->opened = 0;
            file->valid = 0;
        }
        return nullptr;
    }
    // From here on FileUsable accepts the file.
    file->opened = 2;
    file->valid = 1;
    return file;
}

RtFileSystemFile *RtFileSystemFileOpen(const RwChar *path, const RwChar *mode)
{
    RtFileSystem *const fs = RtFileSystemFind(path);
    if (!fs) {
        return nullptr;
    }
    return RtFileSystemFileOpenInFileSystem(fs, path, RtFileSystemModeFlags(mode), nullptr, nullptr);
}

RwInt32 RtFileSystemFileClose(RtFileSystemFile *file)
{
    if (!FileUsable(file)) {
        return -1;
    }
    // Held through the file system's close, so the slot cannot be claimed again before it is
    // reset. std::mutex is not recursive: that close function must not open or close files through
    // this layer.
    std::lock_guard<std::mutex> guard(manager.lock);
    file->fileSystem->fn.close(file);
    file->state = RTFILE_STATUS_FREE;
    file->opened = 0;
    file->valid = 0;
    return 0;
}

// Returns whole elements and not bytes: with size 4 and 10 bytes delivered the result is 2. A size
// of 0 is refused early because it would be the divisor.
RwUInt32 RtFileSystemFileRead(void *buffer, RwUInt32 size, RwUInt32 count, RtFileSystemFile *file)
{
    if (!FileUsable(file) || size == 0) {
        return 0;
    }
    // Multiplied in 64 bits so that an oversized request is noticed: 4 times 0x40000000 is
    // 0x100000000, which would wrap to 0 in 32 bits.
    const RwUInt64 bytes = static_cast<RwUInt64>(size) * count;
    if (bytes > UINT32_MAX) {
        return 0;
    }
    return file->fileSystem->fn.read(file, buffer, static_cast<RwUInt32>(bytes)) / size;
}

// Counts like the read: if 20 bytes of three 8-byte elements are accepted, the result is 2. A
// short write is not retried.
RwUInt32 RtFileSystemFileWrite(const void *buffer, RwUInt32 size, RwUInt32 count, RtFileSystemFile *file)
{
    if (!FileUsable(file) || size == 0) {
        return 0;
    }
    const RwUInt64 bytes = static_cast<RwUInt64>(size) * count;
    if (bytes > UINT32_MAX) {
        return 0;
    }
    return file->fileSystem->fn.write(file, buffer, static_cast<RwUInt32>(bytes)) / size;
}

RwInt32 RtFileSystemFileSeek(RtFileSystemFile *file, RwInt32 offset, RwInt32 origin)
{
    if (!FileUsable(file)) {
        return -1;
    }
    return file->fileSystem->fn.setPosition(file, offset, origin);
}

RwInt32 RtFileSystemFileTell(RtFileSystemFile *file)
{
    if (!FileUsable(file)) {
        return -1;
    }
    // position is wider than the result, which carries its low 32 bits.
    return static_cast<RwInt32>(file->position & 0xFFFFFFFFu);
}

// An unusable file counts as ended, so a loop that reads until the end terminates.
RwBool RtFileSystemFileIsEOF(RtFileSystemFile *file)
{
    if (!FileUsable(file)) {
        return 1;
    }
    return file->fileSystem->fn.isEOF(file);
}

// Reads up to size - 1 bytes at once, then seeks back to just behind the first line feed, so the
// file system must support seeking. A line longer than the buffer comes back in pieces, the
// earlier ones without a line feed. Null means bad arguments or nothing read.
RwChar *RtFileSystemFileGetLine(RwChar *buffer, RwInt32 size, RtFileSystemFile *file)
{
    if (!buffer || size < 2 || !FileUsable(file)) {
        return nullptr;
    }
    const RwUInt64 start = file->position;
    const RwUInt32 got = RtFileSystemFileRead(buffer, 1, static_cast<RwUInt32>(size - 1), file);
    if (got == 0) {
        return nullptr;
    }
    RwUInt32 length = got;
    for (RwUInt32 i = 0; i < got; ++i) {
        if (buffer[i] == '\n') {
            // With start at 100 and the bytes "ab", CR, LF, "cd", length becomes 4 and the next
            // read begins at 104.
            length = i + 1;
            // Back to the byte after the line feed.
            file->fileSystem->fn.setPosition(file, static_cast<RwInt64>(start + length), 0);
            break;
        }
    }
    // Done after the seek, which needs the length as stored in the file. In the same example CR LF
    // becomes a single LF and length drops from 4 to 3.
    if (length >= 2 && buffer[length - 1] == '\n' && buffer[length - 2] == '\r') {
        buffer[length - 2] = '\n';
        --length;
    }
    // length is at most size - 1, so the terminator fits.
    buffer[length] = '\0';
    return buffer;
}

// Writes neither the terminator nor a line feed. Null or empty text returns 0 without touching the
// file.
RwInt32 RtFileSystemFilePutString(const RwChar *string, RtFileSystemFile *file)
{
    const size_t length = string ? std::strlen(string) : 0;
    if (length == 0) {
        return 0;
    }
    return static_cast<RwInt32>(RtFileSystemFileWrite(string, 1, static_cast<RwUInt32>(length), file));
}

// With a file system that has no fileExists entry, the answer is 0 for any path.
RwBool RtFileSystemFileExists(const RwChar *path)
{
    RtFileSystem *const fs = RtFileSystemFind(path);
    if (!fs || !fs->fn.fileExists) {
        return 0;
    }
    RwChar fullName[RTFS_MAX_FULLNAME];
    if (!FullName(fs, path, fullName)) {
        ReportError(RTFS_ERROR_NAMETOOLONG, path);
        return 0;
    }
    return fs->fn.fileExists(fs, fullName);
}

// Gives the caller no result: without a path, a file system, a tellUnusable entry or a full name
// that fits, the notice is dropped. A null reason is passed on as empty text.
void RtFileSystemFileTellUnusable(const RwChar *path, const RwChar *reason)
{
    RtFileSystem *const fs = path ? RtFileSystemFind(path) : nullptr;
    RwChar fullName[RTFS_MAX_FULLNAME];
    if (fs && fs->fn.tellUnusable && FullName(fs, path, fullName)) {
        fs->fn.tellUnusable(fs, fullName, reason ? reason : "");
    }
}

// Really opens the file and closes it at once, so it needs a free slot and returns 0 when all are
// taken, even if the file exists.
RwBool RtFileSystemFileTestOpen(RtFileSystem *fs, const RwChar *path)
{
    RtFileSystemFile *const file = RtFileSystemFileOpenInFileSystem(fs, path, RTFILE_MODE_READ, nullptr, nullptr);
    if (!file) {
        return 0;
    }
    RtFileSystemFileClose(file);
    return 1;
}

// abort is an optional entry. This function does not release the slot itself; that is left to
// RtFileSystemFileClose.
void RtFileSystemFileAbort(RtFileSystemFile *file)
{
    if (FileUsable(file) && file->fileSystem->fn.abort) {
        file->fileSystem->fn.abort(file);
    }
}

// Does not ask FileUsable, so a slot that is still opening or already closed can be queried too.
RwInt32 RtFileSystemFileGetStatus(RtFileSystemFile *file) { return file ? file->state : RTFILE_STATUS_ERROR; }

// file must not be null. Only the two callback fields change; the asynchronous setting stays as
// the open left it.
void RtFileSystemFileSetCallback(RtFileSystemFile *file, RtFileSystemFileCallBack callBack, void *data)
{
    file->callBack = callBack;
    file->callBackData = data;
}

void RtFileSystemFileSetUserValue(RtFileSystemFile *file, void *value) { file->userValue = value; }

void *RtFileSystemFileGetUserValue(RtFileSystemFile *file) { return file->userValue; }

RwInt32 RtFileSystemFileSync(RtFileSystemFile *file, RwBool wait)
{
    if (!FileUsable(file)) {
        return RTFILE_STATUS_ERROR;
    }
    return file->fileSystem->fn.sync(file, wait);
}

// fs must not be null. Slots without an open file are skipped, and the others are synced with the
// wait argument set to 1.
void RtFileSystemSyncFiles(RtFileSystem *fs)
{
    for (RwInt32 i = 0; i < fs->fileCount; ++i) {
        RtFileSystemFile *const file = fs->getFile(fs, i);
        if (FileUsable(file)) {
            fs->fn.sync(file, 1);
        }
    }
}

// Reaches the registered file systems only, since it follows the manager's list.
void RtFileSystemSyncAllFiles()
{
    for (RtFileSystem *fs = manager.list; fs; fs = fs->next) {
        RtFileSystemSyncFiles(fs);
    }
}

// Stores the value for RtFileSystemManagerGetLastError without running the error callback.
void rtFileSystemSetLastError(RwInt32 error) { manager.lastError = error; }
