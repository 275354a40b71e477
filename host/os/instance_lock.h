// Single instance, per user: an exclusive lock on a file in $XDG_RUNTIME_DIR when that is a
// folder of this user's (else the temporary folder, where the file's name carries the user's id:
// the folder is shared by every user). Another user's run never meets this user's lock.
#pragma once

#include <filesystem>
#include <string>

enum class OsLockResult {
    Acquired,
    HeldElsewhere,  // another process holds the lock of that name
    Failed,         // the lock file could not be opened or is not ours (the reason is given)
};

class OsInstanceLock {
public:
    OsInstanceLock() = default;
    ~OsInstanceLock() { Release(); }
    OsInstanceLock(const OsInstanceLock &) = delete;
    OsInstanceLock &operator=(const OsInstanceLock &) = delete;

    // The lock file is left in place (removing it would race with a starting instance). Only a
    // regular file owned by this user is taken as the lock: a file put there by another user
    // (or a link to one) is a failure, never "held elsewhere".
    OsLockResult Acquire(const std::string &name, std::string *error = nullptr);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

    static std::filesystem::path LockPath(const std::string &name);

private:
    int m_fd = -1;
};
