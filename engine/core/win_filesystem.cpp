// The Windows file system: file slots over host files (host/os/file.h), reached by Windows
// paths. Overlapped transfers are emulated: they complete at once, and what the engine
// sees (states, pending operations, completion callbacks, results) is what it would see
// of an overlapped transfer that finished immediately.
#include <cstring>
#include <string>

#include "engine/core/filesystem.h"
#include "engine/core/memory.h"
#include "host/os/data_files.h"
#include "host/os/file.h"
#include "host/os/path.h"

namespace {

constexpr RwUInt32 fileSystemHint = rwMEMHINTDUR_GLOBAL | 0x1BE;

// The slot stores the host file as an untyped pointer. Open sets it, and Close and Abort null it,
// so callers must pass a slot that is open.
OsFile *Handle(RtFileSystemFile *file) { return static_cast<OsFile *>(file->handle); }

void RememberHostError() { rtFileSystemSetLastError(static_cast<RwInt32>(OsFileGetLastError())); }

// The callback runs before the operation is cleared, so it still sees which operation finished.
// Callers set the state first, because the callback is handed that too.
void Complete(RtFileSystemFile *file, RwUInt64 value)
{
    if (file->callBack) {
        file->callBack(file, value, file->state, file->operation, file->callBackData);
    }
    file->operation = RTFILE_OP_NONE;
}

RtFileSystemFile *GetFile(RtFileSystem *fs, RwInt32 index)
{
    return (index >= 0 && index < fs->fileCount) ? &fs->files[index] : nullptr;
}

// Frees the slot array only; the root string and the file system record stay allocated.
void CloseFileSystem(RtFileSystem *fs)
{
    RwFree(fs->files);
    fs->files = nullptr;
}

// Write alone picks create-always, write with append picks open-always, and read alone needs an
// existing file. Append also starts the position at the end, so a 100-byte file opens at 100. On
// failure the slot is untouched.
RwBool Open(RtFileSystem *, RtFileSystemFile *file, const RwChar *fullName, RwUInt32 flags)
{
    uint32_t access = 0;
    OsFileCreation creation = OsFileOpenExisting;
    if (flags & RTFILE_MODE_WRITE) {
        access |= OsFileAccessWrite;
        creation = (flags & RTFILE_MODE_APPEND) ? OsFileOpenAlways : OsFileCreateAlways;
    }
    if (flags & RTFILE_MODE_READ) {
        access |= OsFileAccessRead;
    }
    OsFile *const handle = OsFileOpen(fullName, access, creation);
    if (!handle) {
        RememberHostError();
        return 0;
    }
    const int64_t size = OsFileGetSize(handle);
    file->handle = handle;
    file->flags = flags;
    file->size = size < 0 ? 0 : static_cast<RwUInt64>(size);
    file->position = (flags & RTFILE_MODE_APPEND) ? file->size : 0;
    file->bytesTransferred = 0;
    // An asynchronous file starts busy and Read refuses it until Sync has made it ready; a
    // synchronous one can be read at once.
    file->state = file->asynchronous ? RTFILE_STATUS_BUSY : RTFILE_STATUS_READY;
    RememberHostError();
    return 1;
}

void Close(RtFileSystemFile *file)
{
    OsFileClose(Handle(file));
    file->handle = nullptr;
}

RwUInt32 Read(RtFileSystemFile *file, void *buffer, RwUInt32 length)
{
    if (file->asynchronous) {
        file->operation = RTFILE_OP_READ;
    }
    // A failed read or write leaves the error state behind, and it stops later reads here too.
    if (file->state != RTFILE_STATUS_READY) {
        return 0;
    }
    uint32_t got = 0;
    const bool ok = OsFileReadAt(Handle(file), buffer, length, file->position, &got);
    if (!ok) {
        RememberHostError();
        file->state = RTFILE_STATUS_ERROR;
        if (file->asynchronous) {
            Complete(file, 0);
        }
        return 0;
    }
    // Position, count and state are updated before the callback runs, so it sees the finished
    // transfer. The count may be less than the length asked for.
    file->position += got;
    file->bytesTransferred = got;
    file->state = RTFILE_STATUS_READY;
    if (file->asynchronous) {
        // An overlapped read reports its count through the completion callback only.
        Complete(file, got);
        return 0;
    }
    return got;
}

RwUInt32 Write(RtFileSystemFile *file, const void *buffer, RwUInt32 length)
{
    uint32_t put = 0;
    const bool ok = OsFileWriteAt(Handle(file), buffer, length, file->position, &put);
    // Whatever was written counts even when the call failed. With position 90, size 100 and 20
    // bytes put, both become 110.
    file->position += put;
    if (file->position > file->size) {
        file->size = file->position;
    }
    file->bytesTransferred = put;
    if (!ok) {
        RememberHostError();
        file->state = RTFILE_STATUS_ERROR;
        return put;
    }
    if (file->asynchronous) {
        // Finished at once: no completion callback, and like an overlapped read it reports 0.
        RememberHostError();
        file->state = RTFILE_STATUS_READY;
        return 0;
    }
    return put;
}

// Returns 0, not the new position. With size 100 and origin 2, offset -10 gives 90, while -101 is
// rejected and leaves the position alone. Seeking past the end is allowed.
RwInt32 SetPosition(RtFileSystemFile *file, RwInt64 offset, RwInt32 origin)
{
    RwInt64 base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = static_cast<RwInt64>(file->position);
        break;
    case 2:
        base = static_cast<RwInt64>(file->size);
        break;
    default:
        return -1;
    }
    if (base + offset < 0) {
        rtFileSystemSetLastError(OsErrorInvalidParameter);
        return -1;
    }
    file->position = static_cast<RwUInt64>(base + offset);
    // The seek is already done, but it is shown as pending until Sync reports it through the
    // callback.
    if (file->asynchronous) {
        file->state = RTFILE_STATUS_BUSY;
        file->operation = RTFILE_OP_SEEK;
    }
    return 0;
}

