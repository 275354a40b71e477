// The kit's file reader: what its stream factory opens by name.
#include "host/physics/kit_archive.h"
#include "host/physics/kit_base.h"

#include "tests/support/named_pipe.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A reader opened by name reads a regular file only: a FIFO under the name (nothing at its other
// end until the reader opens it), a folder or nothing at all gives no reader, at once.
TEST(KitFileReader, OnlyARegularFileIsOpenedAndAFifoIsNeverWaitedFor)
{
    const testing_support::ScratchDir dir;
    std::ofstream(dir / "archive.bin", std::ios::binary) << "four";
    std::filesystem::create_directory(dir / "folder");
    const testing_support::NamedPipe pipe(dir / "pipe.bin");
    ASSERT_TRUE(pipe.Made());
    pkStreambufFactory *const factory = new pkStreambufFactory();
    const struct {
        const char *name;
        const char *reads;  // null: no reader
    } cases[] = {
        {"archive.bin", "four"},
        {"pipe.bin", nullptr},
        {"folder", nullptr},
        {"missing.bin", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pkStreamReader *const reader = factory->OpenReader((dir / c.name).c_str());
        EXPECT_EQ(reader != nullptr, c.reads != nullptr);
        if (!reader)
            continue;
        char bytes[16] = {};
        EXPECT_EQ(std::string(bytes, reader->Read(bytes, sizeof bytes)), c.reads);
        EXPECT_TRUE(reader->IsOk());
        reader->RemoveReference();
    }
    factory->RemoveReference();
}

}  // namespace
