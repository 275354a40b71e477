/*
 * Exercises a registry store that keeps each hive in a text file of its own, inside the folder
 * last given to OsRegistrySetFolder. The tests create, query and delete keys and values through
 * OsRegKey handles, then check what the handles, the traffic counters and the hive files show.
 * Setting a folder starts the store afresh: the counters begin again and the hive is read from
 * disk anew, so a test sets the same folder twice to prove that a change reached the file. The
 * later tests cover writes that fail and hive files that cannot be used, where the store must
 * neither lose nor invent values.
 */
#include "host/os/registry.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The store is shared by the whole process, so each test points it at a scratch folder of its own.
// GoogleTest builds a new fixture per test and destroys dir only after TearDown, so the store has
// let go of the folder while it still exists.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { OsRegistrySetFolder(dir.path()); }
    void TearDown() override { OsRegistrySetFolder({}); }
    testing_support::ScratchDir dir;
};

TEST_F(RegistryTest, MissingKeyDoesNotOpenAndCreatesNothing)
{
    OsRegKey key;
    EXPECT_FALSE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key));
    EXPECT_FALSE(key.open);
    // A failed open must have no side effect on disk, not even an empty hive file.
    EXPECT_FALSE(std::filesystem::exists(OsRegistryHiveFile(OsRegHive::CurrentUser)));
}

TEST_F(RegistryTest, ValuesKeepTheirTypesAcrossReopen)
{
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key));
    ASSERT_TRUE(OsRegSetDword(key, "VideoResWidth", 800));
    // Quotes and a backslash are the characters that the quoted form of the hive file gives a
    // meaning of its own, so this text comes back unchanged only if they are escaped and unescaped
    // alike.
    ASSERT_TRUE(OsRegSetString(key, "Title", "say \"hi\"\\now"));
    OsRegCloseKey(key);

    OsRegKey again;
    // Path and value name are given in another case than they were created with: both lookups
    // ignore case.
    ASSERT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "software\\qel\\tovrandelbrontavax", again));
    uint32_t width = 0;
    EXPECT_TRUE(OsRegQueryDword(again, "videoreswidth", width));
    EXPECT_EQ(width, 800u);
    OsRegValue value;
    ASSERT_TRUE(OsRegQueryValue(again, "Title", value));
    EXPECT_EQ(value.type, OS_REG_SZ);
    EXPECT_EQ(value.data.back(), 0);  // stored with its terminating zero
    std::string text;
    EXPECT_TRUE(OsRegQueryText(again, "Title", text));
    EXPECT_EQ(text, "say \"hi\"\\now");
    // A typed query does not convert: asking for a number where a string is stored fails.
    uint32_t notDword = 0;
    EXPECT_FALSE(OsRegQueryDword(again, "Title", notDword));
    EXPECT_FALSE(OsRegQueryValue(again, "Missing", value));
}

// The same path is used in both hives, so a key made in one must not be found through the other.
TEST_F(RegistryTest, HivesAreSeparate)
{
    OsRegKey machine;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::LocalMachine, "Software\\QEL\\Autorun\\4729PCG", machine));
    OsRegSetString(machine, "Language", "de");
    OsRegKey user;
    EXPECT_FALSE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\Autorun\\4729PCG", user));
}

TEST_F(RegistryTest, OtherTypesRoundTripAsBytes)
{
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\Test", key));
    OsRegValue blob;
    blob.type = OS_REG_BINARY;
    // The leading zero would cut the data short if it were handled as text, and 0xFE and 0xFF
    // would suffer from any character conversion or sign extension.
    blob.data = {0, 1, 0xFE, 0xFF};
    ASSERT_TRUE(OsRegSetValue(key, "Blob", blob));
    OsRegValue back;
    ASSERT_TRUE(OsRegQueryValue(key, "Blob", back));
    EXPECT_EQ(back.type, OS_REG_BINARY);
    EXPECT_EQ(back.data, blob.data);
}

