// chunkdump FILE: prints a chunk stream as an indented tree (type, body length, version,
// build), descending into the container chunks it knows. A level stream's framework chunks are
// named with what their payloads hold, and the engine chunks its resources embed are shown
// inside them. A truncated or inconsistent
// stream is refused with a message and exit status 1, and so is anything that is not a
// regular file (a folder, a FIFO, a device) or is larger than a stream can be.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/core/chunk_tree.h"
#include "engine/world/world_attach.h"
#include "host/os/whole_file.h"
#include "level_dump.h"

namespace {

// Chunk lengths are 32-bit: a top-level chunk and its header fit in this.
constexpr size_t kLargestStream = (size_t(1) << 32) + 12;

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: chunkdump FILE\n");
        return 2;
    }
    std::string bytes;
    switch (OsReadRegularFile(argv[1], kLargestStream, bytes)) {
    case OsReadResult::Read:
        break;
    case OsReadResult::NotRegular:
        std::fprintf(stderr, "chunkdump: %s: not a regular file\n", argv[1]);
        return 1;
    case OsReadResult::Truncated:
        std::fprintf(stderr, "chunkdump: %s: larger than a chunk stream can be\n", argv[1]);
        return 1;
    case OsReadResult::Missing:
    case OsReadResult::Failed:
        std::fprintf(stderr, "chunkdump: cannot open %s\n", argv[1]);
        return 1;
    }
    RpWorldRegisterChunkTypes();
    std::string tree;
    std::string error;
    const auto *const data = reinterpret_cast<const RwUInt8 *>(bytes.data());
    const bool ok = IsLevelStream(data, bytes.size()) ? DumpLevelStream(data, bytes.size(), &tree, &error)
                                                      : RtChunkTreeDump(data, bytes.size(), &tree, &error);
    std::fwrite(tree.data(), 1, tree.size(), stdout);
    if (!ok) {
        std::fflush(stdout);
        std::fprintf(stderr, "chunkdump: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
