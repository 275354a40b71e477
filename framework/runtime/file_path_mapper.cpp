/*
 * Turns the game's virtual paths into platform paths by trying prefix rules from newest to oldest,
 * and uses the same rules to find level stream files on the host. InstallRules picks one column of
 * the table by the platform mode, and MapPath reads the mode again on each call, so the rules have
 * to be reinstalled after the mode changes. Matching works on a lower-case, forward-slash copy of
 * the path, while results come back with backslashes. The stream functions turn these into forward
 * slashes again before they touch the file system.
 */
#include "framework/runtime/file_path_mapper.h"

#include "framework/runtime/runtime_configuration.h"
#include "host/os/path.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace {

// Changes only A to Z, whatever the locale, and leaves bytes above 127 alone, which std::tolower
// could not take as negative chars.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string Replaced(std::string text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// One target for each mode that maps, in the order of their numbers.
struct RuleRow {
    const char *pattern;
    const char *targets[3];  // PlatformMode::Pc, Disc, DevelopmentHost
};

const RuleRow kRuleTable[] = {
    {"*", {"*", "cdrom0:/*", "host0:*"}},
    {"Localiza/*", {"Resources/Localiza/*", "dvd:LOCALIZA/*", "host0:Resources/Localiza/*"}},
    {"Localiza/Fnt/*", {"Resources/Localiza/Win/*", "dvd:LOCFNT/*", "host0:Resources/Localiza/PS2/*"}},
    {"Localiza/LangTxt/*", {"Resources/Localiza/*", "dvd:LOCLANG/*", "host0:Resources/Localiza/*"}},
    {"Localiza/SysTxt/*", {"Resources/Localiza/*", "dvd:LOCSYS/*", "host0:Resources/Localiza/*"}},
    {"Localiza/Txd/*", {"Resources/Localiza/Win/*", "dvd:LOCTXD/*", "host0:Resources/Localiza/PS2/*"}},
    {"Graphics/LoadScr/*",
     {"Resources/Graphics/LoadScr/Win/*", "dvd:LOADSCR/*", "host0:Resources/Graphics/LoadScr/PS2/*"}},
    {"Streams/*", {"bin/DirectX/*", "dvd:STREAMS/*", "host0:bin/Playstation/*"}},
    {"Sound/*", {"Resources/Sound/Win32/*", "dvd:SOUND/*", "host0:Resources/Sound/PS2/*"}},
    {"Speaks/*", {"Resources/Sound/Win32/Speaks/*", "dvd:SPEAKS/*", "host0:Resources/Sound/PS2/Speaks/*"}},
    {"Video/*", {"Resources/Video/Win32/*", "dvd:VIDEO/*", "host0:Resources/Video/PS2/*"}},
};

}  // namespace

// Without a configuration the PC layout applies.
PlatformMode CFilePathMapper::CurrentPlatformMode() const
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    return config ? config->GetPlatformMode() : PlatformMode::Pc;
}

void CFilePathMapper::InstallRules()
{
    m_rules.clear();
    const PlatformMode mode = CurrentPlatformMode();
    if (mode == PlatformMode::NoMapping)
        return;
    const size_t column = size_t(mode);
    // A new mode that maps needs its own column in every row; this stops a debug build that
    // indexes past them.
    assert(column < std::size(kRuleTable[0].targets));
    for (const RuleRow &row : kRuleTable)
        AddRule(row.pattern, row.targets[column]);
}

void CFilePathMapper::AddRule(const std::string &pattern, const std::string &target)
{
    Rule rule;
    rule.exactPattern = pattern.empty() || pattern.back() != '*';
    rule.pattern = rule.exactPattern ? pattern : pattern.substr(0, pattern.size() - 1);
    std::transform(rule.pattern.begin(), rule.pattern.end(), rule.pattern.begin(), AsciiLower);
    rule.exactTarget = target.empty() || target.back() != '*';
    rule.target = rule.exactTarget ? target : target.substr(0, target.size() - 1);
    // Inserting at the front lets a rule added later override the installed ones.
    m_rules.insert(m_rules.begin(), std::move(rule));
}

