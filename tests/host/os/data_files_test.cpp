// The watched data folder: a file in it that an open for reading cannot open, or that its reader
// cannot use, is named once on the standard error with the reason, whichever of host/os's opens
// or whichever reader asked; files elsewhere, opens for writing and opens made quiet are not named.
#include "host/os/data_files.h"
#include "host/os/file.h"
#include "host/os/whole_file.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::CountOccurrences;
using testing_support::ScratchDir;

class DataFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(data / "Sound");
        fs::create_directories(elsewhere);
        std::ofstream(data / "Sound" / "there.ogg") << "bytes";
        fs::create_directory(data / "Sound" / "folder.ogg");
        ASSERT_EQ(::mkfifo((data / "Sound" / "fifo.ogg").c_str(), 0600), 0);
        OsWatchDataFolder(data);
    }
    void TearDown() override { OsWatchDataFolder({}); }

    ScratchDir dir;
    const fs::path data = dir / "data";
    const fs::path elsewhere = dir / "share";
};

// Each of host/os's ways to open a file for reading, failing or not.
const struct {
    const char *name;
    std::function<bool(const fs::path &)> open;  // true when it opened
} kOpeners[] = {
    {"a descriptor",
     [](const fs::path &path) {
         const int descriptor = OsOpenRegularFile(path);
         return descriptor >= 0 && ::close(descriptor) == 0;
     }},
    {"a stdio stream",
     [](const fs::path &path) {
         std::FILE *const file = OsOpenRegularFileStream(path);
         return file && std::fclose(file) == 0;
     }},
    {"a read and write open",
     [](const fs::path &path) {
         const int descriptor = OsOpenRegularFileWith(path, O_RDWR, 0);
         return descriptor >= 0 && ::close(descriptor) == 0;
     }},
    {"a whole file",
     [](const fs::path &path) {
         std::string bytes;
         return OsReadRegularFile(path, 100, bytes) == OsReadResult::Read;
     }},
    {"an engine file",
     [](const fs::path &path) {
         OsFile *const file = OsFileOpen(path.c_str(), OsFileAccessRead, OsFileOpenExisting);
         OsFileClose(file);
         return file != nullptr;
     }},
};

TEST_F(DataFiles, AFileOfTheDataThatCannotBeOpenedIsNamedOnceWithItsReasonWhoeverAsks)
{
    const struct {
        fs::path file;
        const char *reason;  // empty: nothing is said
    } cases[] = {
        {data / "Sound" / "missing.ogg", "no such file"},
        {data / "Nowhere" / "missing.ogg", "no such file"},
        {data / "Sound" / "there.ogg" / "below", "a name on its path is no folder"},
        {data / "Sound" / "folder.ogg", "a folder, not a file"},
        {data / "Sound" / "fifo.ogg", "not a regular file (a FIFO, a device or a socket)"},
        {data / "Sound" / "there.ogg", ""},
        {elsewhere / "missing.sav", ""},
        // Named by the path as the data folder holds it, however it was asked for.
        {data / "Sound" / ".." / "Sound" / "gone.ogg", "no such file"},
    };
    for (const auto &opener : kOpeners) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(opener.name) + ": " + c.file.string());
            OsWatchDataFolder(data);  // each opener is the first to ask
            const bool opens = std::string(c.reason).empty() && c.file.parent_path() == data / "Sound";
            ::testing::internal::CaptureStderr();
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(opener.open(c.file), opens);
            const std::string told = ::testing::internal::GetCapturedStderr();
            const std::string named = c.file.lexically_normal().string();
            if (std::string(c.reason).empty()) {
                EXPECT_EQ(told, "");
            } else {
                EXPECT_EQ(told, "brontavax: cannot open the file " + named + ": " + c.reason + "\n");
            }
        }
    }
}

TEST_F(DataFiles, OpensForWritingQuietOpensAndAnUnwatchedRunNameNothing)
{
    const fs::path missing = data / "Sound" / "missing.ogg";
    ::testing::internal::CaptureStderr();
    // A write that fails (no folder for the file) is the writer's to tell.
    EXPECT_LT(OsOpenRegularFileWith(data / "Nowhere" / "new.txt", O_WRONLY | O_CREAT, 0644), 0);
    {
        const OsQuietOpens quiet;
        EXPECT_LT(OsOpenRegularFile(missing), 0);
        EXPECT_EQ(errno, ENOENT);
    }
    OsWatchDataFolder({});
    EXPECT_LT(OsOpenRegularFile(missing), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Quiet or unwatched, the file was not named: watched again, it is.
    OsWatchDataFolder(data);
    ::testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_LT(OsOpenRegularFile(missing), 0);
    EXPECT_EQ(errno, ENOENT);  // as the open left it, for its caller
    EXPECT_EQ(CountOccurrences(::testing::internal::GetCapturedStderr(), missing.string() + ": no such file"), 1);
}

// A reader's refusal names the file as an open's failure does: once, whoever refuses it again and
// whatever the reason the next time; an empty file as empty. One file is named once whether its
// open failed or its reader refused it; each time counts for the thread.
TEST_F(DataFiles, AFileOfTheDataThatCannotBeUsedIsNamedOnceWithTheReasonItsReaderGives)
{
    const fs::path empty = data / "Sound" / "empty.ogg";
    const fs::path missing = data / "Sound" / "missing.ogg";
    std::ofstream(empty).flush();
    const uint64_t before = OsDataFolderFailures();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        OsTellUnusableFile(data / "Sound" / "there.ogg", i == 0 ? "not an Ogg Vorbis stream" : "another reason");
        OsTellUnusableFile(empty, "not an Ogg Vorbis stream");
        EXPECT_LT(OsOpenRegularFile(missing), 0);
        OsTellUnusableFile(missing, "not an Ogg Vorbis stream");
        OsTellUnusableFile(elsewhere / "save.sav", "not a save");
        const OsQuietOpens quiet;
        OsTellUnusableFile(data / "Sound" / "quiet.ogg", "not an Ogg Vorbis stream");
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    const std::string there = (data / "Sound" / "there.ogg").string();
    EXPECT_EQ(told, "brontavax: cannot use the file " + there + ": not an Ogg Vorbis stream\n" +
                        "brontavax: cannot use the file " + empty.string() + ": empty\n" +
                        "brontavax: cannot open the file " + missing.string() + ": no such file\n");
    EXPECT_EQ(OsDataFolderFailures() - before, 8u);
}

// A file a reader uses though it leaves some of it out is named once with what it left out, as a
// use and not a failure: nothing counts for the thread. Files elsewhere and quiet ones are not
// named.
TEST_F(DataFiles, AFileOfTheDataUsedInPartIsNamedOnceAndCountsAsNoFailure)
{
    const fs::path used = data / "Sound" / "long.ogg";
    const uint64_t before = OsDataFolderFailures();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        OsTellPartlyUsedFile(used, i == 0 ? "64 bytes that are no part of its stream follow its end" : "another");
        OsTellPartlyUsedFile(elsewhere / "music.ogg", "64 bytes that are no part of its stream follow its end");
        const OsQuietOpens quiet;
        OsTellPartlyUsedFile(data / "Sound" / "quiet.ogg", "64 bytes that are no part of its stream follow its end");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "brontavax: using the file " + used.string() + ": 64 bytes that are no part of its stream follow its end\n");
    EXPECT_EQ(OsDataFolderFailures(), before);
}

}  // namespace
