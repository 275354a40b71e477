/*
 * Builds the save folder's path from the environment first and the account database second, and
 * creates nothing on disk.
 */
#include "host/os/documents.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::filesystem::path HomeFolder()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    // A service started without HOME still has an account.
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *found = nullptr;
    // A lookup that finds no account also returns 0, so found is tested as well. Its strings live
    // in buffer; the returned path copies them before that goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return {};
}

}  // namespace

std::filesystem::path OsGetDocumentsFolder()
{
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::filesystem::path(data) / "brontavax";
    const std::filesystem::path home = HomeFolder();
    // Joining onto an empty path would give a relative ".local/share/brontavax", below the current
    // directory.
    if (home.empty())
        return {};
    return home / ".local" / "share" / "brontavax";
}
