/*
 * Keeps registry keys and typed values in two text files, one per hive. Calls reach a hive through
 * Cached, which loads its file on first use or when its path has changed; queries are then
 * answered from memory. A change edits the map in memory first, Save writes the whole hive out,
 * and the edit is undone if that fails, so memory and file stay in step. An open key holds just
 * its hive and path, so the calls that use it look the key up again. The cache, the folder and the
 * counters are globals without a lock, so calls must not overlap.
 */
#include "host/os/registry.h"

#include "host/os/whole_file.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Empty until a folder is set; the environment then decides the place.
std::filesystem::path g_folder;
OsRegistryTraffic g_traffic;

// Changes ASCII letters only, whatever the locale, so the same name gives the same map key on
// every run. Other bytes, such as those of UTF-8 letters, stay and compare exactly.
std::string Lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Gives one spelling for paths that differ in slashes or in separators at the ends:
// "/Software/Game/" becomes "Software\Game". Doubled separators inside the path stay, and a path
// of separators alone becomes empty, which creating and deleting a key refuse.
std::string NormalizeKey(const std::string &path)
{
    std::string key = path;
    for (char &c : key)
        if (c == '/')
            c = '\\';
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    while (!key.empty() && key.front() == '\\')
        key.erase(key.begin());
    return key;
}

// Lookups use the lowered map keys, while the names kept beside them carry the letter case that
// goes into the file.
struct Key {
    std::string name;                                                  // as first written
    std::map<std::string, std::pair<std::string, OsRegValue>> values;  // lower name -> (name, value)
};

using Hive = std::map<std::string, Key>;  // lower key path -> key

// Escapes line ends because LoadHive reads the store line by line, and a raw one would split the
// entry. Unquote reverses each escape written here.
std::string Quote(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// Reads a quoted text at pos; false on a malformed one.
bool Unquote(const std::string &line, size_t &pos, std::string &text)
{
    // On success pos stands just past the closing quote, so the caller can check what follows: '='
    // after a name, the end of the text after a value.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    text.clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (++pos >= line.size())
                return false;
            switch (line[pos]) {
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case '0':
                c = '\0';
                break;
            // Covers the escaped backslash and quote; an unknown escape gives the character
            // itself.
            default:
                c = line[pos];
            }
        }
        text += c;
    }
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One to eight hex digits; false on anything else.
bool ParseHexWord(const std::string &digits, uint32_t &value)
{
    // Eight digits fill the 32 bits exactly; a ninth would push the first one out.
    if (digits.empty() || digits.size() > 8)
        return false;
    value = 0;
    for (const char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        // Each digit moves the earlier ones up four bits: "1f" gives 1, then 16 + 15 = 31.
        value = (value << 4) | uint32_t(d);
    }
    return true;
}

