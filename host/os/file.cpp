/*
 * Opens regular files by translated path and moves bytes at offsets the caller gives, so a handle
 * holds just its descriptor and no position of its own. Failures leave a code in a per-thread
 * variable. A successful open resets it, but successful transfers, size and existence checks leave
 * an older code standing, so read it only after a call has reported failure.
 */
#include "host/os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "host/os/path.h"
#include "host/os/whole_file.h"

struct OsFile {
    int descriptor;
};

namespace {

thread_local uint32_t lastError = OsErrorSuccess;

// Errors without a case of their own, such as EIO, come out as OsErrorInvalidParameter.
uint32_t FromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return OsErrorFileNotFound;
    case ENOTDIR:
        return OsErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return OsErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return OsErrorAccessDenied;
    case EBADF:
        return OsErrorInvalidHandle;
    case ENOMEM:
        return OsErrorNotEnoughMemory;
    case ENOSPC:
        return OsErrorDiskFull;
    case ENAMETOOLONG:
        return OsErrorFilenameTooLong;
    default:
        return OsErrorInvalidParameter;
    }
}

}  // namespace

OsFile *OsFileOpen(const char *windowsPath, uint32_t access, OsFileCreation creation)
{
    const std::string real = OsResolvePath(windowsPath);
    if (real.empty()) {
        lastError = OsErrorPathNotFound;
        return nullptr;
    }
    int flags = 0;
    const bool reading = access & OsFileAccessRead;
    const bool writing = access & OsFileAccessWrite;
    if (reading && writing) {
        flags |= O_RDWR;
    } else if (writing) {
        flags |= O_WRONLY;
    } else {
        // Also taken when neither access bit is set.
        flags |= O_RDONLY;
    }
    // OsFileOpenExisting adds no flag, so a missing file fails with ENOENT.
    if (creation == OsFileCreateAlways) {
        flags |= O_CREAT | O_TRUNC;
    } else if (creation == OsFileOpenAlways) {
        flags |= O_CREAT;
    }
    OsReadResult result = OsReadResult::Failed;
    const int descriptor = OsOpenRegularFileWith(real, flags, 0644, &result);
    if (descriptor < 0) {
        // Opened files that are not regular are told apart by errno, which must be read before
        // another call changes it: a folder gives 5, a FIFO 222, while a missing file goes through
        // FromErrno and gives 2.
        lastError = result != OsReadResult::NotRegular ? FromErrno(errno)
                    : errno == EISDIR                  ? OsErrorAccessDenied
                                                       : OsErrorBadFileType;
        return nullptr;
    }
    OsFile *const file = new (std::nothrow) OsFile{descriptor};
    // No handle owns the descriptor yet, so it has to be closed here or it would leak.
    if (!file) {
        ::close(descriptor);
        lastError = OsErrorNotEnoughMemory;
        return nullptr;
    }
    lastError = OsErrorSuccess;
    return file;
}

void OsFileClose(OsFile *file)
{
    if (file) {
        ::close(file->descriptor);
        delete file;
    }
}

bool OsFileReadAt(OsFile *file, void *buffer, uint32_t length, uint64_t offset, uint32_t *bytesRead)
{
    uint32_t done = 0;
    while (done < length) {
        // One call may bring less than asked, so the loop requests the rest: if 60 of 100 bytes
        // arrive, the next call asks for 40 at offset + 60.
        const ssize_t got = ::pread(file->descriptor, static_cast<char *>(buffer) + done, length - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                // A signal came before any byte moved; the same rest is asked for again.
                continue;
            }
            lastError = FromErrno(errno);
            *bytesRead = done;
            return false;
        }
        if (got == 0) {
            // The end of the file is no failure: the call returns true with a short count, 0 when
            // the offset is at or past the end, and sets no error code. Callers must compare the
            // count with the length.
            break;
        }
        done += static_cast<uint32_t>(got);
    }
    *bytesRead = done;
    return true;
}

bool OsFileWriteAt(OsFile *file, const void *buffer, uint32_t length, uint64_t offset, uint32_t *bytesWritten)
{
    uint32_t done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(file->descriptor, static_cast<const char *>(buffer) + done, length - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes written by earlier rounds stay in the file; the count handed back tells how
            // many.
            lastError = FromErrno(errno);
            *bytesWritten = done;
            return false;
        }
        done += static_cast<uint32_t>(put);
    }
    *bytesWritten = done;
    return true;
}

int64_t OsFileGetSize(OsFile *file)
{
    struct stat info;
    if (fstat(file->descriptor, &info) != 0) {
        lastError = FromErrno(errno);
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

bool OsFileExists(const char *windowsPath)
{
    const std::string real = OsResolvePath(windowsPath);
    struct stat info;
    if (real.empty() || ::stat(real.c_str(), &info) != 0) {
        // An empty path never reached stat, so errno would be left from some earlier call; hence
        // the fixed code.
        lastError = real.empty() ? OsErrorPathNotFound : FromErrno(errno);
        return false;
    }
    return true;
}

uint32_t OsFileGetLastError() { return lastError; }

void OsFileSetLastError(uint32_t error) { lastError = error; }