// Turns a busy asynchronous file ready and reports its pending operation. The second argument is
// ignored, since there is nothing to wait for.
RwInt32 Sync(RtFileSystemFile *file, RwBool)
{
    if (!file->asynchronous || file->state != RTFILE_STATUS_BUSY) {
        return file->state;
    }
    file->state = RTFILE_STATUS_READY;
    switch (file->operation) {
    case RTFILE_OP_SEEK:
        Complete(file, file->position);
        break;
    case RTFILE_OP_CALLBACK:
        Complete(file, file->size);
        break;
    case RTFILE_OP_READ:
        Complete(file, file->bytesTransferred);
        break;
    default:
        file->operation = RTFILE_OP_NONE;
        break;
    }
    // Read again after the callback, which may have changed it.
    return file->state;
}

void Abort(RtFileSystemFile *file)
{
    // Marks the slot free without closing it, as the toolkit's abort does; the host
    // handle is released so that it does not outlive the slot.
    OsFileClose(Handle(file));
    file->handle = nullptr;
    file->state = RTFILE_STATUS_FREE;
    file->opened = 0;
    file->valid = 0;
}

// Compares the tracked values without asking the host, so an empty file is at its end from the
// start.
RwBool IsEOF(RtFileSystemFile *file) { return file->position >= file->size ? 1 : 0; }

RwInt32 GetStatus(RtFileSystemFile *file) { return file->state; }

RwBool FileExists(RtFileSystem *, const RwChar *fullName) { return OsFileExists(fullName) ? 1 : 0; }

// A path that does not resolve to a host file is passed over silently.
void TellUnusable(RtFileSystem *, const RwChar *fullName, const RwChar *reason)
{
    const std::string real = OsResolvePath(fullName);
    if (!real.empty()) {
        OsTellUnusableFile(real, reason);
    }
}

}  // namespace

RtFileSystem *RtWinFileSystemCreate(RwInt32 fileCount, const RwChar *root, const RwChar *name)
{
    // The name must be shorter than the array, because the strcpy below also writes its
    // terminator.
    if (!root || !name || fileCount <= 0 || std::strlen(name) >= static_cast<size_t>(RTFS_NAME_LENGTH)) {
        return nullptr;
    }
    // Checked before anything is allocated; the registration itself is not done here.
    if (!rtFileSystemCanRegister(name, root)) {
        return nullptr;
    }
    auto *const fs = static_cast<RtFileSystem *>(RwCalloc(1, sizeof(RtFileSystem), fileSystemHint));
    if (!fs) {
        return nullptr;
    }
    const size_t rootLength = std::strlen(root);
    fs->root = static_cast<RwChar *>(RwMalloc(rootLength + 1, fileSystemHint));
    fs->files = static_cast<RtFileSystemFile *>(
        RwCalloc(static_cast<size_t>(fileCount), sizeof(RtFileSystemFile), fileSystemHint));
    // One test covers both allocations, so a single path undoes all three.
    if (!fs->root || !fs->files) {
        RwFree(fs->root);
        RwFree(fs->files);
        RwFree(fs);
        return nullptr;
    }
    std::memcpy(fs->root, root, rootLength + 1);
    std::strcpy(fs->name, name);
    fs->fileCount = fileCount;
    fs->status = 2;
    fs->asynchronousDefault = 0;
    fs->getFile = GetFile;
    fs->closeFileSystem = CloseFileSystem;
    // The initialiser is positional: this order must match the members of the function table.
    fs->fn = {Open, Close, Read, Write, SetPosition, Sync, Abort, IsEOF, GetStatus, FileExists, TellUnusable};
    for (RwInt32 i = 0; i < fileCount; ++i) {
        fs->files[i].state = RTFILE_STATUS_FREE;
        fs->files[i].operation = RTFILE_OP_NONE;
        fs->files[i].fileSystem = fs;
    }
    // The sector size is asked for a root ending in a backslash: "D:" becomes "D:\".
    std::string sectorPath = root;
    sectorPath += "\\";
    fs->sectorSize = OsGetDiskSectorSize(sectorPath.c_str());
    return fs;
}
