#include "host/os/whole_file.h"

#include "host/os/data_files.h"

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
#include <utility>

namespace {

void SetError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

// Sets the reason, the error text and errno together; false, for the caller to return.
bool Fail(std::string *error, const std::string &text, int failure)
{
    SetError(error, text);
    errno = failure;
    return false;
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

// A fresh name beside the file for a new file that is not finished yet: the file's name, the
// marker and twelve letters or digits.
std::string NameBeside(const std::string &name)
{
    static uint64_t counter = 0;
    uint64_t bits[2] = {};
    if (::getrandom(bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
        bits[0] = (uint64_t(::getpid()) << 32) ^ uint64_t(::time(nullptr)) ^ (++counter * 0x9E3779B97F4A7C15ull);
        bits[1] = uint64_t(::clock()) ^ (counter * 0xC2B2AE3D27D4EB4Full);
    }
    std::string beside = name + kOsUnfinishedMarker;
    // Six letters from each word: 62 to the sixth power fits well in 64 bits.
    for (size_t i = 0; i < kUnfinishedLetters; ++i) {
        uint64_t &word = bits[i / 6];
        beside += kNameLetters[word % 62];
        word /= 62;
    }
    return beside;
}

// One name of a folder's entries: not empty, no separator, neither "." nor "..".
bool IsOneName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A replace holds its new file locked from its making until it has its place: a later run's
// clean-up leaves a file under way alone. A file system without such locks goes without.
void HoldWhileUnfinished(int descriptor) { ::flock(descriptor, LOCK_EX | LOCK_NB); }

// A new file in the folder under a fresh name beside the file's, made with the given mode less the
// umask; -1 with errno set when none could be made.
int CreateBeside(int folder, const std::string &name, mode_t mode, std::string &made)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = NameBeside(name);
        const int descriptor =
            ::openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (descriptor >= 0 || errno != EEXIST) {
            if (descriptor < 0)
                made.clear();
            return descriptor;
        }
    }
    made.clear();
    errno = EEXIST;
    return -1;
}

// A new file without a name in the folder (O_TMPFILE): a process that dies before it is named
// leaves nothing behind. -1 with errno set; EOPNOTSUPP, EISDIR or EINVAL when the file system (or
// the system) cannot make one.
int CreateUnnamed(int folder, mode_t mode) { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); }

