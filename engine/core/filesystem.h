// The file-system toolkit: a manager holding named file systems, each with a fixed number
// of file slots; the Windows file system maps Windows paths onto host files (host/os).
//
// Paths: a path whose prefix up to a colon equals a file system's root (ignoring case)
// goes to that file system; any other path goes to the default one. The full name is the
// root followed by the rest of the path with every separator turned into a backslash;
// host/os turns it into a real path (see host/os/path.h for the drive-root mapping).
#pragma once

#include <mutex>

#include "engine/core/types.h"

struct RtFileSystem;
struct RtFileSystemFile;

// Completion callback: file, bytes transferred (or the position after a seek), state,
// operation, data.
typedef void (*RtFileSystemFileCallBack)(RtFileSystemFile *file, RwUInt64 bytesOrPosition, RwInt32 state,
                                         RwInt32 operation, void *data);
typedef void (*RtFileSystemErrorCallBack)(RwInt32 error, const RwChar *name);
typedef void (*RtFileSystemHook)(const RwChar *name);

enum RtFileStatus : RwInt32 {
    RTFILE_STATUS_FREE = 1,
    RTFILE_STATUS_READY = 2,
    RTFILE_STATUS_BUSY = 3,
    RTFILE_STATUS_ERROR = 4,
    RTFILE_STATUS_OPENING = 5,
};

enum RtFileOperation : RwInt32 {
    RTFILE_OP_NONE = 1,
    RTFILE_OP_CALLBACK = 2,
    RTFILE_OP_SEEK = 4,
    RTFILE_OP_READ = 5,
};

// Open flags, from a mode string.
constexpr RwUInt32 RTFILE_MODE_READ = 0x1;
constexpr RwUInt32 RTFILE_MODE_WRITE = 0x2;
constexpr RwUInt32 RTFILE_MODE_CREATE = 0x4;  // no effect on the Windows file system
constexpr RwUInt32 RTFILE_MODE_APPEND = 0x8;  // keep contents, start at the end
constexpr RwUInt32 RTFILE_MODE_ASYNC = 0x10;

// Manager error reports, also the last error for a missing slot. The last names the path of a
// file whose full name does not fit RTFS_MAX_FULLNAME. A file the host could not open is not
// reported here: the last error holds the host's reason.
enum RtFileSystemError : RwInt32 {
    RTFS_ERROR_NOFS = 4,
    RTFS_ERROR_TOOMANYFS = 5,
    RTFS_ERROR_FSNOTFOUND = 6,
    RTFS_ERROR_NAMEUSED = 7,
    RTFS_ERROR_NOFREEFILE = 8,
    RTFS_ERROR_NAMETOOLONG = 9,
};

constexpr RwInt32 RTFS_NAME_LENGTH = 8;     // 7 characters and the terminator
constexpr RwInt32 RTFS_MAX_FULLNAME = 256;  // with the terminator

struct RtFileSystemFile {
    RwUInt64 size;
    RwUInt64 position;
    void *userValue;
    RwBool asynchronous;
    RwInt32 opened;  // 2 after a successful open
    RwInt32 state;   // RtFileStatus
    RwBool valid;
    RwInt32 operation;  // RtFileOperation pending
    RwUInt32 bytesTransferred;
    RtFileSystemFileCallBack callBack;
    void *callBackData;
    RtFileSystem *fileSystem;
    void *handle;    // host/os file
    RwUInt32 flags;  // open flags
};

struct RtFileSystemFileFunctions {
    RwBool (*open)(RtFileSystem *fs, RtFileSystemFile *file, const RwChar *fullName, RwUInt32 flags);
    void (*close)(RtFileSystemFile *file);
    RwUInt32 (*read)(RtFileSystemFile *file, void *buffer, RwUInt32 length);
    RwUInt32 (*write)(RtFileSystemFile *file, const void *buffer, RwUInt32 length);
    RwInt32 (*setPosition)(RtFileSystemFile *file, RwInt64 offset, RwInt32 origin);
    RwInt32 (*sync)(RtFileSystemFile *file, RwBool wait);
    void (*abort)(RtFileSystemFile *file);
    RwBool (*isEOF)(RtFileSystemFile *file);
    RwInt32 (*getStatus)(RtFileSystemFile *file);
    RwBool (*fileExists)(RtFileSystem *fs, const RwChar *fullName);
    // Names the file as one its reader cannot use (see RtFileSystemFileTellUnusable).
    void (*tellUnusable)(RtFileSystem *fs, const RwChar *fullName, const RwChar *reason);
};

