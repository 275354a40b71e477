// Single instance: an exclusive lock on a file in $XDG_RUNTIME_DIR (else the temporary folder).
#pragma once

#include <filesystem>
#include <string>

class OsInstanceLock {
public:
    OsInstanceLock() = default;
    ~OsInstanceLock() { Release(); }
    OsInstanceLock(const OsInstanceLock &) = delete;
    OsInstanceLock &operator=(const OsInstanceLock &) = delete;

    // False when another process holds the lock of that name. The lock file is left in place
    // (removing it would race with a starting instance).
    bool Acquire(const std::string &name);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

    static std::filesystem::path LockPath(const std::string &name);

private:
    int m_fd = -1;
};