bool CannotMakeUnnamed(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Gives the unnamed file a fresh name in the folder beside the file's; false with errno set.
bool NameUnnamed(int descriptor, int folder, const std::string &name, std::string &made)
{
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = NameBeside(name);
        if (::linkat(AT_FDCWD, self.c_str(), folder, made.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc the descriptor itself is linked, which takes a capability a user may lack.
        if (errno == ENOENT && ::linkat(descriptor, "", folder, made.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    // The name tried is someone else's, or nobody's: not the caller's to remove.
    made.clear();
    return false;
}

// The mode, the bytes and the sync of a new file; false with errno set.
bool Fill(int descriptor, bool setMode, mode_t mode, const void *data, size_t size)
{
    return (!setMode || ::fchmod(descriptor, mode) == 0) &&
           WriteAll(descriptor, static_cast<const char *>(data), size) && ::fsync(descriptor) == 0;
}

// Why a name that was to be a folder is refused, as the folder open found it.
std::string NotAFolder(int folder, const std::string &name, int &failure)
{
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        failure = ELOOP;
        return "a symbolic link is there, which is never followed";
    }
    failure = ENOTDIR;
    return "it is no folder";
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

int OsOpenRegularFileWith(const std::filesystem::path &path, int flags, unsigned mode, OsReadResult *result)
{
    OsReadResult ignored;
    OsReadResult &why = result ? *result : ignored;
    // A file the game cannot read is named where every read passes (see data_files.h).
    const bool reading = (flags & O_ACCMODE) != O_WRONLY;
    auto refuse = [&why, &path, reading](OsReadResult reason, int failure) {
        if (reading)
            OsTellUnopenedFile(path, failure);
        why = reason;
        errno = failure;
        return -1;
    };
    // The type is looked at before the open, which may have effects on a device (or, writing,
    // empty it), and again on the open descriptor, in case the path changed in between. The open
    // does not wait for a FIFO's other end.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return refuse(OsReadResult::NotRegular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    } else if (errno != ENOENT || !(flags & O_CREAT)) {
        const int failure = errno;
        return refuse(failure == ENOENT || failure == ENOTDIR ? OsReadResult::Missing : OsReadResult::Failed, failure);
    }
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode_t(mode));
    if (descriptor < 0) {
        const int failure = errno;
        // A FIFO without its other end, or a socket, that took the file's place.
        if (failure == ENXIO || failure == EISDIR)
            return refuse(OsReadResult::NotRegular, failure == EISDIR ? EISDIR : EINVAL);
        return refuse(failure == ENOENT || failure == ENOTDIR ? OsReadResult::Missing : OsReadResult::Failed, failure);
    }
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(descriptor);
        return refuse(OsReadResult::NotRegular, folder ? EISDIR : EINVAL);
    }
    // Reads and writes of a regular file wait as they always do.
    const int status = ::fcntl(descriptor, F_GETFL);
    if (status == -1 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) == -1) {
        const int failure = errno;
        ::close(descriptor);
        return refuse(OsReadResult::Failed, failure);
    }
    why = OsReadResult::Read;
    return descriptor;
}

int OsOpenRegularFile(const std::filesystem::path &path, OsReadResult *result)
{
    return OsOpenRegularFileWith(path, O_RDONLY, 0, result);
}

std::FILE *OsOpenRegularFileStream(const std::filesystem::path &path, OsReadResult *result)
{
    const int descriptor = OsOpenRegularFile(path, result);
    if (descriptor < 0)
        return nullptr;
    std::FILE *const file = ::fdopen(descriptor, "rb");
    if (!file) {
        const int failure = errno;
        ::close(descriptor);
        if (result)
            *result = OsReadResult::Failed;
        errno = failure;
    }
    return file;
}

OsReadResult OsReadRegularFile(const std::filesystem::path &path, size_t maxBytes, std::string &bytes)
{
    bytes.clear();
    OsReadResult result = OsReadResult::Failed;
    const int descriptor = OsOpenRegularFile(path, &result);
    if (descriptor < 0)
        return result;
    struct stat info;
    if (::fstat(descriptor, &info) != 0) {
        const int failure = errno;
        ::close(descriptor);
        errno = failure;
        return OsReadResult::Failed;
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
            const int failure = errno;
            ::close(descriptor);
            bytes.clear();
            errno = failure;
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

OsFolder::OsFolder(OsFolder &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path))
{}

OsFolder &OsFolder::operator=(OsFolder &&other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

OsFolder::~OsFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool OsFolder::Open(const std::filesystem::path &path, std::string *error)
{
    *this = OsFolder();
    // Held by its place only (O_PATH): a folder the user may write in but not list still takes
    // files.
    const std::filesystem::path named = path.empty() ? std::filesystem::path(".") : path;
    const int descriptor = ::open(named.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        const int failure = errno;
        return Fail(error, std::strerror(failure), failure);
    }
    m_descriptor = descriptor;
    m_path = named;
    return true;
}

bool OsFolder::OpenBeneath(const std::filesystem::path &base, const std::filesystem::path &relative, bool makeMissing,
                           std::string *error)
{
    if (!Open(base, error))
        return false;
    if (relative.is_absolute())
        return Fail(error, "'" + relative.string() + "' is no path below a folder", EINVAL);
    for (const std::filesystem::path &part : relative) {
        const std::string name = part.string();
        if (name.empty())
            continue;  // after a trailing separator
        if (!IsOneName(name))
            return Fail(error, "'" + relative.string() + "' is no path below a folder", EINVAL);
        const std::filesystem::path reached = m_path == "." ? std::filesystem::path(name) : m_path / name;
        int descriptor = ::openat(m_descriptor, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0 && errno == ENOENT && makeMissing) {
            // Made, then opened like any other: whatever took its place meanwhile is looked at.
            if (::mkdirat(m_descriptor, name.c_str(), 0777) != 0 && errno != EEXIST) {
                const int failure = errno;
                return Fail(error, "cannot make the folder " + reached.string() + ": " + std::strerror(failure),
                            failure);
            }
            descriptor = ::openat(m_descriptor, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        int failure = errno;
        std::string why;
        struct stat info;
        if (descriptor >= 0 && (::fstat(descriptor, &info) != 0 || !S_ISDIR(info.st_mode))) {
            ::close(descriptor);
            descriptor = -1;
            failure = ENOTDIR;
        }
        if (descriptor < 0) {
            why = failure == ELOOP || failure == ENOTDIR ? NotAFolder(m_descriptor, name, failure)
                                                         : std::string(std::strerror(failure));
            return Fail(error, "the folder " + reached.string() + ": " + why, failure);
        }
        ::close(m_descriptor);
        m_descriptor = descriptor;
        m_path = reached;
    }
    return true;
}

bool OsReplaceFileIn(const OsFolder &folder, const std::string &name, const void *data, size_t size, std::string *error,
                     OsFileMode fileMode)
{
    assert(data || size == 0);
    if (!folder.IsOpen())
        return Fail(error, "no folder to write in", EBADF);
    if (!IsOneName(name))
        return Fail(error, "'" + name + "' is no file name", EINVAL);
    const int at = folder.Descriptor();
    mode_t mode = 0644;
    struct stat info;
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(info.st_mode))
            return Fail(error,
                        S_ISLNK(info.st_mode)   ? "a symbolic link is there, which is never written through"
                        : S_ISDIR(info.st_mode) ? "a folder is there"
                                                : "a device, FIFO or socket is there, which is never replaced",
                        S_ISLNK(info.st_mode)   ? ELOOP
                        : S_ISDIR(info.st_mode) ? EISDIR
                                                : EEXIST);
        if (fileMode == OsFileMode::KeepOld)
            mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        const int failure = errno;
        return Fail(error, std::strerror(failure), failure);
    }

    // The user's own mode is what the umask leaves of rw-rw-rw-: the open applies it.
    const bool userMode = fileMode == OsFileMode::UserDefault;
    const mode_t openMode = userMode ? 0666 : 0600;
    // The new file is made without a name where the file system can: only a whole, synced file
    // is ever named, so nothing is left to clear away after a crash. Elsewhere it is named at once.
    std::string temporary;
    int descriptor = CreateUnnamed(at, openMode);
    const bool unnamed = descriptor >= 0;
    if (!unnamed && CannotMakeUnnamed(errno))
        descriptor = CreateBeside(at, name, openMode, temporary);
    if (descriptor < 0) {
        const int failure = errno;
        return Fail(error, std::string("cannot create a file beside it: ") + std::strerror(failure), failure);
    }
    HoldWhileUnfinished(descriptor);
    bool written = Fill(descriptor, !userMode, mode, data, size);
    int failure = written ? 0 : errno;
    if (written && unnamed && !NameUnnamed(descriptor, at, name, temporary)) {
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
    // Within the folder held: the rename replaces whatever has the name then, a link included,
    // and never follows one.
    if (written && ::renameat(at, temporary.c_str(), at, name.c_str()) != 0) {
        written = false;
        failure = errno;
    }
    if (hold >= 0)
        ::close(hold);
    if (!written) {
        if (!temporary.empty())
            ::unlinkat(at, temporary.c_str(), 0);
        return Fail(error, std::strerror(failure), failure);
    }
    return true;
}

bool OsReplaceFile(const std::filesystem::path &path, const void *data, size_t size, std::string *error,
                   OsFileMode fileMode)
{
    // The folder is the caller's own: a link to it is followed.
    OsFolder folder;
    std::string why;
    if (!folder.Open(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), &why)) {
        const int failure = errno;
        return Fail(error, "cannot create a file beside it: " + why, failure);
    }
    return OsReplaceFileIn(folder, path.filename().string(), data, size, error, fileMode);
}

bool OsReplaceFileBeneath(const std::filesystem::path &base, const std::filesystem::path &relative, const void *data,
                          size_t size, std::string *error, OsFileMode mode, bool makeMissing)
{
    const std::string name = relative.filename().string();
    if (!IsOneName(name) || relative.is_absolute())
        return Fail(error, "'" + relative.string() + "' is no path below a folder", EINVAL);
    OsFolder folder;
    if (!folder.OpenBeneath(base, relative.parent_path(), makeMissing, error))
        return false;
    return OsReplaceFileIn(folder, name, data, size, error, mode);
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

bool OsIsUnfinishedFileName(const std::string &name, const std::function<bool(const std::string &)> &isFileName)
{
    const size_t marker = std::strlen(kOsUnfinishedMarker);
    if (name.size() <= marker + kUnfinishedLetters)
        return false;
    const size_t letters = name.size() - kUnfinishedLetters;
    if (name.compare(letters - marker, marker, kOsUnfinishedMarker) != 0)
        return false;
    for (size_t i = letters; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return isFileName(name.substr(0, letters - marker));
}

void OsRemoveUnfinishedFilesIn(const OsFolder &folder, const std::function<bool(const std::string &)> &isFileName,
                               std::vector<std::filesystem::path> *removed)
{
    if (!folder.IsOpen())
        return;
    const int at = folder.Descriptor();
    const int listed = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR *const listing = ::fdopendir(listed);
    if (!listing) {
        ::close(listed);
        return;
    }
    while (const dirent *const entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!OsIsUnfinishedFileName(name, isFileName))
            continue;
        // Looked at before it is opened (a device or FIFO of that name is never opened), and
        // again once open, in case the name changed in between.
        struct stat named, opened;
        if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
            continue;
        const int descriptor = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        // Only the user's own file with no other name, that no replace holds.
        const bool leftOver = ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                              opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
                              opened.st_uid == ::geteuid() && opened.st_nlink == 1 &&
                              ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        struct stat now;
        if (leftOver && ::fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
            now.st_ino == opened.st_ino && ::unlinkat(at, name.c_str(), 0) == 0 && removed)
            removed->push_back(folder.Path() / name);
        ::close(descriptor);
    }
    ::closedir(listing);
}

void OsRemoveUnfinishedFiles(const std::filesystem::path &path, std::vector<std::filesystem::path> *removed)
{
    OsFolder folder;
    if (!folder.Open(path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")))
        return;
    const std::string fileName = path.filename().string();
    OsRemoveUnfinishedFilesIn(
        folder, [&fileName](const std::string &name) { return name == fileName; }, removed);
}