// On PC, "Streams/Level1.rws" becomes "bin\DirectX\Level1.rws"; on disc it becomes
// "dvd:STREAMS\LEVEL1.RWS". A path that no rule matches comes back with its slashes converted.
std::string CFilePathMapper::MapPath(const std::string &path) const
{
    const PlatformMode mode = CurrentPlatformMode();
    if (mode == PlatformMode::NoMapping)
        return Replaced(path, '/', '\\');

    const std::string s = Replaced(path, '\\', '/');
    std::string key = s;
    std::transform(key.begin(), key.end(), key.begin(), AsciiLower);
    std::string result = s;

    for (const Rule &rule : m_rules) {
        if (key.compare(0, rule.pattern.size(), rule.pattern) != 0)
            continue;
        // Taken from s and not from the key, so the rest keeps its case. The lengths agree because
        // lowering ASCII letters doesn't change the size.
        const std::string rest = s.substr(rule.pattern.size());
        if (!rule.exactPattern) {
            // A wildcard pattern with a fixed target sends every match to that one path and drops
            // the rest.
            if (rule.exactTarget) {
                result = rule.target;
            } else if (mode == PlatformMode::Disc) {
                std::string upper = rest;
                std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
                result = rule.target + upper;
                // Only the "cdrom0:" target begins with 'c'. Its files carry the ISO 9660 version
                // suffix, so "Foo/Bar.txt" becomes "cdrom0:\FOO\BAR.TXT;1"; the "dvd:" targets get
                // none.
                if (!rule.target.empty() && rule.target[0] == 'c')
                    result += ";1";
            } else {
                result = rule.target + rest;
            }
            break;
        }
        // An exact pattern that matches only the beginning of the path is no match, and the search
        // goes on with older rules.
        if (rest.empty()) {
            result = rule.target;
            break;
        }
    }
    return Replaced(result, '/', '\\');
}

std::string MapFilePath(const std::string &path)
{
    if (const CFilePathMapper *mapper = CFilePathMapper::GetExisting())
        return mapper->MapPath(path);
    return Replaced(path, '/', '\\');
}

namespace {

// The real folder of the level streams under a data root.
std::filesystem::path LevelStreamFolder(const std::filesystem::path &dataRoot)
{
    std::string mapped;
    if (const CFilePathMapper *mapper = CFilePathMapper::GetExisting()) {
        // Mapping the bare prefix leaves an empty rest, so the result is the folder itself,
        // "bin\DirectX\" on PC.
        mapped = mapper->MapPath("Streams/");
    } else {
        // The mapper is made just for this lookup and destroyed again, so that MapFilePath behaves
        // as before for later callers.
        CFilePathMapper *const made = CFilePathMapper::Create();
        made->InstallRules();
        mapped = made->MapPath("Streams/");
        CFilePathMapper::DestroyInstance();
    }
    return OsResolvePath((dataRoot / Replaced(mapped, '\\', '/')).string().c_str());
}

bool IsStreamName(const std::filesystem::path &file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), AsciiLower);
    return extension == ".rws" && !file.stem().empty();
}

}  // namespace

std::vector<std::string> FindLevelStreams(const std::filesystem::path &dataRoot)
{
    std::vector<std::string> levels;
    std::error_code error;
    // A folder that is missing or can't be opened gives an empty range through the error code, and
    // so an empty list.
    for (const auto &entry : std::filesystem::directory_iterator(LevelStreamFolder(dataRoot), error)) {
        std::error_code kind;
        if (!entry.is_regular_file(kind) || !IsStreamName(entry.path()))
            continue;
        std::string name = entry.path().stem().string();
        // The upper-case copy serves only the comparison; the list gets the name as the file
        // spells it.
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
        if (upper != "GLOBAL")
            levels.push_back(std::move(name));
    }
    // Directory order is unspecified, so sorting makes the list repeatable. It compares character
    // codes, which puts "B" before "a".
    std::sort(levels.begin(), levels.end());
    return levels;
}

std::filesystem::path LevelStreamPath(const std::filesystem::path &dataRoot, const std::string &level)
{
    // A separator would lead out of the stream folder, and a zero character would cut the name
    // short at the c_str() call below.
    if (level.empty() || level.find_first_of("/\\") != std::string::npos || level.find('\0') != std::string::npos)
        return {};
    const std::filesystem::path folder = LevelStreamFolder(dataRoot);
    return OsResolvePath((folder / (level + ".RWS")).string().c_str());
}

bool HasLevelStream(const std::filesystem::path &dataRoot, const std::string &level)
{
    const std::filesystem::path file = LevelStreamPath(dataRoot, level);
    std::error_code error;
    // The empty path of a refused name is answered without asking the file system; a failed query
    // also counts as no stream.
    return !file.empty() && std::filesystem::is_regular_file(file, error);
}
