/*
 * Exercises the file system manager against real host files: a path's drive prefix picks a
 * registered file system, or the default, which opens a host file in one of a fixed number of
 * slots. The fixture mounts a scratch folder as drive T before each test and unmounts it
 * afterwards, and most results are checked through the returned handle, the manager's last error
 * or its error callback. Handles point at reusable slots, so several tests check what a handle
 * does after close or abort and which slot the next open takes. Drive roots, the current drive and
 * the callback are set through free functions, so tests that change them generally set them again
 * before they end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/filesystem.h"
#include "host/os/data_files.h"
#include "host/os/file.h"
#include "host/os/path.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scratch_drive.h"
#include "tests/support/test_paths.h"

namespace {

// Reads the bytes as they lie on disk, without line end conversion. A file that cannot be opened
// gives an empty string, just as an empty file does.
std::string ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Drive T maps to a scratch folder holding Data/Level.txt; the file system rooted at "T:"
// is the default. The manager needs no engine.
class FileSystems : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to exist first, since an output stream creates a file but not its folder.
        // The stream is a temporary, so the text is flushed and closed by the end of its
        // statement, before the drive is mounted.
        std::filesystem::create_directory(scratch / "Data");
        std::ofstream(scratch / "Data" / "Level.txt", std::ios::binary) << "first\r\nsecond\nlast";
        ASSERT_TRUE(scratch.Mount());
        fs = scratch.fileSystem;
    }
    void TearDown() override { scratch.Unmount(); }

    engine_test::ScratchDrive scratch;
    RtFileSystem *fs = nullptr;
};

TEST_F(FileSystems, DrivePrefixSelectsFileSystemIgnoringCase)
{
    EXPECT_EQ(RtFileSystemFind("T:/data/level.txt"), fs);
    EXPECT_EQ(RtFileSystemFind("t:\\DATA\\LEVEL.TXT"), fs);
    RtFileSystemFile *const file = RtFileSystemFileOpen("t:/DATA/level.TXT", "rb");
    ASSERT_NE(file, nullptr);
    // 18 bytes: "first" and its two line end characters make 7, "second" and a newline 7 more,
    // "last" 4.
    EXPECT_EQ(file->size, 18u);
    RtFileSystemFileClose(file);
}

TEST_F(FileSystems, PathWithoutDriveGoesToDefault)
{
    std::filesystem::path old = std::filesystem::current_path();
    // A path without a drive is completed from the current drive and the working folder, so both
    // are pointed at the scratch folder for this one open.
    OsSetCurrentDrive('T');
    std::filesystem::current_path(scratch.path());
    RtFileSystemFile *const file = RtFileSystemFileOpen("data/level.txt", "r");
    // Put back before the assertion, because a failed ASSERT returns from the test at once and
    // would leave the working folder and drive changed for later tests.
    std::filesystem::current_path(old);
    OsSetCurrentDrive('C');
    ASSERT_NE(file, nullptr);
    RtFileSystemFileClose(file);
}

TEST_F(FileSystems, OtherFileSystemByRoot)
{
    // Drive U leads to the Data folder itself, so level.txt lies at its root.
    OsSetDriveRoot('U', scratch.path() / "Data");
    RtFileSystem *const u = RtWinFileSystemCreate(2, "U:", "U");
    ASSERT_TRUE(RtFileSystemRegister(u));
    EXPECT_EQ(RtFileSystemFind("u:level.txt"), u);
    EXPECT_EQ(RtFileSystemFind("x:level.txt"), fs);  // unknown drive: the default
    RtFileSystemFile *const file = RtFileSystemFileOpen("U:\\level.txt", "rb");
    ASSERT_NE(file, nullptr);
    RtFileSystemFileClose(file);
    OsSetDriveRoot('U', "");
}

TEST_F(FileSystems, OverlongFullNameFails)
{
    // 3 + 253 = 256 characters in full, one more than the 255 that fit. The file name alone is
    // short enough for usual Linux file systems, so the refusal comes from the limit on the full
    // name. The second name has 203 characters and opens.
    const std::string name = "T:\\" + std::string(253, 'a');  // "T:" + 254 characters
    EXPECT_EQ(RtFileSystemFileOpen(name.c_str(), "wb"), nullptr);
    const std::string fits = "T:\\" + std::string(200, 'a');
    RtFileSystemFile *const file = RtFileSystemFileOpen(fits.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    RtFileSystemFileClose(file);
}

TEST_F(FileSystems, TwentyFirstOpenFails)
{
    std::vector<RtFileSystemFile *> files;
    // Fills all 20 slots of the fixture's file system. Opening one file repeatedly is enough, as
    // each open takes a slot of its own.
    for (int i = 0; i < 20; ++i) {
        files.push_back(RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb"));
        ASSERT_NE(files.back(), nullptr);
    }
    EXPECT_EQ(RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb"), nullptr);
    EXPECT_EQ(RtFileSystemManagerGetLastError(), RTFS_ERROR_NOFREEFILE);
    char c = 0;
    // The refused open must not disturb the files already open; the last one still reads.
    EXPECT_EQ(RtFileSystemFileRead(&c, 1, 1, files[19]), 1u);
    RtFileSystemFileClose(files[0]);
    RtFileSystemFile *const again = RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb");
    // The freed slot is handed out again, so files[0] is a live handle once more and the loop
    // below closes each of the 20 slots exactly once.
    EXPECT_EQ(again, files[0]);
    for (RtFileSystemFile *file : files) {
        RtFileSystemFileClose(file);
    }
}

TEST_F(FileSystems, AppendAndTruncateModes)
{
    RtFileSystemFile *file = RtFileSystemFileOpen("T:\\log.txt", "ab");
    ASSERT_NE(file, nullptr);
    RtFileSystemFilePutString("one", file);
    RtFileSystemFileClose(file);
    file = RtFileSystemFileOpen("T:\\log.txt", "ab");
    // Append mode starts at the end of the existing text, so the position is 3 after "one" before
    // anything is written.
    EXPECT_EQ(RtFileSystemFileTell(file), 3);
    RtFileSystemFilePutString("two", file);
    RtFileSystemFileClose(file);
    EXPECT_EQ(ReadAll(scratch / "log.txt"), "onetwo");
    // The different case must lead to the same host file. If it created a second one, log.txt
    // would still hold "onetwo" on a host that tells case apart.
    file = RtFileSystemFileOpen("T:\\LOG.txt", "wb");
    RtFileSystemFilePutString("x", file);
    RtFileSystemFileClose(file);
    EXPECT_EQ(ReadAll(scratch / "log.txt"), "x");
}

// A mode string and the flag bits expected for it.
struct ModeCase {
    const char *mode;
    RwUInt32 flags;
};

// The letter b changes nothing after r or w but adds 4 to a: 10 becomes 14. Its place does not
// matter, as "ab" and "ba" agree, and "r+" and "a+" give the same 11.
TEST_F(FileSystems, ModeStringFlags)
{
    const ModeCase cases[] = {{"r", 1},  {"rb", 1}, {"r+", 11}, {"w", 6},   {"wb", 6},
                              {"w+", 7}, {"a", 10}, {"ab", 14}, {"ba", 14}, {"a+", 11}};
    for (const ModeCase &c : cases) {
        // The mode is streamed into the message so that a failure tells which entry of the table
        // it belongs to.
        EXPECT_EQ(RtFileSystemModeFlags(c.mode), c.flags) << c.mode;
    }
}

// The file is opened in binary mode, so it is the line reader that drops the carriage return. The
// last line has no newline and comes back without one; only the call after it returns null.
TEST_F(FileSystems, GetLineDropsCarriageReturns)
{
    RtFileSystemFile *const file = RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb");
    char line[64];
    ASSERT_NE(RtFileSystemFileGetLine(line, sizeof(line), file), nullptr);
    EXPECT_STREQ(line, "first\n");
    ASSERT_NE(RtFileSystemFileGetLine(line, sizeof(line), file), nullptr);
    EXPECT_STREQ(line, "second\n");
    ASSERT_NE(RtFileSystemFileGetLine(line, sizeof(line), file), nullptr);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(RtFileSystemFileGetLine(line, sizeof(line), file), nullptr);
    EXPECT_TRUE(RtFileSystemFileIsEOF(file));
    RtFileSystemFileClose(file);
}

// The origin is 0 for the start, 1 for the current position and 2 for the end, as in C. From the
// end, 18 - 4 = 14; two further on is 16.
TEST_F(FileSystems, SeekTellAndEndOfFile)
{
    RtFileSystemFile *const file = RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb");
    EXPECT_EQ(RtFileSystemFileSeek(file, -4, 2), 0);
    EXPECT_EQ(RtFileSystemFileTell(file), 14);
    EXPECT_EQ(RtFileSystemFileSeek(file, 2, 1), 0);
    EXPECT_EQ(RtFileSystemFileTell(file), 16);
    EXPECT_FALSE(RtFileSystemFileIsEOF(file));
    // An unknown origin and a position before the start are both refused and leave the position at
    // 16, which is why the read below gets 18 - 16 = 2 of the 8 bytes asked for.
    EXPECT_EQ(RtFileSystemFileSeek(file, 0, 3), -1);
    EXPECT_EQ(RtFileSystemFileSeek(file, -1, 0), -1);
    char buffer[8];
    EXPECT_EQ(RtFileSystemFileRead(buffer, 1, 8, file), 2u);
    EXPECT_TRUE(RtFileSystemFileIsEOF(file));
    RtFileSystemFileClose(file);
}

TEST_F(FileSystems, ExistsAndTestOpen)
{
    EXPECT_TRUE(RtFileSystemFileExists("T:\\DATA\\LEVEL.TXT"));
    EXPECT_FALSE(RtFileSystemFileExists("T:\\Data\\missing.txt"));
    EXPECT_TRUE(RtFileSystemFileTestOpen(fs, "T:\\data\\level.txt"));
    EXPECT_FALSE(RtFileSystemFileTestOpen(fs, "T:\\nothing"));
    EXPECT_EQ(RtFileSystemFileOpen("T:\\nothing", "rb"), nullptr);
}

// A reader that cannot use a file names it by the file system's path: the host names the file
// the path leads to, in the watched data folder, as it names those it cannot open.
TEST_F(FileSystems, AFileItsReaderCannotUseIsNamedAsTheFileThePathLeadsTo)
{
    OsWatchDataFolder(scratch.path());
    ::testing::internal::CaptureStderr();
    // Of the three calls only the first prints. The second reaches the same host file by another
    // spelling and stays silent in spite of its new reason, and the third adds nothing, as nothing
    // is mapped to Q.
    RtFileSystemFileTellUnusable("t:/DATA/level.TXT", "not a level");
    RtFileSystemFileTellUnusable("T:\\Data\\Level.txt", "told once");
    RtFileSystemFileTellUnusable("Q:\\Data\\Level.txt", "no file system holds it");
    const std::string told = ::testing::internal::GetCapturedStderr();
    OsWatchDataFolder({});
    EXPECT_EQ(told,
              "brontavax: cannot use the file " + (scratch.path() / "Data" / "Level.txt").string() + ": not a level\n");
}

TEST_F(FileSystems, NamesAndRootsAreUnique)
{
    // Creation compares with the file system the fixture has mounted: its name is T and its root
    // "T:", and the root is matched without regard to case.
    EXPECT_EQ(RtWinFileSystemCreate(4, "V:", "T"), nullptr);  // name taken
    EXPECT_EQ(RtWinFileSystemCreate(4, "t:", "W"), nullptr);  // root taken
    EXPECT_EQ(RtWinFileSystemCreate(4, "V:", "TOOLONG8"), nullptr);
    RtFileSystem *const v = RtWinFileSystemCreate(4, "V:", "V");
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(RtFileSystemRegister(v));
    RtFileSystem *const again = RtWinFileSystemCreate(4, "X:", "X");
    // The name is overwritten after creation to get past the check made there. Registration has to
    // find the duplicate itself, and accepts the same object once its name is unique again.
    std::strcpy(again->name, "V");
    EXPECT_FALSE(RtFileSystemRegister(again));
    std::strcpy(again->name, "X");
    EXPECT_TRUE(RtFileSystemRegister(again));
}

TEST_F(FileSystems, MaximumCountOfFileSystems)
{
    // Closing drops the fixture's drive T, which is why the name and root can be used again below.
    // From here the test works with its own file system and not with fs.
    RtFileSystemManagerClose();
    ASSERT_TRUE(RtFileSystemManagerOpen(1));
    RtFileSystem *const first = RtWinFileSystemCreate(1, "T:", "T");
    ASSERT_TRUE(RtFileSystemRegister(first));
    // The one place is taken, so the second file system is refused at creation, before any
    // registration.
    EXPECT_EQ(RtWinFileSystemCreate(1, "U:", "U"), nullptr);
}

TEST_F(FileSystems, OpeningAnOpenManagerKeepsItsFileSystems)
{
    // A refused open must not reset anything: the default, the lookup by drive and the reserved
    // root are each checked afterwards.
    EXPECT_FALSE(RtFileSystemManagerOpen(-1));
    EXPECT_EQ(RtFileSystemManagerGetDefault(), fs);
    EXPECT_EQ(RtFileSystemFind("T:/data/level.txt"), fs);
    EXPECT_EQ(RtWinFileSystemCreate(4, "t:", "W"), nullptr);  // the root is still taken
}

// Completion callbacks of an asynchronous file, whose transfers complete at once.
struct Completion {
    RwUInt64 value;
    RwInt32 state;
    RwInt32 operation;
};

// Appends one entry to the log handed over as callback data when the file was opened. That pointer
// must be to a vector of Completion, and the vector has to outlive the file.
void Record(RtFileSystemFile *, RwUInt64 value, RwInt32 state, RwInt32 operation, void *data)
{
    static_cast<std::vector<Completion> *>(data)->push_back({value, state, operation});
}

TEST_F(FileSystems, AsynchronousFileReportsThroughCallbacks)
{
    std::vector<Completion> log;
    RtFileSystemFile *const file =
        RtFileSystemFileOpenInFileSystem(fs, "T:\\Data\\Level.txt", RTFILE_MODE_READ | RTFILE_MODE_ASYNC, Record, &log);
    ASSERT_NE(file, nullptr);
    // The host file is already open, but the handle stays busy until a sync delivers the
    // completion.
    EXPECT_EQ(RtFileSystemFileGetStatus(file), RTFILE_STATUS_BUSY);
    char buffer[8];
    EXPECT_EQ(RtFileSystemFileSync(file, 1), RTFILE_STATUS_READY);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value, 18u);  // the open reports the size
    EXPECT_EQ(log[0].operation, RTFILE_OP_CALLBACK);
    // An asynchronous read returns 0 even when it works; the 4 bytes read are reported through the
    // callback, which has already run when the call returns.
    EXPECT_EQ(RtFileSystemFileRead(buffer, 1, 4, file), 0u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].value, 4u);
    EXPECT_EQ(log[1].operation, RTFILE_OP_READ);
    EXPECT_EQ(RtFileSystemFileSeek(file, 10, 0), 0);
    // Unlike the read, the seek leaves the file busy until the next sync. Its callback then
    // carries 10, the position asked for from the start.
    EXPECT_EQ(RtFileSystemFileGetStatus(file), RTFILE_STATUS_BUSY);
    RtFileSystemSyncAllFiles();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].value, 10u);
    EXPECT_EQ(log[2].operation, RTFILE_OP_SEEK);
    EXPECT_EQ(file->operation, RTFILE_OP_NONE);
    RtFileSystemFileClose(file);
}

TEST_F(FileSystems, ErrorCallbackReportsMissingSlot)
{
    // Static because the callback is a plain function pointer: a lambda converts to one only if it
    // captures nothing, and a static needs no capture. It keeps its contents if the test is
    // repeated, hence the clear.
    static std::vector<RwInt32> errors;
    errors.clear();
    RtFileSystemManagerSetErrorCallback([](RwInt32 error, const RwChar *) { errors.push_back(error); });
    // One slot only, so the first open takes it and the second must fail and report. The single
    // entry expected also shows that the successful open reported nothing.
    RtFileSystem *const small = RtWinFileSystemCreate(1, "S:", "S");
    ASSERT_TRUE(RtFileSystemRegister(small));
    OsSetDriveRoot('S', scratch.path());
    RtFileSystemFile *const file = RtFileSystemFileOpen("S:\\Data\\Level.txt", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(RtFileSystemFileOpen("S:\\Data\\Level.txt", "rb"), nullptr);
    EXPECT_EQ(errors, std::vector<RwInt32>{RTFS_ERROR_NOFREEFILE});
    RtFileSystemFileClose(file);
    OsSetDriveRoot('S', "");
}

// The error callback names a path whose full name does not fit, by the path given. A file the
// host cannot open is not reported: the open fails and the last error holds the host's reason.
// A file that opens is not reported either.
TEST_F(FileSystems, ErrorCallbackNamesOnlyAPathTooLongAndTheLastErrorHoldsTheHostsReason)
{
    // One call of the error callback. The comparison lets whole lists of reports be checked at
    // once.
    struct Report {
        RwInt32 error;
        std::string name;
        bool operator==(const Report &) const = default;
    };
    static std::vector<Report> reports;
    RtFileSystemManagerSetErrorCallback([](RwInt32 error, const RwChar *name) {
        // The name may be null, and a std::string must not be built from a null pointer.
        reports.push_back({error, name ? name : "(null)"});
    });
    const std::string longName = "T:\\" + std::string(253, 'a');
    // Each row is one call with its result, the reports it must cause and the last error it must
    // leave. The calls are std::function because some lambdas capture longName or fs. That long
    // name has 3 + 253 = 256 characters.
    const struct {
        const char *what;
        std::function<bool()> call;  // true when the call succeeded
        bool succeeds;
        std::vector<Report> reported;
        RwInt32 lastError;  // -1: not looked at
    } cases[] = {
        {"a file that opens",
         [] { return RtFileSystemFileClose(RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb")) == 0; },
         true,
         {},
         -1},
        {"a missing file",
         [] { return RtFileSystemFileOpen("T:\\Data\\Missing.txt", "rb") != nullptr; },
         false,
         {},
         OsErrorFileNotFound},
        {"a folder missing on the way",
         [] { return RtFileSystemFileOpen("T:/Nowhere/x.txt", "wb") != nullptr; },
         false,
         {},
         OsErrorFileNotFound},
        {"a folder",
         [] { return RtFileSystemFileOpen("T:\\Data", "rb") != nullptr; },
         false,
         {},
         OsErrorAccessDenied},
        {"a full name past 255 characters",
         [&] { return RtFileSystemFileOpen(longName.c_str(), "rb") != nullptr; },
         false,
         {{RTFS_ERROR_NAMETOOLONG, longName}},
         -1},
        {"a long name asked after",
         [&] { return RtFileSystemFileExists(longName.c_str()) != 0; },
         false,
         {{RTFS_ERROR_NAMETOOLONG, longName}},
         -1},
        {"a test open of a missing file",
         [&] { return RtFileSystemFileTestOpen(fs, "T:\\Data\\Missing.txt") != 0; },
         false,
         {},
         OsErrorFileNotFound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, so that a report is charged to the call that caused it.
        reports.clear();
        EXPECT_EQ(c.call(), c.succeeds);
        EXPECT_EQ(reports, c.reported);
        if (c.lastError >= 0) {
            EXPECT_EQ(RtFileSystemManagerGetLastError(), c.lastError);
        }
    }
    RtFileSystemManagerSetErrorCallback(nullptr);
}

// Host files the process holds open, counted by their descriptors.
size_t OpenHostFiles()
{
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// An aborted file gives its slot back unclosed, but not its host file: that is released with
// the slot, which a new open then takes.
TEST_F(FileSystems, AbortFreesTheSlotAndReleasesTheHostFile)
{
    const size_t before = OpenHostFiles();
    RtFileSystemFile *const file = RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(OpenHostFiles(), before + 1);
    RtFileSystemFileAbort(file);
    EXPECT_EQ(OpenHostFiles(), before);
    EXPECT_EQ(RtFileSystemFileGetStatus(file), RTFILE_STATUS_FREE);
    char c;
    // The old handle is refused while its slot is free. After the next open it points at a live
    // file again, since the same slot is reused.
    EXPECT_EQ(RtFileSystemFileRead(&c, 1, 1, file), 0u);
    RtFileSystemFile *const again = RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb");
    EXPECT_EQ(again, file);
    RtFileSystemFileClose(again);
    EXPECT_EQ(OpenHostFiles(), before);
}

// Closing the manager closes the files its file systems still hold open, whether they were
// opened for reading or writing, and what was written is kept.
TEST_F(FileSystems, ClosingTheManagerClosesFilesStillOpen)
{
    const size_t before = OpenHostFiles();
    // The handles of the two reading files are dropped on purpose: only closing the manager can
    // release them. With the written file they make three descriptors.
    ASSERT_NE(RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb"), nullptr);
    ASSERT_NE(RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb"), nullptr);
    RtFileSystemFile *const written = RtFileSystemFileOpen("T:\\left.txt", "wb");
    ASSERT_NE(written, nullptr);
    RtFileSystemFilePutString("kept", written);
    ASSERT_EQ(OpenHostFiles(), before + 3);
    // After this none of the handles may be used. The text written must have reached the host file
    // by now, since nothing else closes it.
    RtFileSystemManagerClose();
    EXPECT_EQ(OpenHostFiles(), before);
    EXPECT_EQ(ReadAll(scratch / "left.txt"), "kept");
}

TEST_F(FileSystems, ClosedFileRefusesUse)
{
    RtFileSystemFile *const file = RtFileSystemFileOpen("T:\\Data\\Level.txt", "rb");
    EXPECT_EQ(RtFileSystemFileClose(file), 0);
    // No other open comes between, so the handle still points at the closed slot: reading gives 0
    // bytes, while telling the position and closing again give -1.
    char c;
    EXPECT_EQ(RtFileSystemFileRead(&c, 1, 1, file), 0u);
    EXPECT_EQ(RtFileSystemFileTell(file), -1);
    EXPECT_EQ(RtFileSystemFileClose(file), -1);
}

}  // namespace
