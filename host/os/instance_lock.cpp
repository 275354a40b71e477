#include "host/os/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The runtime folder is the user's own; one handed down from another user (su, sudo and the
// like keep the variable) is theirs, and a lock in it would refuse this user's run. A folder that
// is not there stays the place: the lock then fails and says why.
bool IsAnotherUsersFolder(const char *path)
{
    struct stat status = {};
    return stat(path, &status) == 0 && status.st_uid != geteuid();
}

}  // namespace

std::filesystem::path OsInstanceLock::LockPath(const std::string &name)
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && !IsAnotherUsersFolder(runtime))
        return std::filesystem::path(runtime) / (name + ".lock");
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(geteuid()) + ".lock");
}

OsLockResult OsInstanceLock::Acquire(const std::string &name, std::string *error)
{
    Release();
    const std::filesystem::path path = LockPath(name);
    auto fail = [&](const std::string &why) {
        if (error)
            *error = path.string() + ": " + why;
        return OsLockResult::Failed;
    };
    // No link is followed and nothing waits: in a shared folder the name may be anyone's.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return fail(errno == ELOOP ? "a symbolic link, not a lock file" : std::strerror(errno));
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return fail("not a regular file");
    }
    if (status.st_uid != geteuid()) {
        close(fd);
        return fail("it belongs to another user");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        close(fd);
        if (cause == EWOULDBLOCK)
            return OsLockResult::HeldElsewhere;
        return fail(std::strerror(cause));
    }
    m_fd = fd;
    return OsLockResult::Acquired;
}

void OsInstanceLock::Release()
{
    if (m_fd >= 0) {
        flock(m_fd, LOCK_UN);
        close(m_fd);
        m_fd = -1;
    }
}
