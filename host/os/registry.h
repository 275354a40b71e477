// The registry store: text files under $XDG_CONFIG_HOME/brontavax/ (else ~/.config/brontavax),
// one per hive, in the familiar ".reg" text form. Key names compare without regard to letter
// case; values keep their types. Tests point the store at a temporary folder.
// Each hive file is read once, on first use after the folder was set, and kept in memory; a
// change is written through at once (beside the file, then renamed over it), and a value set to
// what it already holds, or a delete that finds nothing to remove, writes nothing. A change whose
// write fails is taken back in memory too, so the store never holds what its file does not.
//
// The hive holds the keys that were created; a key's sub-keys are the keys below its path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class OsRegHive { CurrentUser, LocalMachine };

// The value types the stored files carry, with their Windows numbers.
enum : uint32_t {
    OS_REG_NONE = 0,
    OS_REG_SZ = 1,
    OS_REG_BINARY = 3,
    OS_REG_DWORD = 4,
};

struct OsRegKey {
    OsRegHive hive = OsRegHive::CurrentUser;
    std::string path;  // backslash-separated, as given
    bool open = false;
};

struct OsRegValue {
    uint32_t type = OS_REG_NONE;
    std::vector<uint8_t> data;  // a string is stored with its terminating zero
};

// Null path: the default folder again.
void OsRegistrySetFolder(const std::filesystem::path &folder);
std::filesystem::path OsRegistryFolder();
std::filesystem::path OsRegistryHiveFile(OsRegHive hive);

// Opens an existing key; false when it does not exist.
bool OsRegOpenKey(OsRegHive hive, const std::string &path, OsRegKey &key);
// Opens the key, creating it (and writing the hive file) when it does not exist.
bool OsRegCreateKey(OsRegHive hive, const std::string &path, OsRegKey &key);
void OsRegCloseKey(OsRegKey &key);

bool OsRegQueryValue(const OsRegKey &key, const std::string &name, OsRegValue &value);
// False when the key was deleted since it was opened: a write never brings a deleted key back.
bool OsRegSetValue(const OsRegKey &key, const std::string &name, const OsRegValue &value);
// False when the key is not open, no longer exists or has no value of that name.
bool OsRegDeleteValue(const OsRegKey &key, const std::string &name);
// The number of direct sub-keys and of values of an open key; false when it no longer exists.
bool OsRegQueryKeyInfo(const OsRegKey &key, uint32_t &subKeys, uint32_t &values);
// Deletes the key and its values; false when it does not exist or still has sub-keys (they are
// deleted first, one by one). Keys opened on it read and write nothing from then on.
bool OsRegDeleteKey(OsRegHive hive, const std::string &path);

// Conveniences over the two.
bool OsRegQueryDword(const OsRegKey &key, const std::string &name, uint32_t &value);
bool OsRegSetDword(const OsRegKey &key, const std::string &name, uint32_t value);
bool OsRegSetString(const OsRegKey &key, const std::string &name, const std::string &text);
// The value's bytes up to the first zero, whatever its type.
bool OsRegQueryText(const OsRegKey &key, const std::string &name, std::string &text);

// How often the store's hive files were read and written since the folder was last set.
struct OsRegistryTraffic {
    int reads = 0;
    int writes = 0;
};
OsRegistryTraffic OsRegistryGetTraffic();
