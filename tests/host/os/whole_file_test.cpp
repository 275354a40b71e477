#include "host/os/whole_file.h"
#include "tests/support/named_pipe.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(dir / "file.txt", std::ios::binary) << "0123456789";
        std::filesystem::create_directory(dir / "folder");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        std::filesystem::create_symlink(dir / "file.txt", dir / "link");
    }
    // What the folder holds besides the fixtures: a left-over temporary file shows here.
    size_t Entries() const { return size_t(std::distance(std::filesystem::directory_iterator(dir.path()), {})); }
    std::string Contents(const std::string &name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ScratchDir dir;
};

struct ReadCase {
    const char *path;  // in the scratch folder, or absolute
    size_t limit;
    OsReadResult result;
    const char *bytes;
};

TEST_F(WholeFile, ReadsRegularFilesUpToTheBoundAndNothingElse)
{
    const ReadCase cases[] = {
        {"file.txt", 100, OsReadResult::Read, "0123456789"},
        {"file.txt", 10, OsReadResult::Read, "0123456789"},
        {"file.txt", 4, OsReadResult::Truncated, "0123"},
        {"link", 100, OsReadResult::Read, "0123456789"},
        {"missing.txt", 100, OsReadResult::Missing, ""},
        {"missing/inner.txt", 100, OsReadResult::Missing, ""},
        {"folder", 100, OsReadResult::NotRegular, ""},
        {"fifo", 100, OsReadResult::NotRegular, ""},  // no writer: an open would wait for ever
        {"/dev/zero", 100, OsReadResult::NotRegular, ""},
    };
    for (const ReadCase &c : cases) {
        const std::filesystem::path path = c.path[0] == '/' ? std::filesystem::path(c.path) : dir / c.path;
        std::string bytes = "stale";
        EXPECT_EQ(OsReadRegularFile(path, c.limit, bytes), c.result) << c.path;
        EXPECT_EQ(bytes, c.bytes) << c.path;
    }
}

TEST_F(WholeFile, OnlyReadableRegularFilesCount)
{
    EXPECT_TRUE(OsIsReadableRegularFile(dir / "file.txt"));
    EXPECT_TRUE(OsIsReadableRegularFile(dir / "link"));
    EXPECT_FALSE(OsIsReadableRegularFile(dir / "missing.txt"));
    EXPECT_FALSE(OsIsReadableRegularFile(dir / "folder"));
    EXPECT_FALSE(OsIsReadableRegularFile(dir / "fifo"));
    EXPECT_FALSE(OsIsReadableRegularFile("/dev/null"));
}