struct RtFileSystem {
    RtFileSystem *next;
    RwInt32 fileCount;
    RwInt32 status;  // 2 once initialised
    RwChar *root;
    RwBool asynchronousDefault;
    RtFileSystemFile *(*getFile)(RtFileSystem *fs, RwInt32 index);
    void (*closeFileSystem)(RtFileSystem *fs);
    RtFileSystemHook registerHook;
    RtFileSystemHook unregisterHook;
    RtFileSystemFileFunctions fn;
    RwUInt32 sectorSize;
    RwChar name[RTFS_NAME_LENGTH];
    RtFileSystemFile *files;
};

// Manager.
RwBool RtFileSystemManagerOpen(RwInt32 maxFileSystems);
void RtFileSystemManagerClose();
RtFileSystem *RtFileSystemManagerSetDefault(RtFileSystem *fs);
RtFileSystem *RtFileSystemManagerGetDefault();
void RtFileSystemManagerSetErrorCallback(RtFileSystemErrorCallBack callBack);
RwInt32 RtFileSystemManagerGetLastError();
RwBool RtFileSystemRegister(RtFileSystem *fs);
RwBool RtFileSystemUnregister(RtFileSystem *fs);
RtFileSystem *RtFileSystemFind(const RwChar *path);  // the file system a path goes to
RwBool RtFileSystemSetHook(RtFileSystem *fs, RwInt32 which, RtFileSystemHook hook);
RtFileSystemHook RtFileSystemGetHook(RtFileSystem *fs, RwInt32 which);

// The Windows file system: null when the name or root is taken, the maximum is reached,
// or memory runs out.
RtFileSystem *RtWinFileSystemCreate(RwInt32 fileCount, const RwChar *root, const RwChar *name);

// Files.
RtFileSystemFile *RtFileSystemFileOpen(const RwChar *path, const RwChar *mode);
RtFileSystemFile *RtFileSystemFileOpenInFileSystem(RtFileSystem *fs, const RwChar *path, RwUInt32 flags,
                                                   RtFileSystemFileCallBack callBack, void *data);
RwInt32 RtFileSystemFileClose(RtFileSystemFile *file);
RwUInt32 RtFileSystemFileRead(void *buffer, RwUInt32 size, RwUInt32 count, RtFileSystemFile *file);
RwUInt32 RtFileSystemFileWrite(const void *buffer, RwUInt32 size, RwUInt32 count, RtFileSystemFile *file);
RwInt32 RtFileSystemFileSeek(RtFileSystemFile *file, RwInt32 offset, RwInt32 origin);
RwInt32 RtFileSystemFileTell(RtFileSystemFile *file);
RwBool RtFileSystemFileIsEOF(RtFileSystemFile *file);
RwChar *RtFileSystemFileGetLine(RwChar *buffer, RwInt32 size, RtFileSystemFile *file);
RwInt32 RtFileSystemFilePutString(const RwChar *string, RtFileSystemFile *file);
RwBool RtFileSystemFileExists(const RwChar *path);
// A reader that opened the file at the path and cannot use what it holds (empty, cut short,
// refused) says so here, with what it found: the file system names it where the host names the
// data files it cannot read.
void RtFileSystemFileTellUnusable(const RwChar *path, const RwChar *reason);
RwBool RtFileSystemFileTestOpen(RtFileSystem *fs, const RwChar *path);
void RtFileSystemFileAbort(RtFileSystemFile *file);
RwInt32 RtFileSystemFileGetStatus(RtFileSystemFile *file);
void RtFileSystemFileSetCallback(RtFileSystemFile *file, RtFileSystemFileCallBack callBack, void *data);
void RtFileSystemFileSetUserValue(RtFileSystemFile *file, void *value);
void *RtFileSystemFileGetUserValue(RtFileSystemFile *file);
RwInt32 RtFileSystemFileSync(RtFileSystemFile *file, RwBool wait);
void RtFileSystemSyncFiles(RtFileSystem *fs);
void RtFileSystemSyncAllFiles();

// Mode string to open flags ("r", "w", "a", with "+" and "b" in any order).
RwUInt32 RtFileSystemModeFlags(const RwChar *mode);

// Toolkit-internal: for the file systems' create functions and host error codes.
bool rtFileSystemCanRegister(const RwChar *name, const RwChar *root);
void rtFileSystemSetLastError(RwInt32 error);
