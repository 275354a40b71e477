// chunkdump FILE: prints a chunk stream as an indented tree (type, body length, version,
// build), descending into the container chunks it knows. A truncated or inconsistent
// stream is refused with a message and exit status 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/chunk_tree.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: chunkdump FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "chunkdump: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<RwUInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string tree;
    std::string error;
    const bool ok = RtChunkTreeDump(bytes.data(), bytes.size(), &tree, &error);
    std::fwrite(tree.data(), 1, tree.size(), stdout);
    if (!ok) {
        std::fflush(stdout);
        std::fprintf(stderr, "chunkdump: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
