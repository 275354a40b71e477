/*
 * Checks how drive-letter paths turn into host paths: separators, dots and letter case are
 * resolved against the folder mapped to the drive, and drive queries tell mapped drives from
 * unmapped ones. Drive roots, the current drive and the working folder are state of the whole
 * process, so a test that changes them affects those after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/os/path.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Drive Q maps to a scratch folder holding Levels/Egypt/Map.DAT.
class WindowsPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(scratch / "Levels" / "Egypt");
        std::ofstream(scratch / "Levels" / "Egypt" / "Map.DAT") << "x";
        OsSetDriveRoot('Q', scratch.path());
    }
    void TearDown() override { OsSetDriveRoot('Q', ""); }
    testing_support::ScratchDir scratch;
};

struct PathCase {
    const char *windows;
    const char *relative;  // under the scratch folder
};

TEST_F(WindowsPaths, ComponentsMatchIgnoringCase)
{
    const PathCase cases[] = {
        {"Q:\\levels\\EGYPT\\map.dat", "Levels/Egypt/Map.DAT"},
        {"q:/Levels/Egypt/Map.DAT", "Levels/Egypt/Map.DAT"},
        {"Q:\\LEVELS\\.\\egypt\\..\\Egypt\\MAP.dat", "Levels/Egypt/Map.DAT"},
        {"Q:\\levels\\egypt\\New.txt", "Levels/Egypt/New.txt"},  // missing file keeps its spelling
        {"Q:\\levels\\Missing\\x.txt", "Levels/Missing/x.txt"},
    };
    for (const PathCase &c : cases) {
        EXPECT_EQ(OsResolvePath(c.windows), (scratch.path() / c.relative).string()) << c.windows;
    }
}

TEST_F(WindowsPaths, ExactMatchWinsOverOtherCases)
{
    // Needs a file system that tells case apart, since this file stands beside the folder Levels.
    std::ofstream(scratch / "levels") << "a file beside the folder";
    EXPECT_EQ(OsResolvePath("Q:\\levels"), (scratch / "levels").string());
    // Neither name matches exactly, and 'L' (0x4C) sorts before 'l' (0x6C), so the folder is
    // taken.
    EXPECT_EQ(OsResolvePath("Q:\\LEVELS"), (scratch / "Levels").string());  // first in byte order
}

TEST_F(WindowsPaths, DriveRelativeAndDriveless)
{
    const fs::path old = fs::current_path();
    // With Q current, a path without a leading separator starts from this working folder, so egypt
    // is found inside Levels.
    fs::current_path(scratch / "Levels");
    OsSetCurrentDrive('Q');
    EXPECT_EQ(OsResolvePath("Q:egypt\\map.dat"), (scratch / "Levels" / "Egypt" / "Map.DAT").string());
    EXPECT_EQ(OsResolvePath("egypt\\map.dat"), (scratch / "Levels" / "Egypt" / "Map.DAT").string());
    // The leading separator starts at the root of the current drive, not in the working folder.
    EXPECT_EQ(OsResolvePath("\\levels"), (scratch / "Levels").string());
    OsSetCurrentDrive('C');
    EXPECT_EQ(OsResolvePath("Q:levels"), (scratch / "Levels").string());  // not current: from the root
    fs::current_path(old);
}

TEST_F(WindowsPaths, UnmappedDriveHasNoPath)
{
    EXPECT_EQ(OsResolvePath("R:\\x"), "");
    EXPECT_EQ(OsGetDriveType("R:\\"), OsDriveNoRootDir);
    EXPECT_EQ(OsGetDriveType("Q:\\"), OsDriveFixed);
    EXPECT_EQ(OsGetDriveType("?"), OsDriveUnknown);
}

TEST_F(WindowsPaths, DefaultDriveCIsTheFileSystemRoot)
{
    EXPECT_EQ(OsGetDriveRoot('c'), fs::path("/"));
    // The scratch path is absolute, so behind "C:" it reads as a path from the root, and only the
    // last name needs matching by case.
    EXPECT_EQ(OsResolvePath((std::string("C:") + scratch.path().string() + "/LEVELS").c_str()),
              (scratch / "Levels").string());
}

TEST_F(WindowsPaths, SectorSizeOfAMappedDrive)
{
    EXPECT_GT(OsGetDiskSectorSize("Q:\\"), 0u);
    EXPECT_EQ(OsGetDiskSectorSize("R:\\"), 0u);
}

}  // namespace