// A DWORD's bytes, least significant first, as the stored values carry them.
std::vector<uint8_t> DwordBytes(uint32_t v)
{
    // 0x12345678 becomes 78 56 34 12.
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The caller must have checked for four bytes. Widening each byte before the shift keeps the top
// one from reaching the sign bit of an int.
uint32_t DwordOf(const std::vector<uint8_t> &data)
{
    assert(data.size() == 4);
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

// The closing zero is part of the data, so "ab" is stored as three bytes.
OsRegValue StringValue(const std::string &text)
{
    OsRegValue value;
    value.type = OS_REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return value;
}

// Accepts the three forms FormatValue writes: quoted text, "dword:" and "hex(type):". After a
// failure the value may be partly filled, so the caller must drop it, as LoadHive does.
bool ParseValue(const std::string &text, OsRegValue &value)
{
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string s;
        // Text left over after the closing quote makes the value malformed.
        if (!Unquote(text, pos, s) || pos != text.size())
            return false;
        value = StringValue(s);
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        uint32_t v = 0;
        if (!ParseHexWord(text.substr(6), v))
            return false;
        value.type = OS_REG_DWORD;
        value.data = DwordBytes(v);
        return true;
    }
    if (text.rfind("hex(", 0) == 0) {
        // The type's digits start at 4, just past "hex(", so the length close - 4 cannot go below
        // zero.
        const size_t close = text.find("):");
        uint32_t type = 0;
        if (close == std::string::npos || !ParseHexWord(text.substr(4, close - 4), type))
            return false;
        value.type = type;
        value.data.clear();
        size_t pos = close + 2;
        // "hex(3):0a,ff" gives type 3 with the bytes 10 and 255; nothing after the colon is a
        // valid value without data.
        while (pos < text.size()) {
            if (pos + 2 > text.size())
                return false;
            const int hi = HexDigit(text[pos]), lo = HexDigit(text[pos + 1]);
            if (hi < 0 || lo < 0)
                return false;
            value.data.push_back(uint8_t(hi * 16 + lo));
            pos += 2;
            if (pos < text.size()) {
                if (text[pos] != ',')
                    return false;
                ++pos;
            }
        }
        return true;
    }
    return false;
}

std::string FormatValue(const OsRegValue &value)
{
    // The short forms are used only where reading them back gives the same type and bytes. A DWORD
    // of another length, or a string without its closing zero, goes out as hex so that nothing is
    // added or lost.
    if (value.type == OS_REG_DWORD && value.data.size() == 4) {
        // "dword:" with eight digits and the terminator takes 15 of the 16 bytes; "hex(" with an
        // eight-digit type and "):" takes the same.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "dword:%08x", DwordOf(value.data));
        return buffer;
    }
    if (value.type == OS_REG_SZ && !value.data.empty() && value.data.back() == 0) {
        return Quote(std::string(value.data.begin(), value.data.end() - 1));
    }
    std::string out;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
    out = buffer;
    for (size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", value.data[i]);
        out += buffer;
    }
    return out;
}

// Far more than any settings store holds; a larger file is read up to here.
constexpr size_t kHiveFileLimit = 4u << 20;

// A hive as read from its file. A store that could not be read whole keeps what could be read
// (nothing when the file could not be read at all) and is never written: the next write would
// replace the user's values with the few the program knows.
struct LoadedHive {
    Hive data;
    std::string problem;  // why the file was not read whole; empty when it was, or is missing
};

// A missing file gives an empty hive without a problem, so a first run may write its store. Any
// problem makes Cached mark the hive as not writable, yet the lines that could be read are still
// returned.
LoadedHive LoadHive(const std::filesystem::path &file)
{
    LoadedHive result;
    ++g_traffic.reads;
    std::string text;
    // Cleared first so that an error left by an earlier call is not reported as the cause, and
    // copied right after the read before other calls can change it.
    errno = 0;
    const OsReadResult read = OsReadRegularFile(file, kHiveFileLimit, text);
    const int cause = errno;
    if (read == OsReadResult::Missing)
        return result;
    if (read != OsReadResult::Read && read != OsReadResult::Truncated) {
        result.problem = OsReadResultText(read);
        if (read == OsReadResult::Failed && cause != 0)
            result.problem += std::string(" (") + std::strerror(cause) + ")";
        return result;
    }
    if (read == OsReadResult::Truncated) {
        result.problem = "larger than " + std::to_string(kHiveFileLimit >> 20) + " MiB";
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);  // no cut-off line
    }
    // Replaced by this user, another's file would become this user's.
    struct stat info = {};
    if (result.problem.empty() && ::stat(file.c_str(), &info) == 0 && info.st_uid != ::geteuid())
        result.problem = "it belongs to another user";
    std::istringstream in(text);
    std::string line;
    Key *current = nullptr;
    int number = 0;
    // Keeps the first problem only, so a later damaged line does not hide the cause already found.
    // Parsing goes on after it.
    auto damaged = [&result, &number](const char *what) {
        if (result.problem.empty())
            result.problem = "line " + std::to_string(number) + " " + what;
    };
    while (std::getline(in, line)) {
        ++number;
        // Drops the carriage return of a file saved with Windows line ends, which would otherwise
        // follow the closing bracket or quote and spoil the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Cleared before the header is checked: the values under a damaged header must not
            // land in the key above it.
            current = nullptr;
            if (line.back() != ']' || line.size() < 3) {
                damaged("is no key name");
                continue;
            }
            const std::string name = NormalizeKey(line.substr(1, line.size() - 2));
            // Two headers that differ only in case share one entry; their values are merged and
            // the first spelling stays.
            Key &key = result.data[Lower(name)];
            if (key.name.empty())
                key.name = name;
            current = &key;
            continue;
        }
        if (!current || line[0] != '"') {
            damaged(current ? "is no value" : "is outside every key");
            continue;
        }
        size_t pos = 0;
        std::string name;
        if (!Unquote(line, pos, name) || pos >= line.size() || line[pos] != '=') {
            damaged("is no value");
            continue;
        }
        OsRegValue value;
        if (!ParseValue(line.substr(pos + 1), value)) {
            damaged("holds a value that cannot be read");
            continue;
        }
        // A name that appears twice in a key keeps its last value.
        current->values[Lower(name)] = {name, value};
    }
    return result;
}

