#include "host/os/data_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace {

// One watch for the process: files are opened from the main thread and the sound system's.
std::mutex g_lock;
std::filesystem::path g_folder;
std::set<std::string> g_told;

thread_local bool t_quiet = false;
thread_local uint64_t t_failures = 0;

std::filesystem::path Absolute(const std::filesystem::path &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

// True when the path is the folder or lies below it, name by name.
bool IsBelow(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    auto at = path.begin();
    for (auto name = folder.begin(); name != folder.end(); ++name, ++at) {
        if (name->empty() && std::next(name) == folder.end())
            return true;  // the folder's trailing separator
        if (at == path.end() || *at != *name)
            return false;
    }
    return true;
}

// The reason a failed open gives, in words, from its errno (EISDIR for a folder in the file's
// place, EINVAL for a FIFO, a device or a socket).
const char *OpenFailureText(int error)
{
    switch (error) {
    case ENOENT:
        return "no such file";
    case ENOTDIR:
        return "a name on its path is no folder";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "a folder, not a file";
    case EINVAL:
        return "not a regular file (a FIFO, a device or a socket)";
    case ENAMETOOLONG:
        return "its name is longer than the system allows";
    case ELOOP:
        return "too many symbolic links on its path";
    case EMFILE:
    case ENFILE:
        return "too many files are open";
    case ENOMEM:
        return "out of memory";
    default:
        return std::strerror(error);
    }
}

// When the path lies in the watched folder: counts it for the thread as a failure (unless told
// otherwise) and names it, the first time, with what could not be done and the reason.
void Tell(const std::filesystem::path &path, const char *what, const std::string &reason, bool failure = true)
{
    // The caller goes on to read errno.
    const int kept = errno;
    const std::filesystem::path file = Absolute(path);
    bool watched = false, tell = false;
    {
        const std::lock_guard<std::mutex> guard(g_lock);
        watched = !g_folder.empty() && IsBelow(file, g_folder);
        tell = watched && g_told.insert(file.string()).second;
    }
    if (watched && failure)
        ++t_failures;
    if (tell) {
        std::fprintf(stderr, "brontavax: %s %s: %s\n", what, file.c_str(), reason.c_str());
        std::fflush(stderr);
    }
    errno = kept;
}

}  // namespace

void OsWatchDataFolder(const std::filesystem::path &folder)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_folder = folder.empty() ? std::filesystem::path() : Absolute(folder);
    g_told.clear();
}

OsQuietOpens::OsQuietOpens() : m_wasQuiet(t_quiet) { t_quiet = true; }

OsQuietOpens::~OsQuietOpens() { t_quiet = m_wasQuiet; }

void OsTellUnopenedFile(const std::filesystem::path &path, int error)
{
    if (!t_quiet)
        Tell(path, "cannot open the file", OpenFailureText(error));
}

void OsTellUnusableFile(const std::filesystem::path &path, const std::string &reason)
{
    if (t_quiet)
        return;
    std::error_code error;
    const bool empty = std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) == 0;
    Tell(path, "cannot use the file", empty && !error ? std::string("empty") : reason);
}

void OsTellPartlyUsedFile(const std::filesystem::path &path, const std::string &what)
{
    if (!t_quiet)
        Tell(path, "using the file", what, false);
}

uint64_t OsDataFolderFailures() { return t_failures; }
