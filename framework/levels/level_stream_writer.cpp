/*
 * Builds a level stream in one growing byte vector. The chunk methods encode a payload and pass it
 * to Chunk, which puts the header in front, and they return the writer so that calls can be
 * chained. Containers are written with a length of zero, which EndContainer fills in once the
 * contents are known, so each BeginContainer needs its EndContainer before the bytes are used.
 * EncodeWorldGeometry is separate and yields only resource data, which a caller can pass to
 * EmbeddedResource.
 */
#include "framework/levels/level_stream_writer.h"

#include "engine/core/chunk.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/stream_handler.h"

#include <cassert>
#include <cstring>

namespace {

constexpr uint32_t kLibraryBuild = 55;

// Overwrites four bytes that must already exist, lowest byte first whatever the machine's byte
// order. EndContainer relies on this to fill in a length.
void PutUInt32(std::vector<uint8_t> &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Stores the float's bit pattern; memcpy reads it without breaking the aliasing rules.
void AppendFloat(std::vector<uint8_t> &bytes, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    AppendUInt32(bytes, bits);
}

void AppendText(std::vector<uint8_t> &bytes, const std::string &text)
{
    // The count includes the terminator; an empty text is stored as a lone terminator.
    AppendUInt32(bytes, uint32_t(text.size() + 1));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

}  // namespace

// Grows the vector first, because PutUInt32 only writes in place.
void AppendUInt32(std::vector<uint8_t> &bytes, uint32_t value)
{
    bytes.resize(bytes.size() + 4);
    PutUInt32(bytes, bytes.size() - 4, value);
}

void AppendGuid(std::vector<uint8_t> &bytes, const RwsGuid &guid)
{
    for (uint32_t word : guid.words)
        AppendUInt32(bytes, word);
}

void AppendGroupedString(std::vector<uint8_t> &bytes, const std::string &text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    // "abc" gets one zero and takes 4 bytes; "abcd" gets four and takes 8; an empty text is four
    // zeros. ReadString in LoadProgressStream depends on the zero to find the end.
    const size_t padding = 4 - text.size() % 4;  // at least the terminator
    bytes.insert(bytes.end(), padding, 0);
}

// The texts here carry a byte count and are not padded, unlike those of AppendGroupedString, so
// the fields after them may start at any offset.
std::vector<uint8_t> EncodeResourceHeader(const LevelResourceHeader &header)
{
    std::vector<uint8_t> bytes;
    AppendText(bytes, header.name);
    AppendGuid(bytes, header.guid);
    AppendText(bytes, header.type);
    AppendText(bytes, header.path);
    AppendText(bytes, header.arguments);
    AppendUInt32(bytes, header.lock ? 1 : 0);
    return bytes;
}

LevelStreamWriter &LevelStreamWriter::Chunk(uint32_t type, const std::vector<uint8_t> &payload)
{
    AppendUInt32(m_bytes, type);
    // The length covers the payload alone, without the 12 header bytes.
    AppendUInt32(m_bytes, uint32_t(payload.size()));
    AppendUInt32(m_bytes, RwChunkLibraryStamp(rwCHUNKVERSIONMAX, kLibraryBuild));
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

LevelStreamWriter &LevelStreamWriter::CreateEntity(const std::vector<uint8_t> &packet, bool persistent)
{
    std::vector<uint8_t> payload;
    // The flag is a whole word in front of the packet; update and delete chunks carry the packet
    // without it.
    AppendUInt32(payload, persistent ? 1 : 0);
    payload.insert(payload.end(), packet.begin(), packet.end());
    return Chunk(kChunkCreateEntity, payload);
}

LevelStreamWriter &LevelStreamWriter::UpdateEntity(const std::vector<uint8_t> &packet)
{
    return Chunk(kChunkUpdateEntity, packet);
}

LevelStreamWriter &LevelStreamWriter::DeleteEntity(const std::vector<uint8_t> &packet)
{
    return Chunk(kChunkDeleteEntity, packet);
}

LevelStreamWriter &LevelStreamWriter::DeleteLevelEntities() { return Chunk(kChunkDeleteLevelEntities, {}); }

LevelStreamWriter &LevelStreamWriter::Message(const std::string &name)
{
    std::vector<uint8_t> payload;
    AppendGroupedString(payload, name);
    return Chunk(kChunkSendMessage, payload);
}

LevelStreamWriter &LevelStreamWriter::ClassList(const std::vector<std::pair<std::string, uint32_t>> &classes)
{
    std::vector<uint8_t> payload;
    AppendUInt32(payload, uint32_t(classes.size()));
    for (const auto &[name, number] : classes) {
        AppendGroupedString(payload, name);
        AppendUInt32(payload, number);
    }
    return Chunk(kChunkClassList, payload);
}

// Header and data each have their length in front, so a reader can find the data without decoding
// the header. FileResource writes the header alone, with no length before it.
LevelStreamWriter &LevelStreamWriter::EmbeddedResource(const LevelResourceHeader &header,
                                                       const std::vector<uint8_t> &data)
{
    const std::vector<uint8_t> encoded = EncodeResourceHeader(header);
    std::vector<uint8_t> payload;
    AppendUInt32(payload, uint32_t(encoded.size()));
    payload.insert(payload.end(), encoded.begin(), encoded.end());
    AppendUInt32(payload, uint32_t(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
    return Chunk(kChunkLoadResourceEmbedded, payload);
}

LevelStreamWriter &LevelStreamWriter::FileResource(const LevelResourceHeader &header)
{
    return Chunk(kChunkLoadResourceFile, EncodeResourceHeader(header));
}

LevelStreamWriter &LevelStreamWriter::UnloadResource(const RwsGuid &guid)
{
    std::vector<uint8_t> payload;
    AppendGuid(payload, guid);
    return Chunk(kChunkUnloadResource, payload);
}

LevelStreamWriter &LevelStreamWriter::EntityNameList(const std::string &name, const RwsGuid &guid,
                                                     const std::vector<std::pair<RwsGuid, std::string>> &names)
{
    std::string text;
    // Name and GUID are joined without a space, since ParseList would take the space as part of
    // the name. A name must not contain a line break, which would end its line early.
    for (const auto &[id, entityName] : names)
        text += FormatGuidText(id) + entityName + "\r\n";
    LevelResourceHeader header;
    header.name = name;
    header.guid = guid;
    header.type = "wbID_ENTITYNAMELIST";
    return EmbeddedResource(header, std::vector<uint8_t>(text.begin(), text.end()));
}

LevelStreamWriter &LevelStreamWriter::BeginContainer(uint32_t type)
{
    // The offset is taken before Chunk appends, so it marks the start of the header. Nested
    // containers stack up, and EndContainer closes the innermost.
    m_open.push_back(m_bytes.size());
    return Chunk(type, {});
}

LevelStreamWriter &LevelStreamWriter::EndContainer()
{
    assert(!m_open.empty());
    const size_t header = m_open.back();
    m_open.pop_back();
    // The length field is 4 bytes into the header. A container at offset 0 around one chunk with 8
    // payload bytes ends at 32, so its length is 32 - 0 - 12 = 20, the inner header included.
    PutUInt32(m_bytes, header + 4, uint32_t(m_bytes.size() - header - rwCHUNKHEADERSIZE));
    return *this;
}

// The order of the sections is fixed: seven zero words, the four atomic groups, vertices,
// polygons, nodes and boxes. All but the zero words and the boxes start with a count.
std::vector<uint8_t> EncodeWorldGeometry(const WorldGeometryStream &stream)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 7; ++i)
        AppendUInt32(bytes, 0);
    for (const auto &group : stream.atomics) {
        AppendUInt32(bytes, uint32_t(group.size()));
        for (const std::vector<uint8_t> &atomic : group)
            bytes.insert(bytes.end(), atomic.begin(), atomic.end());
    }
    // Floats that do not make a full vertex are dropped from both count and data: 7 floats give a
    // count of 2 and 6 floats written.
    AppendUInt32(bytes, uint32_t(stream.vertices.size() / 3));
    for (size_t i = 0; i + 2 < stream.vertices.size(); i += 3)
        for (size_t k = 0; k < 3; ++k)
            AppendFloat(bytes, stream.vertices[i + k]);
    AppendUInt32(bytes, uint32_t(stream.polygons.size()));
    for (uint32_t count : stream.polygons)
        AppendUInt32(bytes, count);
    AppendUInt32(bytes, uint32_t(stream.nodes.size()));
    for (const OccluderNodeRecord &node : stream.nodes) {
        const size_t start = bytes.size();
        // The record is zeroed at full size and then filled from both ends. The first part takes
        // bytes 0 to 27 and the second, 40 bytes long, 88 to 127; those between stay zero. A field
        // added to the second part would run past the record.
        bytes.resize(start + 128, 0);
        std::vector<uint8_t> fields;
        AppendUInt32(fields, 0);
        for (float v : node.normal)
            AppendFloat(fields, v);
        AppendFloat(fields, node.distance);
        AppendUInt32(fields, node.positiveCount);
        AppendUInt32(fields, node.negativeCount);
        std::copy(fields.begin(), fields.end(), bytes.begin() + ptrdiff_t(start));
        std::vector<uint8_t> spheres;
        for (float v : node.subtreeSphere)
            AppendFloat(spheres, v);
        for (float v : node.polygonSphere)
            AppendFloat(spheres, v);
        AppendUInt32(spheres, node.positiveChild ? 1 : 0);
        AppendUInt32(spheres, node.negativeChild ? 1 : 0);
        std::copy(spheres.begin(), spheres.end(), bytes.begin() + ptrdiff_t(start + 88));
    }
    // No count is written, so there has to be one box for each atomic, in the same order. A short
    // box is filled up with zeros and a long one cut at 15 floats.
    for (const std::vector<float> &box : stream.boxes)
        for (size_t i = 0; i < 15; ++i)
            AppendFloat(bytes, i < box.size() ? box[i] : 0.0f);
    return bytes;
}
