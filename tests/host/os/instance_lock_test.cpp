#include "host/os/instance_lock.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points XDG_RUNTIME_DIR at the test's folder, or takes it away, and puts it back afterwards.
class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        saved = old ? old : "";
        hadValue = old != nullptr;
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (hadValue)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    testing_support::ScratchDir dir;
    std::string saved;
    bool hadValue = false;
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstReleases)
{
    OsInstanceLock first, second;
    ASSERT_EQ(first.Acquire("brontavax-test"), OsLockResult::Acquired);
    EXPECT_EQ(OsInstanceLock::LockPath("brontavax-test"), dir / "brontavax-test.lock");
    EXPECT_EQ(second.Acquire("brontavax-test"), OsLockResult::HeldElsewhere);
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_EQ(second.Acquire("brontavax-test"), OsLockResult::Acquired);
}

TEST_F(InstanceLockTest, InTheSharedTemporaryFolderTheNameCarriesTheUser)
{
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(OsInstanceLock::LockPath("brontavax-test"),
              std::filesystem::temp_directory_path() / ("brontavax-test-" + std::to_string(geteuid()) + ".lock"));
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(OsInstanceLock::LockPath("x").parent_path(), std::filesystem::temp_directory_path());
}

// A runtime folder of another user (handed down by su or sudo) is not where this user's lock goes:
// the lock goes to the shared temporary folder under this user's id, so the other user's running
// game does not refuse this one.
TEST_F(InstanceLockTest, ARuntimeFolderOfAnotherUserIsPassedOver)
{
    std::filesystem::path theirs = "/";  // root's
    if (geteuid() == 0) {
        theirs = dir / "theirs";
        std::filesystem::create_directory(theirs);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    }
    setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);
    EXPECT_EQ(OsInstanceLock::LockPath("brontavax-test"),
              std::filesystem::temp_directory_path() / ("brontavax-test-" + std::to_string(geteuid()) + ".lock"));
    // This user's own folder is used.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(OsInstanceLock::LockPath("x").parent_path(), dir.path());
}

// What stands at the lock's path that is no lock of ours: a failure with its reason, never
// another instance, and the thing is left as it was.
TEST_F(InstanceLockTest, ALockFileThatCannotBeOursIsAFailureNotAnotherInstance)
{
    const auto path = dir / "brontavax-test.lock";
    struct Case {
        const char *name;
        void (*make)(const std::filesystem::path &path);
        const char *reason;
    };
    std::vector<Case> cases = {
        {"folder", [](const std::filesystem::path &p) { std::filesystem::create_directory(p); }, "Is a directory"},
        {"FIFO", [](const std::filesystem::path &p) { mkfifo(p.c_str(), 0600); }, "not a regular file"},
        {"symbolic link",
         [](const std::filesystem::path &p) {
             std::ofstream(p.parent_path() / "target") << "kept";
             std::filesystem::create_symlink(p.parent_path() / "target", p);
         },
         "symbolic link"},
    };
    if (geteuid() == 0) {
        cases.push_back({"another user's file",
                         [](const std::filesystem::path &p) {
                             std::ofstream(p) << "";
                             ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
                         },
                         "another user"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        std::filesystem::remove(dir / "target");
        c.make(path);
        OsInstanceLock lock;
        std::string error;
        EXPECT_EQ(lock.Acquire("brontavax-test", &error), OsLockResult::Failed);
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A missing folder too.
    setenv("XDG_RUNTIME_DIR", (dir / "nowhere").c_str(), 1);
    OsInstanceLock lock;
    std::string error;
    EXPECT_EQ(lock.Acquire("brontavax-test", &error), OsLockResult::Failed);
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