TEST_F(WholeFile, ReplaceWritesANewFileOrOverARegularOneKeepingItsMode)
{
    const size_t before = Entries();
    std::string error;
    ASSERT_TRUE(OsReplaceFile(dir / "new.txt", "abc", 3, &error)) << error;
    EXPECT_EQ(Contents("new.txt"), "abc");
    ASSERT_EQ(chmod((dir / "file.txt").c_str(), 0640), 0);
    ASSERT_TRUE(OsReplaceFile(dir / "file.txt", "xy", 2, &error)) << error;
    EXPECT_EQ(Contents("file.txt"), "xy");
    struct stat info;
    ASSERT_EQ(stat((dir / "file.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), before + 1);  // the new file, and no temporary one
}

TEST_F(WholeFile, ReplaceRefusesEverythingButARegularFile)
{
    const size_t before = Entries();
    for (const char *name : {"link", "folder", "fifo"}) {
        std::string error;
        EXPECT_FALSE(OsReplaceFile(dir / name, "abc", 3, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(Contents("file.txt"), "0123456789");  // nothing went through the link
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
    std::string error;
    EXPECT_FALSE(OsReplaceFile(dir / "missing" / "x.txt", "abc", 3, &error));
    EXPECT_NE(error.find("beside"), std::string::npos) << error;
    EXPECT_EQ(Entries(), before);
}

// A replace that fails says why in errno as well: the caller tells a full disk from a folder in
// the way. Nothing of the new file is left, and the old one is as it was.
TEST_F(WholeFile, AFailedReplaceSetsErrnoAndLeavesNothingBehind)
{
    const size_t before = Entries();
    const struct {
        const char *name;
        int error;
    } refused[] = {{"link", ELOOP}, {"folder", EISDIR}, {"fifo", EEXIST}};
    for (const auto &c : refused) {
        errno = 0;
        EXPECT_FALSE(OsReplaceFile(dir / c.name, "abc", 3)) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
    // Past the file-size limit, in a child that fails the write rather than dying of it.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool replaced = OsReplaceFile(dir / "file.txt", "0123456789abcdef", 16);
        ::_exit(replaced ? 100 : errno == EFBIG ? 0 : 101);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Contents("file.txt"), "0123456789");
    EXPECT_EQ(Entries(), before);
}

// A file the user wants written afresh gets the mode the umask leaves of rw-rw-rw-, whatever the
// file it replaces had (even none at all).
TEST_F(WholeFile, ReplaceCanGiveTheUsersOwnModeWhateverTheOldFileHad)
{
    const mode_t previousMask = ::umask(022);
    std::string error;
    for (const mode_t old : {mode_t(0), mode_t(0400), mode_t(0777)}) {
        SCOPED_TRACE(old);
        ASSERT_EQ(chmod((dir / "file.txt").c_str(), old), 0);
        ASSERT_TRUE(OsReplaceFile(dir / "file.txt", "new", 3, &error, OsFileMode::UserDefault)) << error;
        struct stat info;
        ASSERT_EQ(stat((dir / "file.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        EXPECT_EQ(Contents("file.txt"), "new");
    }
    ::umask(077);
    ASSERT_TRUE(OsReplaceFile(dir / "private.txt", "p", 1, &error, OsFileMode::UserDefault)) << error;
    struct stat info;
    ASSERT_EQ(stat((dir / "private.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ::umask(previousMask);
}

// The names the folder saw made while the function ran (inotify).
std::vector<std::string> NamesMadeDuring(const std::filesystem::path &folder, const std::function<void()> &run)
{
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    run();
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0)
                names.push_back(event->name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    return names;
}

// A replace names its new file, once whole, in a way of its own (the file's name, the marker and
// twelve letters or digits): what a process that died before the rename left under that name is
// removed by the clean-up. Nothing else goes: a file of that naming a replace under way holds,
// one with a second name, what is no regular file, and names that are almost that naming.
TEST_F(WholeFile, AFileAReplaceLeftUnfinishedIsRemovedAndNothingElse)
{
    std::string error;
    const std::vector<std::string> made =
        NamesMadeDuring(dir.path(), [&] { ASSERT_TRUE(OsReplaceFile(dir / "file.txt", "new", 3, &error)) << error; });
    ASSERT_EQ(made.size(), 1u);
    const std::string prefix = std::string("file.txt") + kOsUnfinishedMarker;
    ASSERT_EQ(made[0].rfind(prefix, 0), 0u) << made[0];
    ASSERT_EQ(made[0].size(), prefix.size() + 12) << made[0];
    EXPECT_EQ(
        made[0].find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", prefix.size()),
        std::string::npos)
        << made[0];

    // A left-over under the name the replace used, and others of the naming.
    std::ofstream(dir / made[0]) << "left over";
    std::ofstream(dir / (prefix + "Held00000000")) << "a replace under way";
    const int held = ::open((dir / (prefix + "Held00000000")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::ofstream(dir / (prefix + "TwoNames0000")) << "linked";
    std::filesystem::create_hard_link(dir / (prefix + "TwoNames0000"), dir / "second-name");
    std::filesystem::create_symlink(dir / "file.txt", dir / (prefix + "Link00000000"));
    std::filesystem::create_directory(dir / (prefix + "Folder000000"));
    ASSERT_EQ(::mkfifo((dir / (prefix + "Fifo00000000")).c_str(), 0600), 0);
    for (const std::string &almost :
         {prefix + "Short", prefix + "Thirteen0000x", prefix + "Sign-0000000", std::string("file.txt.a1B2c3"),
          std::string("file.txt.backup"), std::string("File.txt") + kOsUnfinishedMarker + "Case00000000"})
        std::ofstream(dir / almost) << "the player's";
    const size_t before = Entries();

    std::vector<std::filesystem::path> removed;
    OsRemoveUnfinishedFiles(dir / "file.txt", &removed);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], dir / made[0]);
    EXPECT_FALSE(std::filesystem::exists(dir / made[0]));
    EXPECT_EQ(Entries(), before - 1);
    EXPECT_EQ(Contents("file.txt"), "new");
    EXPECT_EQ(Contents(prefix + "Held00000000"), "a replace under way");

    // Once the replace that held it has gone, the file is a left-over too.
    ::close(held);
    OsRemoveUnfinishedFiles(dir / "file.txt", &removed);
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir / (prefix + "Held00000000")));
    EXPECT_EQ(Entries(), before - 2);
    OsRemoveUnfinishedFiles(dir / "missing" / "file.txt", &removed);
    EXPECT_EQ(removed.size(), 2u);
}

// A file kept aside takes the suffix, or the first numbered name after it that is free: nothing
// kept earlier is replaced.
TEST_F(WholeFile, AFileKeptAsideNeverReplacesOneKeptBefore)
{
    std::filesystem::path kept;
    std::string error;
    for (const char *expected : {"file.txt.damaged", "file.txt.damaged.2", "file.txt.damaged.3"}) {
        std::ofstream(dir / "file.txt", std::ios::binary) << expected;
        ASSERT_TRUE(OsKeepFileAside(dir / "file.txt", "damaged", &kept, &error)) << error;
        EXPECT_EQ(kept, dir / expected);
        EXPECT_EQ(Contents(expected), expected);
        EXPECT_FALSE(std::filesystem::exists(dir / "file.txt"));
    }
    EXPECT_FALSE(OsKeepFileAside(dir / "missing.txt", "damaged", &kept, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// Only a regular file is opened, for reading or for writing, and the open never waits: a FIFO
// with a partner at its other end (which an open would reach, and so show) is refused all the same,
// as is a device, and the reason tells the one from a missing file.
TEST_F(WholeFile, OpensOnlyRegularFilesAndNeverWaits)
{
    const testing_support::NamedPipe writer(dir / "pipe-with-writer", testing_support::NamedPipe::Partner::Writer);
    const testing_support::NamedPipe reader(dir / "pipe-with-reader", testing_support::NamedPipe::Partner::Reader);
    ASSERT_TRUE(writer.Made() && reader.Made());
    const struct {
        const char *path;  // in the scratch folder, or absolute
        int flags;
        OsReadResult result;
        int error;  // errno after a refusal
    } cases[] = {
        {"file.txt", O_RDONLY, OsReadResult::Read, 0},
        {"link", O_RDONLY, OsReadResult::Read, 0},
        {"missing.txt", O_RDONLY, OsReadResult::Missing, ENOENT},
        {"missing/inner.txt", O_WRONLY | O_CREAT, OsReadResult::Missing, ENOENT},
        {"folder", O_RDONLY, OsReadResult::NotRegular, EISDIR},
        {"folder", O_WRONLY | O_CREAT, OsReadResult::NotRegular, EISDIR},
        {"fifo", O_RDONLY, OsReadResult::NotRegular, EINVAL},
        {"pipe-with-writer", O_RDONLY, OsReadResult::NotRegular, EINVAL},
        {"pipe-with-reader", O_WRONLY | O_CREAT | O_TRUNC, OsReadResult::NotRegular, EINVAL},
        {"fifo", O_WRONLY | O_CREAT | O_TRUNC, OsReadResult::NotRegular, EINVAL},
        {"/dev/zero", O_RDONLY, OsReadResult::NotRegular, EINVAL},
        {"/dev/null", O_WRONLY | O_TRUNC, OsReadResult::NotRegular, EINVAL},
        {"made.txt", O_WRONLY | O_CREAT, OsReadResult::Read, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
        const std::filesystem::path path = c.path[0] == '/' ? std::filesystem::path(c.path) : dir / c.path;
        OsReadResult result = OsReadResult::Truncated;
        errno = 0;
        const int fd = OsOpenRegularFileWith(path, c.flags, 0644, &result);
        EXPECT_EQ(result, c.result);
        if (c.result == OsReadResult::Read) {
            ASSERT_GE(fd, 0);
            // Blocking again, and closed on exec.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error);
        }
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "made.txt"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
    // The stream form reads what the file holds, and refuses the same.
    std::FILE *const file = OsOpenRegularFileStream(dir / "link");
    ASSERT_NE(file, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 10u);
    EXPECT_STREQ(text, "0123456789");
    std::fclose(file);
    OsReadResult result = OsReadResult::Read;
    EXPECT_EQ(OsOpenRegularFileStream(dir / "pipe-with-writer", &result), nullptr);
    EXPECT_EQ(result, OsReadResult::NotRegular);
}

// Below a folder, a write reaches its file name by name without following a symbolic link: one in
// place of the first folder, of a folder further on or of the file, dangling or not, is refused and
// nothing outside changes. Missing folders are made when asked.
TEST_F(WholeFile, AWriteBeneathAFolderFollowsNoSymbolicLink)
{
    namespace fs = std::filesystem;
    const fs::path base = dir / "base";
    const fs::path outside = dir / "outside";
    fs::create_directories(base / "real" / "deeper");
    fs::create_directories(outside / "deeper");
    std::ofstream(outside / "keys") << "the user's keys";
    std::ofstream(outside / "deeper" / "keys") << "the user's other keys";
    ::chmod((outside / "keys").c_str(), 0600);
    fs::create_symlink(outside, base / "linked");
    fs::create_symlink(outside / "deeper", base / "real" / "linked");
    fs::create_symlink(dir / "nowhere", base / "dangling");
    fs::create_symlink(outside / "keys", base / "real" / "keys");
    fs::create_symlink(outside / "new-keys", base / "real" / "new-keys");
    std::ofstream(base / "real" / "a-file") << "a file";
    const struct {
        const char *relative;
        bool written;
        int error;
    } cases[] = {
        {"linked/keys", false, ELOOP},           // the first folder a link
        {"real/linked/keys", false, ELOOP},      // a folder further on a link
        {"dangling/keys", false, ELOOP},         // a link to nothing in place of a folder
        {"real/keys", false, ELOOP},             // the file a link to a file outside
        {"real/new-keys", false, ELOOP},         // the file a link to nothing
        {"real/a-file/keys", false, ENOTDIR},    // a file in place of a folder
        {"real/../linked/keys", false, EINVAL},  // no climbing
        {"real/deeper/keys", true, 0},           // an ordinary write
        {"made/on/the/way/keys", true, 0},       // folders made
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relative);
        std::string error;
        errno = 0;
        EXPECT_EQ(OsReplaceFileBeneath(base, c.relative, "intruder", 8, &error, OsFileMode::KeepOld, true), c.written)
            << error;
        if (c.written) {
            std::ifstream in(base / c.relative);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "intruder");
        } else {
            EXPECT_EQ(errno, c.error) << error;
            EXPECT_FALSE(error.empty());
        }
    }
    std::ifstream keys(outside / "keys");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keys), {}), "the user's keys");
    std::ifstream other(outside / "deeper" / "keys");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "the user's other keys");
    struct stat info;
    ASSERT_EQ(::stat((outside / "keys").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside / "deeper"), {}), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere")));
    EXPECT_TRUE(fs::is_symlink(base / "real" / "keys"));
    EXPECT_TRUE(fs::is_symlink(base / "real" / "new-keys"));
    EXPECT_FALSE(fs::exists(outside / "new-keys"));
    // Folders in place of the links were never made either.
    EXPECT_TRUE(fs::is_symlink(base / "linked"));
    EXPECT_TRUE(fs::is_symlink(base / "dangling"));
}

// What is done in a folder opened is done there, whatever its path leads to by then: a folder
// renamed away and a link put in its place between the open and the write do not lead the write
// out.
TEST_F(WholeFile, AReplaceInAnOpenFolderStaysInItWhenItsPathIsSwappedForALink)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir / "base" / "X");
    fs::create_directories(dir / "outside");
    OsFolder folder;
    std::string error;
    ASSERT_TRUE(folder.OpenBeneath(dir / "base", "X", false, &error)) << error;
    fs::rename(dir / "base" / "X", dir / "base" / "X.moved");
    fs::create_symlink(dir / "outside", dir / "base" / "X");
    ASSERT_TRUE(OsReplaceFileIn(folder, "notes.txt", "text", 4, &error)) << error;
    EXPECT_TRUE(fs::is_regular_file(dir / "base" / "X.moved" / "notes.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    // Whatever the folder holds under the name is replaced, never written through.
    fs::create_symlink(dir / "outside" / "target", dir / "base" / "X.moved" / "link");
    EXPECT_FALSE(OsReplaceFileIn(folder, "link", "text", 4, &error));
    EXPECT_FALSE(OsReplaceFileIn(folder, "../escape", "text", 4, &error));
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir / "base" / "escape"));
}

// A folder whose files' names are not known in advance loses the files a replace of any of them
// left unfinished, and only those: the name before the marker must be one the caller's naming
// allows.
TEST_F(WholeFile, UnfinishedFilesOfAnyNameTheCallerAllowsAreRemovedFromAFolder)
{
    const auto allowed = [](const std::string &name) { return !name.empty() && name[0] != '.'; };
    const std::string marker = kOsUnfinishedMarker;
    const struct {
        std::string name;
        bool unfinished;
    } names[] = {
        {"notes.txt" + marker + "Ab3dE6fG9hJk", true},
        {"a" + marker + "000000000000", true},
        {".hidden" + marker + "Ab3dE6fG9hJk", false},
        {marker + "Ab3dE6fG9hJk", false},
        {"notes.txt" + marker + "Ab3dE6fG9hJ", false},
        {"notes.txt" + marker + "Ab3dE6fG9hJkL", false},
        {"notes.txt" + marker + "Ab3dE6fG9h-k", false},
        {"notes.txt.Unfinished-Ab3dE6fG9hJk", false},
        {"notes.txt", false},
    };
    for (const auto &n : names) {
        EXPECT_EQ(OsIsUnfinishedFileName(n.name, allowed), n.unfinished) << n.name;
        std::ofstream(dir / n.name) << "text";
    }
    std::filesystem::create_symlink(dir / "file.txt", dir / ("link" + marker + "Ab3dE6fG9hJk"));
    OsFolder folder;
    ASSERT_TRUE(folder.Open(dir.path()));
    std::vector<std::filesystem::path> removed;
    OsRemoveUnfinishedFilesIn(folder, allowed, &removed);
    std::sort(removed.begin(), removed.end());
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], dir / ("a" + marker + "000000000000"));
    EXPECT_EQ(removed[1], dir / ("notes.txt" + marker + "Ab3dE6fG9hJk"));
    for (const auto &n : names)
        EXPECT_EQ(std::filesystem::exists(dir / n.name), !n.unfinished) << n.name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ("link" + marker + "Ab3dE6fG9hJk")));
    EXPECT_EQ(Contents("file.txt"), "0123456789");
}

}  // namespace