// Written beside and renamed over, so a failed write never loses the old store.
bool SaveHive(const std::filesystem::path &file, const Hive &data)
{
    // Counts attempts, including those that fail.
    ++g_traffic.writes;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ostringstream out;
    // LoadHive skips this line because of its leading semicolon.
    out << "; brontavax registry store\n";
    // The maps are sorted, so equal contents give the same order of lines whatever the order of
    // the changes.
    for (const auto &[lower, key] : data) {
        out << '[' << key.name << "]\n";
        for (const auto &[lowerName, entry] : key.values)
            out << Quote(entry.first) << '=' << FormatValue(entry.second) << '\n';
    }
    const std::string text = out.str();
    return OsReplaceFile(file, text.data(), text.size());
}

// The store is read once, on first use of each hive, and kept; every change is written through.
// Setting the folder, or a changed environment that moves the files, reads them again.
struct CachedHive {
    std::filesystem::path file;  // where the data was read from
    bool loaded = false;
    bool writable = true;  // false: the file was not read whole and is left as it is
    Hive data;
};
// Index 0 is the current user's hive, 1 the other.
CachedHive g_hives[2];
std::set<std::string> g_reported;  // stores already said to be unusable

// The reference points into g_hives, but a later call may reload the data behind it, so iterators
// into the map must not be kept from one registry call to the next.
CachedHive &Cached(OsRegHive hive)
{
    CachedHive &cached = g_hives[hive == OsRegHive::CurrentUser ? 0 : 1];
    const std::filesystem::path file = OsRegistryHiveFile(hive);
    // The path is worked out on every call, which is how a changed environment is noticed.
    if (!cached.loaded || cached.file != file) {
        // A run that died between naming its finished new store and putting it in the store's
        // place left that file beside it; nothing of another naming is touched.
        std::vector<std::filesystem::path> removed;
        OsRemoveUnfinishedFiles(file, &removed);
        for (const std::filesystem::path &left : removed)
            std::fprintf(stderr, "brontavax: removed %s, a settings file an earlier run did not finish\n",
                         left.c_str());
        // Loaded only after the clean-up above. The data moves into the cache before the message
        // below, which asks the cache whether any values were read.
        LoadedHive loaded = LoadHive(file);
        cached.data = std::move(loaded.data);
        cached.file = file;
        cached.loaded = true;
        cached.writable = loaded.problem.empty();
        // The insert succeeds once per path, so a store that is loaded again is not reported twice
        // until the folder is set anew.
        if (!cached.writable && g_reported.insert(file.string()).second)
            std::fprintf(stderr,
                         "brontavax: the settings store %s could not be read whole: %s; this run keeps %s and "
                         "changes nothing in it\n",
                         file.c_str(), loaded.problem.c_str(),
                         cached.data.empty() ? "the default settings" : "the values it could read");
    }
    return cached;
}

