/*
 * Turns Windows-style paths into real ones through a table of 26 drive letters. OsResolvePath
 * picks a base folder from the drive, the leading slash or the working directory, then appends the
 * components in order, looking each name up in the folder reached so far. The table and the
 * current drive are shared by the whole process behind one mutex. The small accessors lock it for
 * a single read or write, and OsResolvePath calls them without holding it, because a thread cannot
 * lock this mutex twice.
 */
#include "host/os/path.h"

#include <sys/statvfs.h>

#include <array>
#include <cctype>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An empty root marks a letter that is not mapped; at the start only C has one.
struct DriveTable {
    std::mutex mutex;
    std::array<fs::path, 26> roots;
    char current = 'C';
    DriveTable() { roots['C' - 'A'] = "/"; }
};

DriveTable &Drives()
{
    static DriveTable table;
    return table;
}

// Gives 0 to 25, or -1 for anything but a letter: 'd' gives 3. The cast keeps a negative char out
// of toupper, which is undefined for it.
int LetterIndex(char letter)
{
    const int upper = std::toupper(static_cast<unsigned char>(letter));
    return (upper >= 'A' && upper <= 'Z') ? upper - 'A' : -1;
}

bool EqualIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The real name of one component inside a directory.
std::string MatchComponent(const fs::path &directory, const std::string &component)
{
    std::error_code error;
    if (fs::exists(directory / component, error)) {
        return component;
    }
    std::string best;
    // With "DATA.txt" and "Data.txt" present, "data.TXT" gives "DATA.txt", since 'A' sorts before
    // 'a'. A folder that cannot be read ends the loop at once, and the component keeps its
    // spelling.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (EqualIgnoringCase(name, component) && (best.empty() || name < best)) {
            best = name;
        }
    }
    return best.empty() ? component : best;
}

}  // namespace

std::string OsResolvePath(const char *windowsPath)
{
    std::string path = windowsPath ? windowsPath : "";
    for (char &c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    fs::path base;
    size_t start = 0;
    std::error_code error;
    const fs::path workingDirectory = fs::current_path(error);
    // The letter test keeps a name such as "1:x" out of the drive branch.
    if (path.size() >= 2 && path[1] == ':' && LetterIndex(path[0]) >= 0) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        const fs::path root = OsGetDriveRoot(letter);
        if (root.empty()) {
            // An empty result tells the caller that the drive has no root.
            return std::string();
        }
        start = 2;
        if (path.size() > 2 && path[2] == '/') {
            base = root;
        } else {
            base = (letter == OsGetCurrentDrive()) ? workingDirectory : root;
        }
    } else if (!path.empty() && path[0] == '/') {
        // "\a\b" means the current drive's root; with C mapped to "/" that is "/a/b".
        const fs::path root = OsGetDriveRoot(OsGetCurrentDrive());
        base = root.empty() ? fs::path("/") : root;
    } else {
        base = workingDirectory;
    }

    fs::path result = base;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            // Works on the text alone, so a symbolic link is not followed first; at "/" the parent
            // is "/" again.
            result = result.parent_path();
            continue;
        }
        result /= MatchComponent(result, component);
    }
    return result.string();
}

void OsSetDriveRoot(char letter, const fs::path &root)
{
    const int index = LetterIndex(letter);
    if (index < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(Drives().mutex);
    Drives().roots[index] = root;
}

fs::path OsGetDriveRoot(char letter)
{
    const int index = LetterIndex(letter);
    if (index < 0) {
        return fs::path();
    }
    std::lock_guard<std::mutex> lock(Drives().mutex);
    return Drives().roots[index];
}

void OsSetCurrentDrive(char letter)
{
    if (LetterIndex(letter) < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(Drives().mutex);
    Drives().current = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

char OsGetCurrentDrive()
{
    std::lock_guard<std::mutex> lock(Drives().mutex);
    return Drives().current;
}

OsDriveType OsGetDriveType(const char *rootPath)
{
    // The letter is tested before the colon, so an empty string stops here without a read past its
    // end.
    if (!rootPath || LetterIndex(rootPath[0]) < 0 || rootPath[1] != ':') {
        return OsDriveUnknown;
    }
    const fs::path root = OsGetDriveRoot(rootPath[0]);
    if (root.empty()) {
        return OsDriveNoRootDir;
    }
    std::error_code error;
    return fs::is_directory(root, error) ? OsDriveFixed : OsDriveNoRootDir;
}

uint32_t OsGetDiskSectorSize(const char *windowsPath)
{
    const std::string real = OsResolvePath(windowsPath);
    struct statvfs info;
    // statvfs needs a path that exists, so a file still to be created gives 0.
    if (real.empty() || statvfs(real.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<uint32_t>(info.f_bsize);
}