// A bad line costs only itself: the lines around it still count, and the key they belong to stays
// open for the values that follow.
TEST_F(RegistryTest, DamagedLinesAreSkipped)
{
    std::filesystem::create_directories(dir.path());
    // The damage, in order: digits that are not hexadecimal, nine hex digits where 32 bits hold
    // eight, a name whose closing quote is not followed by an equals sign, and a byte list with a
    // single digit and a trailing comma. The stream is a temporary, so the file is flushed and
    // closed at the end of this statement, before the store first reads it.
    std::ofstream(OsRegistryHiveFile(OsRegHive::CurrentUser)) << "[Software\\QEL\\TovrandelBrontavax]\n"
                                                              << "\"VideoResWidth\"=dword:zz\n"
                                                              << "\"VideoResHeight\"=dword:123456789\n"
                                                              << "\"Broken=\"x\n"
                                                              << "\"Blob\"=hex(3):0,\n"
                                                              << "\"VideoResDepth\"=dword:00000010\n"
                                                              << "garbage\n[unclosed\n";
    OsRegKey key;
    ASSERT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key));
    uint32_t value = 0;
    EXPECT_FALSE(OsRegQueryDword(key, "VideoResWidth", value));
    EXPECT_FALSE(OsRegQueryDword(key, "VideoResHeight", value));
    OsRegValue blob;
    EXPECT_FALSE(OsRegQueryValue(key, "Blob", blob));
    EXPECT_TRUE(OsRegQueryDword(key, "VideoResDepth", value));
    // The digits are hexadecimal: 00000010 is 16.
    EXPECT_EQ(value, 16u);
}

TEST_F(RegistryTest, DeletedValuesAreGoneFromTheFile)
{
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\Test", key));
    ASSERT_TRUE(OsRegSetDword(key, "Keep", 1));
    ASSERT_TRUE(OsRegSetDword(key, "Drop", 2));
    // Taken after the key and both values were written, so that the differences below count the
    // deletes alone.
    const int writes = OsRegistryGetTraffic().writes;
    EXPECT_TRUE(OsRegDeleteValue(key, "DROP"));  // names compare without regard to case
    EXPECT_EQ(OsRegistryGetTraffic().writes, writes + 1);
    EXPECT_FALSE(OsRegDeleteValue(key, "Drop"));     // already gone: nothing is written
    EXPECT_FALSE(OsRegDeleteValue(key, "Missing"));  // never there
    EXPECT_EQ(OsRegistryGetTraffic().writes, writes + 1);
    // The hive was read from disk once; the operations since then worked on what is held in
    // memory.
    EXPECT_EQ(OsRegistryGetTraffic().reads, 1);
    OsRegCloseKey(key);
    EXPECT_FALSE(OsRegDeleteValue(key, "Keep"));  // a closed key changes nothing

    OsRegistrySetFolder(dir.path());  // read the file again
    OsRegKey again;
    ASSERT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\Test", again));
    OsRegValue value;
    EXPECT_FALSE(OsRegQueryValue(again, "Drop", value));
    uint32_t keep = 0;
    EXPECT_TRUE(OsRegQueryDword(again, "Keep", keep));
    EXPECT_EQ(keep, 1u);
}

// Sub-keys are counted by the next path component below the key, each distinct one once. A counts
// once although A\Deep lies below it, and B counts although it was never created by itself, only
// as part of B\Deeper\Still.
TEST_F(RegistryTest, SubKeysCountOnceEachWhateverLiesBelowThem)
{
    OsRegKey key;
    for (const char *path : {"Software\\QEL", "Software\\QEL\\A", "Software\\QEL\\A\\Deep",
                             "Software\\QEL\\B\\Deeper\\Still", "Software\\QELX"}) {
        ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, path, key)) << path;
        OsRegCloseKey(key);
    }
    ASSERT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "software\\qel", key));
    ASSERT_TRUE(OsRegSetDword(key, "One", 1));
    uint32_t subKeys = 0, values = 0;
    ASSERT_TRUE(OsRegQueryKeyInfo(key, subKeys, values));
    EXPECT_EQ(subKeys, 2u);  // A and B; QELX is a sibling, not a sub-key
    EXPECT_EQ(values, 1u);
    OsRegKey leaf;
    ASSERT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\A\\Deep", leaf));
    ASSERT_TRUE(OsRegQueryKeyInfo(leaf, subKeys, values));
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
}

