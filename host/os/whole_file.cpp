#include "host/os/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

void SetError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

bool WriteAll(int descriptor, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(descriptor, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += put;
        size -= size_t(put);
    }
    return true;
}

}  // namespace

const char *OsReadResultText(OsReadResult result)
{
    switch (result) {
    case OsReadResult::Read:
        return "";
    case OsReadResult::Truncated:
        return "larger than expected";
    case OsReadResult::Missing:
        return "no such file";
    case OsReadResult::NotRegular:
        return "not a regular file";
    case OsReadResult::Failed:
        return "cannot be read";
    }
    return "cannot be read";
}

bool OsIsReadableRegularFile(const std::filesystem::path &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

OsReadResult OsReadRegularFile(const std::filesystem::path &path, size_t maxBytes, std::string &bytes)
{
    bytes.clear();
    // The type is looked at before the open, which may have effects on a device, and again on
    // the open descriptor, in case the path changed in between. The open does not wait for a
    // FIFO's writer.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OsReadResult::Missing : OsReadResult::Failed;
    if (!S_ISREG(info.st_mode))
        return OsReadResult::NotRegular;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return errno == ENOENT ? OsReadResult::Missing : OsReadResult::Failed;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return OsReadResult::NotRegular;
    }
    // One byte past the bound tells a file that is longer than the bound from one that fits.
    const size_t want = maxBytes < size_t(info.st_size) ? maxBytes + 1 : size_t(info.st_size) + 1;
    bytes.resize(want);
    size_t got = 0;
    while (got < want) {
        const ssize_t read = ::read(descriptor, bytes.data() + got, want - got);
        if (read < 0) {
            if (errno == EINTR)
                continue;
            ::close(descriptor);
            bytes.clear();
            return OsReadResult::Failed;
        }
        if (read == 0)
            break;
        got += size_t(read);
    }
    ::close(descriptor);
    const bool truncated = got > maxBytes;
    bytes.resize(truncated ? maxBytes : got);
    return truncated ? OsReadResult::Truncated : OsReadResult::Read;
}

bool OsReplaceFile(const std::filesystem::path &path, const void *data, size_t size, std::string *error)
{
    assert(data || size == 0);
    mode_t mode = 0644;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            SetError(error, S_ISLNK(info.st_mode)   ? "a symbolic link is there, which is never written through"
                            : S_ISDIR(info.st_mode) ? "a folder is there"
                                                    : "a device, FIFO or socket is there, which is never replaced");
            return false;
        }
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        SetError(error, std::strerror(errno));
        return false;
    }

    std::string temporary = path.string() + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        SetError(error, std::string("cannot create a file beside it: ") + std::strerror(errno));
        return false;
    }
    bool written = ::fchmod(descriptor, mode) == 0 && WriteAll(descriptor, static_cast<const char *>(data), size) &&
                   ::fsync(descriptor) == 0;
    int failure = written ? 0 : errno;
    if (::close(descriptor) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        failure = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        SetError(error, std::strerror(failure));
    }
    return written;
}
