#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "framework/entities/attribute_packet.h"
#include "framework/levels/level_stream_writer.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;

void WriteBytes(const std::filesystem::path &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A texture dictionary (0x16) holding a struct and an empty extension.
const std::vector<unsigned char> dictionary = {
    0x16, 0, 0, 0, 28, 0, 0, 0, 0x37, 0, 2, 0x1C,  // dictionary, 28 bytes
    0x01, 0, 0, 0, 4,  0, 0, 0, 0x37, 0, 2, 0x1C,  //   struct, 4 bytes
    1,    0, 2, 0,                                 //   texture count 1, driver 2
    0x03, 0, 0, 0, 0,  0, 0, 0, 0x37, 0, 2, 0x1C,  //   extension, empty
};

TEST(Chunkdump, PrintsTheTree)
{
    testing_support::ScratchDir scratch;
    WriteBytes(scratch / "dict.txd", dictionary);
    const auto result = RunCommand(BinaryPath("chunkdump").string() + " " + (scratch / "dict.txd").string());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "0x16 (texture dictionary)  length 28  version 0x37002  build 55\n"
                             "  0x1 (struct)  length 4  version 0x37002  build 55\n"
                             "  0x3 (extension)  length 0  version 0x37002  build 55\n");
}

// A geometry (0x0F) with a struct, an empty material list and an extension holding its bin mesh:
// chunkdump descends into the world's containers and names the world's plug-in data.
TEST(Chunkdump, NamesTheWorldsChunks)
{
    const std::vector<unsigned char> geometry = {
        0x0F, 0, 0, 0, 64, 0, 0, 0, 0x37, 0, 2, 0x1C,  // geometry, 64 bytes
        0x01, 0, 0, 0, 0,  0, 0, 0, 0x37, 0, 2, 0x1C,  //   struct, empty
        0x08, 0, 0, 0, 16, 0, 0, 0, 0x37, 0, 2, 0x1C,  //   material list, 16 bytes
        0x01, 0, 0, 0, 4,  0, 0, 0, 0x37, 0, 2, 0x1C,  //     struct, 4 bytes
        0,    0, 0, 0,                                 //     no materials
        0x03, 0, 0, 0, 12, 0, 0, 0, 0x37, 0, 2, 0x1C,  //   extension, 12 bytes
        0x0E, 5, 0, 0, 0,  0, 0, 0, 0x37, 0, 2, 0x1C,  //     bin mesh, empty
    };
    testing_support::ScratchDir scratch;
    WriteBytes(scratch / "geometry.dff", geometry);
    const auto result = RunCommand(BinaryPath("chunkdump").string() + " " + (scratch / "geometry.dff").string());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "0xF (geometry)  length 64  version 0x37002  build 55\n"
                             "  0x1 (struct)  length 0  version 0x37002  build 55\n"
                             "  0x8 (material list)  length 16  version 0x37002  build 55\n"
                             "    0x1 (struct)  length 4  version 0x37002  build 55\n"
                             "  0x3 (extension)  length 12  version 0x37002  build 55\n"
                             "    0x50E (plug-in data: bin mesh)  length 0  version 0x37002  build 55\n");
}

TEST(Chunkdump, RefusesTruncatedFile)
{
    testing_support::ScratchDir scratch;
    auto truncated = dictionary;
    truncated.resize(truncated.size() - 5);
    WriteBytes(scratch / "cut.txd", truncated);
    const auto result = RunCommand(BinaryPath("chunkdump").string() + " " + (scratch / "cut.txd").string());
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("chunk 0x16 claims 28 bytes but only 23 remain (truncated)"), std::string::npos)
        << result.output;
}

// Each is refused before anything is read: a folder, a FIFO no one writes to (an open would
// wait for ever), a device that never ends.
TEST(Chunkdump, RefusesWhatIsNotARegularFile)
{
    testing_support::ScratchDir scratch;
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    for (const std::string &path : {scratch.path().string(), (scratch / "fifo").string(), std::string("/dev/zero")}) {
        const auto result = RunCommand("timeout -s KILL 60 " + BinaryPath("chunkdump").string() + " " + path);
        EXPECT_EQ(result.status, 1) << path;
        EXPECT_EQ(result.output, "chunkdump: " + path + ": not a regular file\n") << path;
    }
}

TEST(Chunkdump, MissingFileAndUsage)
{
    EXPECT_NE(RunCommand(BinaryPath("chunkdump").string() + " /nonexistent/file").status, 0);
    const auto usage = RunCommand(BinaryPath("chunkdump").string());
    EXPECT_NE(usage.status, 0);
    EXPECT_NE(usage.output.find("usage"), std::string::npos);
}

}  // namespace

namespace {

// A level stream: an embedded texture dictionary, a creation chunk and a message, inside an
// unnamed framework container.
TEST(Chunkdump, NamesTheFrameworkChunksOfALevelStream)
{
    LevelResourceHeader header;
    header.name = "textures";
    header.guid = RwsGuid{{0x6C0DE001, 0x40000000, 0x00000080, 0x01D00000}};
    header.type = "rwID_TEXDICTIONARY";
    header.lock = true;
    const auto packet = AttributePacketWriter("CSpeedPad").InstanceId(RwsGuid{{1, 2, 3, 4}}).Finish();
    LevelStreamWriter writer;
    writer.BeginContainer(0x701)
        .EmbeddedResource(header, std::vector<uint8_t>(dictionary.begin(), dictionary.end()))
        .CreateEntity(packet, true)
        .EndContainer()
        .Message("iMsgHello");
    testing_support::ScratchDir scratch;
    WriteBytes(scratch / "LEVEL.RWS", std::vector<unsigned char>(writer.Bytes().begin(), writer.Bytes().end()));
    const auto result = RunCommand(BinaryPath("chunkdump").string() + " " + (scratch / "LEVEL.RWS").string());
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(
        result.output,
        "0x701 (framework container)  length 190  version 0x37002  build 55\n"
        "  0x716 (embedded resource)  length 114  version 0x37002  build 55\n"
        "    resource \"textures\"  type rwID_TEXDICTIONARY  {6C0DE001-0000-4000-8000-00000000D001}  locked  data "
        "40 bytes\n"
        "      0x16 (texture dictionary)  length 28  version 0x37002  build 55\n"
        "        0x1 (struct)  length 4  version 0x37002  build 55\n"
        "        0x3 (extension)  length 0  version 0x37002  build 55\n"
        "  0x704 (create entity)  length 52  version 0x37002  build 55\n"
        "    class CSpeedPad  id {00000001-0002-0000-0300-000004000000}  packet 48 bytes  persistent\n"
        "0x712 (send message)  length 12  version 0x37002  build 55\n"
        "  message \"iMsgHello\"\n");

    // Cut inside the resource: refused, with the offset.
    std::vector<unsigned char> cut(writer.Bytes().begin(), writer.Bytes().begin() + 60);
    cut[4] = 48;  // the container ends with the cut
    WriteBytes(scratch / "CUT.RWS", cut);
    const auto refused = RunCommand(BinaryPath("chunkdump").string() + " " + (scratch / "CUT.RWS").string() + " 2>&1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("at byte 12"), std::string::npos) << refused.output;
}

}  // namespace
