// Every test has a save folder of its own: XDG_DATA_HOME names an empty folder as each test
// starts, whatever the tests before it (in this process or in an earlier run) left in theirs,
// and a different one from the test before.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string g_previousSaveFolder;

void ExpectAFreshSaveFolderAndLeaveSomethingInIt()
{
    const char *const folder = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(folder[0], '/') << folder;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    EXPECT_NE(folder, g_previousSaveFolder);
    g_previousSaveFolder = folder;
    std::filesystem::create_directories(std::filesystem::path(folder) / "brontavax");
    std::ofstream(std::filesystem::path(folder) / "brontavax" / "left-by-a-test") << "saved";
}

TEST(SaveFolderIsolation, TheFirstTestFindsItsSaveFolderEmpty) { ExpectAFreshSaveFolderAndLeaveSomethingInIt(); }

TEST(SaveFolderIsolation, TheSecondTestFindsItsSaveFolderEmptyToo) { ExpectAFreshSaveFolderAndLeaveSomethingInIt(); }

}  // namespace
