// The level-stream part of chunkdump: names the framework's chunks (0x700 to 0x7FF), shows
// what their payloads say (entity class and id, resource name, type and GUID, message names)
// and descends into the engine chunks a resource embeds and into framework containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Whether the stream starts with a framework chunk.
bool IsLevelStream(const uint8_t *data, size_t size);
// As RtChunkTreeDump: false with the reason in error for a truncated or inconsistent stream.
bool DumpLevelStream(const uint8_t *data, size_t size, std::string *out, std::string *error);