TEST_F(RegistryTest, KeysAreDeletedOnlyWithoutSubKeys)
{
    OsRegKey key;
    for (const char *path : {"Software\\QEL", "Software\\QEL\\A", "Software\\QEL\\B\\Deep"}) {
        ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, path, key)) << path;
        OsRegCloseKey(key);
    }
    ASSERT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\A", key));
    ASSERT_TRUE(OsRegSetString(key, "Name", "a"));
    // The five refusals below must leave this count as it is: a refused delete does not rewrite
    // the file.
    const int writes = OsRegistryGetTraffic().writes;
    EXPECT_FALSE(OsRegDeleteKey(OsRegHive::CurrentUser, "Software\\QEL"));        // A and B below
    EXPECT_FALSE(OsRegDeleteKey(OsRegHive::CurrentUser, "Software\\QEL\\B"));     // made only by B\Deep
    EXPECT_FALSE(OsRegDeleteKey(OsRegHive::CurrentUser, "Software\\QEL\\None"));  // does not exist
    // An empty path names no key, and is not taken as the whole hive.
    EXPECT_FALSE(OsRegDeleteKey(OsRegHive::CurrentUser, ""));
    EXPECT_FALSE(OsRegDeleteKey(OsRegHive::LocalMachine, "Software\\QEL\\A"));  // the other hive
    EXPECT_EQ(OsRegistryGetTraffic().writes, writes);

    // Case and a trailing backslash make no difference to which key is meant.
    EXPECT_TRUE(OsRegDeleteKey(OsRegHive::CurrentUser, "software\\qel\\a\\"));  // values go with it
    EXPECT_EQ(OsRegistryGetTraffic().writes, writes + 1);
    // The key opened before the delete reads nothing and cannot bring the key back.
    std::string text;
    EXPECT_FALSE(OsRegQueryText(key, "Name", text));
    EXPECT_FALSE(OsRegSetString(key, "Name", "again"));
    EXPECT_FALSE(OsRegDeleteValue(key, "Name"));
    uint32_t subKeys = 0, values = 0;
    EXPECT_FALSE(OsRegQueryKeyInfo(key, subKeys, values));

    // Reading the file again shows that the delete was stored and not just made in memory.
    OsRegistrySetFolder(dir.path());
    OsRegKey again;
    EXPECT_FALSE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\A", again));
    EXPECT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL", again));
    ASSERT_TRUE(OsRegQueryKeyInfo(again, subKeys, values));
    EXPECT_EQ(subKeys, 1u);  // B is left
}

// A change whose write fails leaves the store as its file has it: the hive file is replaced by
// a folder after the store was read, so every write is refused.
TEST_F(RegistryTest, AFailedWriteTakesTheChangeBack)
{
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\Test", key));
    // This write must succeed before the file is swapped below: it gives the store the value 7 to
    // fall back to.
    ASSERT_TRUE(OsRegSetDword(key, "Value", 7));
    const std::filesystem::path file = OsRegistryHiveFile(OsRegHive::CurrentUser);
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);

    // The three kinds of change are a new value for an old name, a new name, and a delete. Each is
    // refused and undone in memory, so Value still reads 7 and Other does not exist.
    EXPECT_FALSE(OsRegSetDword(key, "Value", 8));
    EXPECT_FALSE(OsRegSetDword(key, "Other", 9));
    EXPECT_FALSE(OsRegDeleteValue(key, "Value"));
    uint32_t value = 0;
    EXPECT_TRUE(OsRegQueryDword(key, "Value", value));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(OsRegQueryDword(key, "Other", value));

    // Whole keys follow the same rule: the key whose delete failed still opens, and the key whose
    // creation failed does not.
    EXPECT_FALSE(OsRegDeleteKey(OsRegHive::CurrentUser, "Software\\Test"));
    OsRegKey other;
    EXPECT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\Test", other));
    EXPECT_FALSE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\New", other));
    EXPECT_FALSE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\New", other));
}

// What stands where the user's store should be, and what the store then still shows.
struct UnusableStore {
    const char *name;
    // A plain function pointer, so the lambdas given here cannot capture anything; they get the
    // path of the hive file, where nothing exists yet.
    void (*make)(const std::filesystem::path &file);
    const char *reason;  // in the message
    bool keepsValues;    // the values of the lines that could be read are used
};

