/*
 * Opens, reads and writes files through drive Q, which the fixture maps to a scratch folder, and
 * checks both the handles and the error a failed open leaves. Some files are put in place with the
 * standard library, so the engine's calls meet known contents. The last error is read straight
 * after the open it belongs to.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/os/file.h"
#include "host/os/path.h"
#include "tests/support/named_pipe.h"
#include "tests/support/test_paths.h"

namespace {

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override { OsSetDriveRoot('Q', scratch.path()); }
    // TearDown runs before the fixture's members are destroyed, so Q is let go while scratch still
    // exists.
    void TearDown() override { OsSetDriveRoot('Q', ""); }
    testing_support::ScratchDir scratch;
};

TEST_F(HostFiles, WriteAndReadAtOffsets)
{
    OsFile *const out = OsFileOpen("Q:\\Out.bin", OsFileAccessWrite, OsFileCreateAlways);
    ASSERT_NE(out, nullptr);
    uint32_t done = 0;
    // The tail goes in first: five bytes at offset 6, then six at offset 0 fill the gap, which
    // makes 6 + 5 = 11 bytes.
    ASSERT_TRUE(OsFileWriteAt(out, "world", 5, 6, &done));
    ASSERT_TRUE(OsFileWriteAt(out, "hello ", 6, 0, &done));
    EXPECT_EQ(OsFileGetSize(out), 11);
    OsFileClose(out);

    OsFile *const in = OsFileOpen("q:\\OUT.BIN", OsFileAccessRead, OsFileOpenExisting);
    ASSERT_NE(in, nullptr);
    char buffer[16] = {};
    // Sixteen bytes are asked for but only 11 - 6 = 5 remain, and the short read still succeeds.
    // The zeroed buffer ends the text for the string comparison.
    ASSERT_TRUE(OsFileReadAt(in, buffer, 16, 6, &done));
    EXPECT_EQ(done, 5u);
    EXPECT_STREQ(buffer, "world");
    // A read wholly past the end succeeds too, so only the count tells the end of the file.
    ASSERT_TRUE(OsFileReadAt(in, buffer, 4, 100, &done));
    EXPECT_EQ(done, 0u);
    OsFileClose(in);
}

TEST_F(HostFiles, CreationDispositions)
{
    EXPECT_EQ(OsFileOpen("Q:\\none.bin", OsFileAccessRead, OsFileOpenExisting), nullptr);
    EXPECT_EQ(OsFileGetLastError(), OsErrorFileNotFound);
    // The temporary stream closes at the end of this statement, so the three bytes are in the file
    // before the open below.
    std::ofstream(scratch / "keep.bin") << "abc";
    OsFile *const kept = OsFileOpen("Q:\\keep.bin", OsFileAccessWrite, OsFileOpenAlways);
    EXPECT_EQ(OsFileGetSize(kept), 3);
    OsFileClose(kept);
    OsFile *const emptied = OsFileOpen("Q:\\keep.bin", OsFileAccessWrite, OsFileCreateAlways);
    EXPECT_EQ(OsFileGetSize(emptied), 0);
    OsFileClose(emptied);
}

TEST_F(HostFiles, DirectoriesAndMissingFolders)
{
    std::filesystem::create_directory(scratch / "Dir");
    EXPECT_EQ(OsFileOpen("Q:\\dir", OsFileAccessRead, OsFileOpenExisting), nullptr);
    EXPECT_EQ(OsFileGetLastError(), OsErrorAccessDenied);
    // A missing folder on a mapped drive gives file not found; the unmapped drive R below gives
    // path not found.
    EXPECT_EQ(OsFileOpen("Q:\\nowhere\\x.bin", OsFileAccessWrite, OsFileCreateAlways), nullptr);
    EXPECT_EQ(OsFileGetLastError(), OsErrorFileNotFound);
    EXPECT_EQ(OsFileOpen("R:\\x.bin", OsFileAccessRead, OsFileOpenExisting), nullptr);
    EXPECT_EQ(OsFileGetLastError(), OsErrorPathNotFound);
    EXPECT_TRUE(OsFileExists("Q:\\DIR"));
    EXPECT_FALSE(OsFileExists("Q:\\other"));
}

// The engine's files are regular files: a FIFO (with a partner at its other end, which an open
// would reach and so show) or a device is refused at once, for reading and for writing, with an
// error of its own, and nothing is written into it.
TEST_F(HostFiles, OnlyRegularFilesOpenAndTheOpenNeverWaits)
{
    using testing_support::NamedPipe;
    const NamedPipe writer(scratch / "Level.rws", NamedPipe::Partner::Writer);
    const NamedPipe reader(scratch / "Out.bin", NamedPipe::Partner::Reader);
    ASSERT_TRUE(writer.Made() && reader.Made());
    OsSetDriveRoot('V', "/dev");
    const struct {
        const char *path;
        uint32_t access;
        OsFileCreation creation;
    } cases[] = {
        {"Q:\\level.RWS", OsFileAccessRead, OsFileOpenExisting},
        {"Q:\\Out.bin", OsFileAccessWrite, OsFileCreateAlways},
        {"Q:\\Out.bin", OsFileAccessWrite, OsFileOpenAlways},
        {"Q:\\Out.bin", OsFileAccessRead | OsFileAccessWrite, OsFileOpenExisting},
        {"V:\\zero", OsFileAccessRead, OsFileOpenExisting},
        {"V:\\null", OsFileAccessWrite, OsFileCreateAlways},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        OsFile *const file = OsFileOpen(c.path, c.access, c.creation);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(OsFileGetLastError(), OsErrorBadFileType);
        if (file)
            OsFileClose(file);
    }
    // TearDown lets go of Q only, so V is unmapped here.
    OsSetDriveRoot('V', "");
    EXPECT_TRUE(std::filesystem::is_fifo(scratch / "Level.rws"));
    EXPECT_TRUE(std::filesystem::is_fifo(scratch / "Out.bin"));
}

}  // namespace
