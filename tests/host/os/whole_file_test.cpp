#include "host/os/whole_file.h"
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

}  // namespace
