/*
 * Builds chunk streams byte by byte and checks what the tree dump makes of them: the exact text
 * for well-formed input, or a false result plus an error message for malformed input. The builders
 * nest, since the bytes one call returns can be the body of the next, so parent lengths follow
 * from their children. The two registration calls add names to what the dump knows, and their
 * tests make them before dumping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/chunk_tree.h"

namespace {

// Appends the value low byte first, whatever the host's byte order: 70 (0x46) becomes 46 00 00 00.
void PutUInt32(std::vector<RwUInt8> &out, RwUInt32 v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<RwUInt8>(v >> (8 * i)));
    }
}

// The length field counts the body alone, not the 12-byte header, so an empty body gives a 12-byte
// chunk of length 0.
std::vector<RwUInt8> Chunk(RwUInt32 type, const std::vector<RwUInt8> &body, RwUInt32 stamp = 0x1C020037)
{
    std::vector<RwUInt8> out;
    PutUInt32(out, type);
    PutUInt32(out, static_cast<RwUInt32>(body.size()));
    PutUInt32(out, stamp);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<RwUInt8> Join(std::initializer_list<std::vector<RwUInt8>> parts)
{
    std::vector<RwUInt8> out;
    for (const auto &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A clump with a struct, a frame list holding a struct, and an extension holding one
// plug-in sub-chunk; then a string chunk at the top level.
std::vector<RwUInt8> Sample()
{
    // The clump's length is the sum of its children with their headers: 16 for the struct, 28 for
    // the frame list and 26 for the extension make 70.
    return Join({Chunk(0x10, Join({Chunk(1, {1, 0, 0, 0}), Chunk(0xE, Chunk(1, {0, 0, 0, 0})),
                                   Chunk(3, Chunk(0x11E, {7, 7}))})),
                 Chunk(2, {'a', 'b', 'c', 0})});
}

TEST(ChunkTree, PrintsTheTree)
{
    std::string out, error;
    // Data and size come from two separate temporaries; both live until the call returns, and
    // their contents are identical.
    ASSERT_TRUE(RtChunkTreeDump(Sample().data(), Sample().size(), &out, &error)) << error;
    // The low half of the default stamp, 0x0037, is printed as build 55, and the high half,
    // 0x1C02, carries version 0x37002.
    EXPECT_EQ(out, "0x10 (clump)  length 70  version 0x37002  build 55\n"
                   "  0x1 (struct)  length 4  version 0x37002  build 55\n"
                   "  0xE (frame list)  length 16  version 0x37002  build 55\n"
                   "    0x1 (struct)  length 4  version 0x37002  build 55\n"
                   "  0x3 (extension)  length 14  version 0x37002  build 55\n"
                   "    0x11E (plug-in data)  length 2  version 0x37002  build 55\n"
                   "0x2 (string)  length 4  version 0x37002  build 55 \"abc\"\n");
}

TEST(ChunkTree, UnknownTypesAreLeaves)
{
    // The body is a valid empty struct chunk, yet no child line is expected, because an unknown
    // type is not searched. The short stamp 0x0310 has no build part and reads as version 0x31000.
    const auto data = Chunk(0x253F2F3, Chunk(1, {}), 0x0310);
    std::string out, error;
    ASSERT_TRUE(RtChunkTreeDump(data.data(), data.size(), &out, &error));
    EXPECT_EQ(out, "0x253F2F3  length 12  version 0x31000  build 0\n");
}

TEST(ChunkTree, RegisteredContainersAreWalked)
{
    const auto data = Chunk(0x7F0001, Chunk(1, {}));
    RtChunkTreeRegisterContainer(0x7F0001, "test container");
    std::string out, error;
    ASSERT_TRUE(RtChunkTreeDump(data.data(), data.size(), &out, &error));
    EXPECT_EQ(out, "0x7F0001 (test container)  length 12  version 0x37002  build 55\n"
                   "  0x1 (struct)  length 0  version 0x37002  build 55\n");
}

// Inside an extension chunk the types are plug-in ids: a named plug-in's data says whose it is.
TEST(ChunkTree, NamedPlugInDataInExtensions)
{
    auto body = Chunk(0x7F0002, {});
    const auto other = Chunk(0x7F0003, {});
    body.insert(body.end(), other.begin(), other.end());
    const auto data = Chunk(3, body);
    RtChunkTreeRegisterPluginData(0x7F0002, "test plug-in");
    std::string out, error;
    ASSERT_TRUE(RtChunkTreeDump(data.data(), data.size(), &out, &error));
    EXPECT_EQ(out, "0x3 (extension)  length 24  version 0x37002  build 55\n"
                   "  0x7F0002 (plug-in data: test plug-in)  length 0  version 0x37002  build 55\n"
                   "  0x7F0003 (plug-in data)  length 0  version 0x37002  build 55\n");
}

struct BadStream {
    const char *what;
    std::vector<RwUInt8> data;
    const char *message;
};

TEST(ChunkTree, RefusesTruncatedAndInconsistentStreams)
{
    auto truncatedBody = Sample();
    truncatedBody.pop_back();
    auto trailing = Sample();
    trailing.push_back(0);
    auto childTooLong = Chunk(0x10, Chunk(1, {1, 2, 3, 4}));
    // Byte 16 is the low byte of the inner length: 12 bytes of outer header, then 4 of inner type.
    childTooLong[16] = 9;  // the struct claims 9 bytes inside a body that has 4
    const BadStream cases[] = {
        {"empty", {}, "empty stream"},
        {"short header", {1, 0, 0}, "at byte 0: 3 bytes left where a 12-byte chunk header is needed (truncated)"},
        {"truncated body", truncatedBody, "chunk 0x2 claims 4 bytes but only 3 remain (truncated)"},
        {"trailing byte", trailing, "1 bytes left where a 12-byte chunk header is needed"},
        {"child longer than parent", childTooLong, "chunk 0x1 claims 9 bytes but only 4 remain in its parent 0x10"},
        {"stray bytes in container", Chunk(0x10, {1, 2, 3}),
         "3 bytes left where a 12-byte chunk header is needed inside chunk 0x10"},
    };
    for (const BadStream &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out, error;
        EXPECT_FALSE(RtChunkTreeDump(c.data.data(), c.data.size(), &out, &error));
        // Messages are matched as substrings, so a case can leave out the byte position.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(ChunkTree, RefusesNestingTooDeep)
{
    // Wrapping an empty body 200 times keeps all the lengths consistent, so depth is the one thing
    // left to refuse.
    std::vector<RwUInt8> data;
    for (int i = 0; i < 200; ++i) {
        data = Chunk(0x10, data);
    }
    std::string out, error;
    EXPECT_FALSE(RtChunkTreeDump(data.data(), data.size(), &out, &error));
    EXPECT_NE(error.find("nested deeper"), std::string::npos);
}

}  // namespace