// Every change goes through here: a store that was not read whole is never written over.
bool Save(CachedHive &cached) { return cached.writable && SaveHive(cached.file, cached.data); }

}  // namespace

// Forgets both hives, the counters and the reports; the files are read again at the next use. An
// empty folder hands the choice back to the environment. Keys opened earlier are then looked up in
// the new store.
void OsRegistrySetFolder(const std::filesystem::path &folder)
{
    g_folder = folder;
    g_traffic = {};
    g_reported.clear();
    for (CachedHive &cached : g_hives)
        cached = CachedHive{};
}

OsRegistryTraffic OsRegistryGetTraffic() { return g_traffic; }

std::filesystem::path OsRegistryFolder()
{
    // The set folder comes first, then XDG_CONFIG_HOME, then .config under HOME, then the
    // temporary folder. A variable that is set but empty counts as not set.
    if (!g_folder.empty())
        return g_folder;
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::filesystem::path(config) / "brontavax";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "brontavax";
    return std::filesystem::temp_directory_path() / "brontavax";
}

std::filesystem::path OsRegistryHiveFile(OsRegHive hive)
{
    return OsRegistryFolder() / (hive == OsRegHive::CurrentUser ? "HKEY_CURRENT_USER.reg" : "HKEY_LOCAL_MACHINE.reg");
}

bool OsRegOpenKey(OsRegHive hive, const std::string &path, OsRegKey &key)
{
    // Reset first, so a failed open does not leave the caller with the key it held before.
    key = OsRegKey{};
    const std::string name = NormalizeKey(path);
    // Only a key with its own entry can be opened: when just "A\B" was created, "A" is not found.
    if (!Cached(hive).data.count(Lower(name)))
        return false;
    key = OsRegKey{hive, name, true};
    return true;
}

bool OsRegCreateKey(OsRegHive hive, const std::string &path, OsRegKey &key)
{
    key = OsRegKey{};
    const std::string name = NormalizeKey(path);
    if (name.empty())
        return false;
    CachedHive &cached = Cached(hive);
    const std::string lower = Lower(name);
    // An existing key is opened without a write, which also works on a store that may not be
    // written. A new one gets an entry for the full path alone, none for its parents.
    if (!cached.data.count(lower)) {
        cached.data[lower].name = name;
        if (!Save(cached)) {
            // Taken out again, or later calls would find a key the file does not hold.
            cached.data.erase(lower);
            return false;
        }
    }
    key = OsRegKey{hive, name, true};
    return true;
}

// Only marks the key as closed; there is nothing to flush, since changes are written as they are
// made.
void OsRegCloseKey(OsRegKey &key) { key.open = false; }

// The caller's value is left alone unless the name is found.
bool OsRegQueryValue(const OsRegKey &key, const std::string &name, OsRegValue &value)
{
    if (!key.open)
        return false;
    const Hive &data = Cached(key.hive).data;
    const auto k = data.find(Lower(key.path));
    if (k == data.end())
        return false;
    const auto v = k->second.values.find(Lower(name));
    if (v == k->second.values.end())
        return false;
    value = v->second.second;
    return true;
}

bool OsRegSetValue(const OsRegKey &key, const std::string &name, const OsRegValue &value)
{
    if (!key.open)
        return false;
    CachedHive &cached = Cached(key.hive);
    const auto found = cached.data.find(Lower(key.path));
    if (found == cached.data.end())
        return false;
    auto &values = found->second.values;
    const std::string lowerName = Lower(name);
    const auto existing = values.find(lowerName);
    // Type and bytes must both match. The check comes before Save, so setting an equal value
    // succeeds even on a store that may not be written, and the name keeps its earlier spelling.
    if (existing != values.end() && existing->second.second.type == value.type &&
        existing->second.second.data == value.data)
        return true;  // nothing changed: the file stays as it is
    // The old entry is copied because Save writes the map as it stands: the new value has to be in
    // place before it is known whether the write works.
    std::optional<std::pair<std::string, OsRegValue>> previous;
    if (existing != values.end())
        previous = existing->second;
    values[lowerName] = {name, value};
    if (Save(cached))
        return true;
    // Puts back the old name and value, or removes a name that was new.
    if (previous)
        values[lowerName] = std::move(*previous);
    else
        values.erase(lowerName);
    return false;
}

