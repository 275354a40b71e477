#include "framework/scripting/script_files.h"

#include "framework/runtime/file_path_mapper.h"
#include "host/os/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char *kOutside = "outside the data folder";

// A name that starts at a root or a drive, or climbs with "..", leaves the data folder
// whatever the folder holds.
bool LeavesTheFolder(const std::string &name)
{
    if (name.empty())
        return false;
    if (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':'))
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool IsInside(const fs::path &path, const fs::path &folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f)
            return false;
    }
    return p != path.end();  // the folder itself is no file in it
}

}  // namespace

FILE *OpenScriptDataFile(void *, const char *name, const char **reason)
{
    const std::string given = name ? name : "";
    if (given.empty()) {
        *reason = "no file name";
        return nullptr;
    }
    if (given.find('\0') != std::string::npos || LeavesTheFolder(given)) {
        *reason = kOutside;
        return nullptr;
    }
    const std::string mapped = MapFilePath(given);
    if (LeavesTheFolder(mapped)) {
        *reason = kOutside;
        return nullptr;
    }
    std::error_code error;
    const fs::path folder = fs::canonical(fs::current_path(error), error);
    if (error) {
        *reason = "no data folder";
        return nullptr;
    }
    // Links are followed before the test, so one that points out of the folder is refused.
    const fs::path path = fs::weakly_canonical(fs::path(OsResolvePath(mapped.c_str())), error);
    if (error || !IsInside(path, folder)) {
        *reason = kOutside;
        return nullptr;
    }
    // Not blocking: a pipe or a device under that name must not hold the game.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *reason = "not a regular file";
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *const file = ::fdopen(fd, "rb");
    if (!file) {
        *reason = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

void ConfineScriptFiles(scr_State *L) { ScriptSetFileOpener(L, OpenScriptDataFile, nullptr); }
