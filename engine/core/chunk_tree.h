// The chunk-tree walker behind build/bin/chunkdump: prints a chunk stream as an indented
// tree and refuses a truncated or inconsistent one. It knows which chunk types hold a
// sequence of chunks; modules that add container types register them.
#pragma once

#include <string>

#include "engine/core/types.h"

// Marks a chunk type as a container: its body is walked as a sequence of chunks.
void RtChunkTreeRegisterContainer(RwUInt32 type, const char *name);
bool RtChunkTreeIsContainer(RwUInt32 type);
// A short name for a known chunk type, or null.
const char *RtChunkTreeTypeName(RwUInt32 type);
// Names the sub-chunk a plug-in keeps in extension chunks (its id is the sub-chunk's type).
void RtChunkTreeRegisterPluginData(RwUInt32 pluginID, const char *name);
const char *RtChunkTreePluginDataName(RwUInt32 pluginID);

// Walks the chunks held in data; appends one line per chunk to out (two spaces of indent
// per level). False, with a message in error, when the stream is empty, truncated, or a
// container's chunks do not add up to its body.
bool RtChunkTreeDump(const RwUInt8 *data, size_t size, std::string *out, std::string *error);