bool OsRegDeleteValue(const OsRegKey &key, const std::string &name)
{
    if (!key.open)
        return false;
    CachedHive &cached = Cached(key.hive);
    const auto found = cached.data.find(Lower(key.path));
    if (found == cached.data.end())
        return false;
    auto &values = found->second.values;
    // The extracted node keeps the entry alive outside the map, so a failed save can put it back
    // as it was.
    auto node = values.extract(Lower(name));
    if (node.empty())
        return false;  // nothing to remove: the file stays as it is
    if (Save(cached))
        return true;
    values.insert(std::move(node));
    return false;
}

bool OsRegQueryKeyInfo(const OsRegKey &key, uint32_t &subKeys, uint32_t &values)
{
    if (!key.open)
        return false;
    const Hive &data = Cached(key.hive).data;
    const std::string lower = Lower(key.path);
    const auto found = data.find(lower);
    if (found == data.end())
        return false;
    values = uint32_t(found->second.values.size());
    // The keys below a path sort together right after it; a direct sub-key is counted once even
    // when only keys further down were created.
    const std::string prefix = lower + '\\';
    std::set<std::string> children;
    // With "a\b", "a\b\c" and "a\d\e" stored, "a" has the children b and d, so the count is 2.
    // Where no further separator follows, find returns npos and the oversized length makes substr
    // take the rest.
    for (auto it = data.lower_bound(prefix); it != data.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        children.insert(it->first.substr(prefix.size(), it->first.find('\\', prefix.size()) - prefix.size()));
    subKeys = uint32_t(children.size());
    return true;
}

bool OsRegDeleteKey(OsRegHive hive, const std::string &path)
{
    const std::string name = NormalizeKey(path);
    if (name.empty())
        return false;
    CachedHive &cached = Cached(hive);
    const std::string lower = Lower(name);
    if (!cached.data.count(lower))
        return false;
    // A key with others below it is refused, so deletion goes from the deepest key up. Searching
    // from the prefix finds the first such key, if there is one.
    const std::string prefix = lower + '\\';
    const auto below = cached.data.lower_bound(prefix);
    if (below != cached.data.end() && below->first.compare(0, prefix.size(), prefix) == 0)
        return false;
    // Open keys with this path stay marked open, but their lookups fail until the key is created
    // again.
    auto node = cached.data.extract(lower);
    if (Save(cached))
        return true;
    cached.data.insert(std::move(node));
    return false;
}

bool OsRegQueryDword(const OsRegKey &key, const std::string &name, uint32_t &value)
{
    OsRegValue v;
    // A value of another type or length counts as not found, and this check is what DwordOf relies
    // on.
    if (!OsRegQueryValue(key, name, v) || v.type != OS_REG_DWORD || v.data.size() != 4)
        return false;
    value = DwordOf(v.data);
    return true;
}

bool OsRegSetDword(const OsRegKey &key, const std::string &name, uint32_t value)
{
    OsRegValue v;
    v.type = OS_REG_DWORD;
    v.data = DwordBytes(value);
    return OsRegSetValue(key, name, v);
}

bool OsRegSetString(const OsRegKey &key, const std::string &name, const std::string &text)
{
    return OsRegSetValue(key, name, StringValue(text));
}

// The type is not checked. The text ends at the first zero byte, or at the end of the data when
// there is none: the bytes of "ab", zero, "cd" give "ab".
bool OsRegQueryText(const OsRegKey &key, const std::string &name, std::string &text)
{
    OsRegValue v;
    if (!OsRegQueryValue(key, name, v))
        return false;
    size_t length = 0;
    while (length < v.data.size() && v.data[length] != 0)
        ++length;
    text.assign(v.data.begin(), v.data.begin() + static_cast<std::ptrdiff_t>(length));
    return true;
}
