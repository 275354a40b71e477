#include "host/os/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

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

constexpr char kNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kUnfinishedLetters = 12;

// A fresh name beside the path for a new file that is not finished yet: the path, the marker and
// twelve letters or digits.
std::string NameBeside(const std::filesystem::path &path)
{
    static uint64_t counter = 0;
    uint64_t bits[2] = {};
    if (::getrandom(bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
        bits[0] = (uint64_t(::getpid()) << 32) ^ uint64_t(::time(nullptr)) ^ (++counter * 0x9E3779B97F4A7C15ull);
        bits[1] = uint64_t(::clock()) ^ (counter * 0xC2B2AE3D27D4EB4Full);
    }
    std::string name = path.string() + kOsUnfinishedMarker;
    // Six letters from each word: 62 to the sixth power fits well in 64 bits.
    for (size_t i = 0; i < kUnfinishedLetters; ++i) {
        uint64_t &word = bits[i / 6];
        name += kNameLetters[word % 62];
        word /= 62;
    }
    return name;
}

bool IsUnfinishedName(const std::string &name, const std::string &fileName)
{
    const std::string prefix = fileName + kOsUnfinishedMarker;
    if (name.size() != prefix.size() + kUnfinishedLetters || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A replace holds its new file locked from its making until it has its place: a later run's
// clean-up leaves a file under way alone. A file system without such locks goes without.
void HoldWhileUnfinished(int descriptor) { ::flock(descriptor, LOCK_EX | LOCK_NB); }

// A new file beside the path under a fresh name, made with the given mode less the umask; -1 with
// errno set when none could be made.
int CreateBeside(const std::filesystem::path &path, mode_t mode, std::string &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = NameBeside(path);
        const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// A new file without a name in the path's folder (O_TMPFILE): a process that dies before it is
// named leaves nothing behind. -1 with errno set; EOPNOTSUPP, EISDIR or EINVAL when the file
// system (or the system) cannot make one.
int CreateUnnamed(const std::filesystem::path &path, mode_t mode)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

bool CannotMakeUnnamed(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Gives the unnamed file a fresh name beside the path; false with errno set.
bool NameUnnamed(int descriptor, const std::filesystem::path &path, std::string &name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = NameBeside(path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc the descriptor itself is linked, which takes a capability a user may lack.
        if (errno == ENOENT && ::linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    // The name tried is someone else's, or nobody's: not the caller's to remove.
    name.clear();
    return false;
}

// The mode, the bytes and the sync of a new file; false with errno set.
bool Fill(int descriptor, bool setMode, mode_t mode, const void *data, size_t size)
{
    return (!setMode || ::fchmod(descriptor, mode) == 0) &&
           WriteAll(descriptor, static_cast<const char *>(data), size) && ::fsync(descriptor) == 0;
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

bool OsReplaceFile(const std::filesystem::path &path, const void *data, size_t size, std::string *error,
                   OsFileMode fileMode)
{
    assert(data || size == 0);
    mode_t mode = 0644;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            SetError(error, S_ISLNK(info.st_mode)   ? "a symbolic link is there, which is never written through"
                            : S_ISDIR(info.st_mode) ? "a folder is there"
                                                    : "a device, FIFO or socket is there, which is never replaced");
            errno = S_ISLNK(info.st_mode) ? ELOOP : S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
            return false;
        }
        if (fileMode == OsFileMode::KeepOld)
            mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        const int failure = errno;
        SetError(error, std::strerror(failure));
        errno = failure;
        return false;
    }

    // The user's own mode is what the umask leaves of rw-rw-rw-: the open applies it.
    const bool userMode = fileMode == OsFileMode::UserDefault;
    const mode_t openMode = userMode ? 0666 : 0600;
    // The new file is made without a name where the file system can: only a whole, synced file
    // is ever named, so nothing is left to clear away after a crash. Elsewhere it is named at once.
    std::string temporary;
    int descriptor = CreateUnnamed(path, openMode);
    const bool unnamed = descriptor >= 0;
    if (!unnamed && CannotMakeUnnamed(errno))
        descriptor = CreateBeside(path, openMode, temporary);
    if (descriptor < 0) {
        const int failure = errno;
        SetError(error, std::string("cannot create a file beside it: ") + std::strerror(failure));
        errno = failure;
        return false;
    }
    HoldWhileUnfinished(descriptor);
    bool written = Fill(descriptor, !userMode, mode, data, size);
    int failure = written ? 0 : errno;
    if (written && unnamed && !NameUnnamed(descriptor, path, temporary)) {
        written = false;
        failure = errno;
    }
    // The lock is the open file's: a second descriptor of it keeps it past the close (whose
    // failure still counts) until the rename has put the file in its place.
    const int hold = written ? ::dup(descriptor) : -1;
    if (::close(descriptor) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        failure = errno;
    }
    if (hold >= 0)
        ::close(hold);
    if (!written) {
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        SetError(error, std::strerror(failure));
        errno = failure;
    }
    return written;
}

bool OsKeepFileAside(const std::filesystem::path &path, const std::string &suffix, std::filesystem::path *kept,
                     std::string *error)
{
    constexpr int kMostNames = 1000;
    for (int number = 1; number <= kMostNames; ++number) {
        const std::string target =
            path.string() + "." + suffix + (number == 1 ? std::string() : "." + std::to_string(number));
        int result = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: looked at first, then renamed.
            struct stat info;
            if (::lstat(target.c_str(), &info) == 0) {
                errno = EEXIST;
            } else if (errno == ENOENT) {
                result = ::rename(path.c_str(), target.c_str());
            }
        }
        if (result == 0) {
            if (kept)
                *kept = target;
            return true;
        }
        if (errno != EEXIST) {
            SetError(error, std::strerror(errno));
            return false;
        }
    }
    SetError(error, "every name up to ." + suffix + "." + std::to_string(kMostNames) + " is taken");
    return false;
}

void OsRemoveUnfinishedFiles(const std::filesystem::path &path, std::vector<std::filesystem::path> *removed)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string fileName = path.filename().string();
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0)
        return;
    DIR *const listing = ::fdopendir(folderDescriptor);
    if (!listing) {
        ::close(folderDescriptor);
        return;
    }
    while (const dirent *const entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!IsUnfinishedName(name, fileName))
            continue;
        // Looked at before it is opened (a device or FIFO of that name is never opened), and
        // again once open, in case the name changed in between.
        struct stat named, opened;
        if (::fstatat(folderDescriptor, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
            continue;
        const int descriptor =
            ::openat(folderDescriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        // Only the user's own file with no other name, that no replace holds.
        const bool leftOver = ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                              opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
                              opened.st_uid == ::geteuid() && opened.st_nlink == 1 &&
                              ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        struct stat now;
        if (leftOver && ::fstatat(folderDescriptor, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == opened.st_dev && now.st_ino == opened.st_ino &&
            ::unlinkat(folderDescriptor, name.c_str(), 0) == 0 && removed)
            removed->push_back(folder / name);
        ::close(descriptor);
    }
    ::closedir(listing);
}
