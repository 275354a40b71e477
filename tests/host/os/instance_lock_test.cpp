#include "host/os/instance_lock.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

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
    ASSERT_TRUE(first.Acquire("brontavax-test"));
    EXPECT_EQ(OsInstanceLock::LockPath("brontavax-test"), dir / "brontavax-test.lock");
    EXPECT_FALSE(second.Acquire("brontavax-test"));
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_TRUE(second.Acquire("brontavax-test"));
}

}  // namespace
