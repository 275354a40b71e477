// Writes level streams: the framework's chunks (entity creation with attribute packets,
// resources with their headers, entity-name lists, messages) in the byte layout the chunk
// dispatcher reads. The content tool makes demo levels with it, and tests their fixtures.
#pragma once

#include "framework/entities/attribute_packet.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct LevelResourceHeader {
    std::string name;
    RwsGuid guid;
    std::string type;       // "rwID_CLUMP", "wbID_Texture" ...
    std::string path;       // the file of a resource loaded from a file
    std::string arguments;  // handed to the handler of a resource loaded from a file
    bool lock = false;      // kept when the level is left
};

class LevelStreamWriter {
public:
    // A chunk of the type around the payload (12-byte header: type, length, library stamp).
    LevelStreamWriter &Chunk(uint32_t type, const std::vector<uint8_t> &payload);
    LevelStreamWriter &CreateEntity(const std::vector<uint8_t> &packet, bool persistent = false);
    LevelStreamWriter &UpdateEntity(const std::vector<uint8_t> &packet);
    LevelStreamWriter &DeleteEntity(const std::vector<uint8_t> &packet);
    LevelStreamWriter &DeleteLevelEntities();
    LevelStreamWriter &Message(const std::string &name);
    LevelStreamWriter &ClassList(const std::vector<std::pair<std::string, uint32_t>> &classes);
    LevelStreamWriter &EmbeddedResource(const LevelResourceHeader &header, const std::vector<uint8_t> &data);
    LevelStreamWriter &FileResource(const LevelResourceHeader &header);
    LevelStreamWriter &UnloadResource(const RwsGuid &guid);
    // An entity-name list resource ("wbID_ENTITYNAMELIST") of "GUID name" lines.
    LevelStreamWriter &EntityNameList(const std::string &name, const RwsGuid &guid,
                                      const std::vector<std::pair<RwsGuid, std::string>> &names);
    // Everything written between the two goes inside one chunk of the type.
    LevelStreamWriter &BeginContainer(uint32_t type);
    LevelStreamWriter &EndContainer();

    const std::vector<uint8_t> &Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_open;  // header offsets of the open containers
};

// The payload pieces, for tests that build chunks of their own.
void AppendUInt32(std::vector<uint8_t> &bytes, uint32_t value);
void AppendGuid(std::vector<uint8_t> &bytes, const RwsGuid &guid);
// A zero-terminated text padded with zeros to whole 4-byte groups.
void AppendGroupedString(std::vector<uint8_t> &bytes, const std::string &text);
// The resource header of chunks 1813 and 1814.
std::vector<uint8_t> EncodeResourceHeader(const LevelResourceHeader &header);

// The stream of a world-geometry resource.
struct OccluderNodeRecord {
    float normal[3] = {0, 0, 0};
    float distance = 0;
    uint32_t positiveCount = 0, negativeCount = 0;
    float subtreeSphere[4] = {0, 0, 0, 0};
    float polygonSphere[4] = {0, 0, 0, 0};
    bool positiveChild = false, negativeChild = false;
};
struct WorldGeometryStream {
    // Per group, the lone atomic chunks (header and body) as the engine writes them.
    std::vector<std::vector<uint8_t>> atomics[4];
    std::vector<float> vertices;            // three floats a vertex
    std::vector<uint32_t> polygons;         // vertex count of each polygon
    std::vector<OccluderNodeRecord> nodes;  // pre-order
    std::vector<std::vector<float>> boxes;  // fifteen floats per atomic, in group order
};
std::vector<uint8_t> EncodeWorldGeometry(const WorldGeometryStream &stream);
