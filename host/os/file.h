// Files for the engine's file systems: opened by Windows path (see host/os/path.h), read
// and written at explicit offsets, so that the caller keeps the position and an overlapped
// transfer is the same call completing at once. Errors are Win32-style codes kept per thread.
#pragma once

#include <cstdint>

struct OsFile;

// Access bits and creation dispositions, as the engine's Windows file system asks.
constexpr uint32_t OsFileAccessRead = 0x1;
constexpr uint32_t OsFileAccessWrite = 0x2;

enum OsFileCreation {
    OsFileOpenExisting,  // fails when missing
    OsFileCreateAlways,  // created or emptied
    OsFileOpenAlways,    // created when missing, contents kept
};

// Error codes of the last failed call on this thread.
enum OsFileError : uint32_t {
    OsErrorSuccess = 0,
    OsErrorFileNotFound = 2,
    OsErrorPathNotFound = 3,
    OsErrorTooManyOpenFiles = 4,
    OsErrorAccessDenied = 5,
    OsErrorInvalidHandle = 6,
    OsErrorNotEnoughMemory = 8,
    OsErrorHandleEof = 38,
    OsErrorInvalidParameter = 87,
    OsErrorDiskFull = 112,
    OsErrorFilenameTooLong = 206,
    OsErrorBadFileType = 222,  // a FIFO, device or socket: only regular files are opened
    OsErrorIoPending = 997,
};

// Only a regular file is opened, and the open never waits: a folder fails with
// OsErrorAccessDenied, a FIFO, device or socket with OsErrorBadFileType, each before it is opened
// where that can be seen and on the opened file in any case.
OsFile *OsFileOpen(const char *windowsPath, uint32_t access, OsFileCreation creation);
void OsFileClose(OsFile *file);

// Transfers at the given byte offset; false on failure (with the count done so far).
bool OsFileReadAt(OsFile *file, void *buffer, uint32_t length, uint64_t offset, uint32_t *bytesRead);
bool OsFileWriteAt(OsFile *file, const void *buffer, uint32_t length, uint64_t offset, uint32_t *bytesWritten);

// Size in bytes, or -1.
int64_t OsFileGetSize(OsFile *file);

// True when the path names an existing file or directory.
bool OsFileExists(const char *windowsPath);

uint32_t OsFileGetLastError();
void OsFileSetLastError(uint32_t error);