// Reads the file byte for byte, in binary mode, for the before and after comparison. A file that
// cannot be opened gives an empty string.
std::string Contents(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const char *const kGoodStore = "[Software\\QEL\\TovrandelBrontavax]\n\"VideoResDepth\"=dword:00000010\n";

// A store that could not be read whole is never written over: the user's values would be lost
// to the few the program knows. The run keeps what it could read and says so once.
TEST_F(RegistryTest, AStoreThatCannotBeReadWholeIsLeftAsItWasAndSaysSoOnce)
{
    std::vector<UnusableStore> cases = {
        {"folder", [](const std::filesystem::path &f) { std::filesystem::create_directories(f); }, "not a regular file",
         false},
        {"FIFO", [](const std::filesystem::path &f) { mkfifo(f.c_str(), 0600); }, "not a regular file", false},
        {"garbage line", [](const std::filesystem::path &f) { std::ofstream(f) << kGoodStore << "\x01\x02 garbage\n"; },
         "line 3 is no value", true},
        {"value outside a key",
         [](const std::filesystem::path &f) { std::ofstream(f) << "\"Loose\"=dword:1\n"
                                                               << kGoodStore; },
         "line 1 is outside every key", true},
        {"over 4 MiB",
         [](const std::filesystem::path &f) {
             std::ofstream out(f);
             out << kGoodStore;
             // Each comment line is 2 + 1000 + 1 = 1003 bytes, so 4200 of them make 4212600 bytes,
             // just over the 4194304 of 4 MiB. The good lines come first, within the part that is
             // read, so their value is kept.
             const std::string comment = "; " + std::string(1000, 'x') + "\n";
             for (int i = 0; i < 4200; ++i)
                 out << comment;
         },
         "larger than 4 MiB", true},
    };
    // Root reads a file whatever its mode, so mode 000 only shows something for an ordinary user,
    // while giving a file away needs root. A run therefore covers one of the two cases. Root can
    // still read the other user's file, which is why its values are kept there.
    if (geteuid() != 0) {
        cases.push_back({"mode 000",
                         [](const std::filesystem::path &f) {
                             std::ofstream(f) << kGoodStore;
                             chmod(f.c_str(), 0);
                         },
                         "cannot be read", false});
    } else {
        cases.push_back({"another user's",
                         [](const std::filesystem::path &f) {
                             std::ofstream(f) << kGoodStore;
                             ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
                         },
                         "belongs to another user", true});
    }
    for (const UnusableStore &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir folder;
        // This must be the name the store itself uses for the current user's hive, since the file
        // is made before the store is pointed at the folder.
        const std::filesystem::path file = folder / "HKEY_CURRENT_USER.reg";
        c.make(file);
        // Only a regular file is opened for comparison: opening the FIFO, which has no writer,
        // would block for ever.
        const std::string before = std::filesystem::is_regular_file(file) ? Contents(file) : "";
        OsRegistrySetFolder(folder.path());
        // Capturing begins before the first access to the hive and spans all the refused changes,
        // so a message repeated for each of them would show in the line count.
        testing::internal::CaptureStderr();
        OsRegKey key;
        const bool opened = OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key);
        EXPECT_EQ(opened, c.keepsValues);
        uint32_t depth = 0;
        // Where the open failed, the key is not open and the query fails too, so one flag
        // describes both results.
        EXPECT_EQ(OsRegQueryDword(key, "VideoResDepth", depth), c.keepsValues);
        EXPECT_FALSE(OsRegSetDword(key, "VideoResDepth", 32));
        EXPECT_FALSE(OsRegDeleteValue(key, "VideoResDepth"));
        EXPECT_FALSE(OsRegDeleteKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax"));
        OsRegKey created;
        EXPECT_FALSE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\QEL\\Framework", created));
        // The refused key must not linger in memory either, where it would look created until the
        // program ends.
        EXPECT_FALSE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\Framework", created));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(OsRegistryGetTraffic().writes, 0);
        // One line, naming the file and why.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(file.string()), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        if (std::filesystem::is_regular_file(file))
            EXPECT_EQ(Contents(file), before);
        else
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file)));
        // The other hive is not touched by the trouble with this one.
        OsRegKey machine;
        EXPECT_TRUE(OsRegCreateKey(OsRegHive::LocalMachine, "Software\\QEL", machine));
        // Takes the store off this case's folder before the folder goes out of scope at the end of
        // the round.
        OsRegistrySetFolder(dir.path());
        chmod(file.c_str(), 0600);
    }
}

}  // namespace
