// Precompiled chunks: the loader (with its checks) and the dumper. Numbers are 4-byte
// floats; every 4-byte field is little-endian in written files, and a chunk whose
// byte-order byte is not 1 has each of them reversed on load.
#pragma once

#include "script/lexer.h"

constexpr int kChunkVersion = 0x50;
constexpr scr_Number kChunkTestNumber = 31415926.0f;
extern const unsigned char kChunkSignature[4];  // 0x1B 0x4C 0x75 0x61

// Loads the chunk behind z (its first byte is 0x1B); raises run-time errors with the
// loader's messages.
Proto *scrChunk_load(scr_State *L, ChunkInput *z);
// Writes the prototype as a precompiled chunk through w.
void scrChunk_dump(scr_State *L, const Proto *main, scr_Chunkwriter w, void *data);
