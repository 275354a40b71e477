// Attribute packets: the flat runs of records that configure an entity. A record is a 32-bit
// size (the whole record, header included), a 32-bit command id and a payload; a size of 0
// ends the packet. The first record names the entity's class; a 0x80000000 record opens the
// section of one class, whose ordinary commands follow it; a 0x40000000 record carries the
// entity's GUID. Words are little-endian whatever the host.
//
// Packets come from level streams and from the design workspace, so a byte run becomes an
// AttributePacket only through AttributePacket::Open, which checks every record length and
// every string against the bytes it was given. Everything past that trusts the layout.
#pragma once

#include "engine/core/matrix.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An entity's instance id: its 16-byte GUID as four 32-bit words.
struct RwsGuid {
    uint32_t words[4] = {0, 0, 0, 0};

    bool IsZero() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
    friend bool operator==(const RwsGuid &a, const RwsGuid &b)
    {
        return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2] &&
               a.words[3] == b.words[3];
    }
    friend bool operator!=(const RwsGuid &a, const RwsGuid &b) { return !(a == b); }
};

// Ids in the order of their words as unsigned numbers, the first word most significant.
struct RwsGuidLess {
    bool operator()(const RwsGuid &a, const RwsGuid &b) const
    {
        for (int i = 0; i < 4; ++i)
            if (a.words[i] != b.words[i])
                return a.words[i] < b.words[i];
        return false;
    }
};

constexpr uint32_t kAttributeSectionCommand = 0x80000000u;     // payload: class name
constexpr uint32_t kAttributeInstanceIdCommand = 0x40000000u;  // payload: 16-byte GUID
constexpr uint32_t kAttributeFrameworkCommand = 0x20000000u;   // passed over by iteration
constexpr uint32_t kAttributeRecordHeaderSize = 8;
constexpr uint32_t kAttributeEndRecordSize = 4;  // the end record is its size word alone

// One record of a checked packet. The readers check the payload size before reading, since a
// class's own commands are checked by nobody else.
class CAttributeCommand {
public:
    explicit CAttributeCommand(const uint8_t *record) : m_record(record) {}

    uint32_t GetSize() const;
    uint32_t GetCommandId() const;
    const uint8_t *GetPayload() const { return m_record + kAttributeRecordHeaderSize; }
    uint32_t GetPayloadSize() const { return GetSize() - kAttributeRecordHeaderSize; }
    const uint8_t *GetRecord() const { return m_record; }

    // Each is false, leaving out untouched, when the payload is too short (or a text has no
    // terminating zero inside the record). Word and float readers take a word index.
    bool ReadUInt32(uint32_t &out, uint32_t wordIndex = 0) const;
    bool ReadInt32(int32_t &out, uint32_t wordIndex = 0) const;
    bool ReadFloat(float &out, uint32_t wordIndex = 0) const;
    bool ReadString(const char *&out) const;
    bool ReadGuid(RwsGuid &out) const;
    // Right, up, at and position rows of three floats, each followed by one unused word; the
    // matrix is marked changed (flags 0) whatever the stored words say.
    bool ReadMatrix(RwMatrix &out) const;
    // The shapes most commands take: a word that is a switch (nonzero is on), a float that is
    // a number (infinities and NaN leave out untouched) and a text copied whole.
    bool ReadFlag(bool &out, uint32_t wordIndex = 0) const;
    bool ReadFiniteFloat(float &out, uint32_t wordIndex = 0) const;
    bool ReadText(std::string &out) const;

private:
    const uint8_t *m_record;
};

class StoredAttributePacket;

// A checked packet viewed in place; it does not own its bytes.
class AttributePacket {
public:
    AttributePacket() = default;

    // Checks untrusted bytes. On success `out` views them (the bytes must outlive it). On
    // failure `out` is left empty and the reason goes to the debug stream, prefixed with the
    // origin when one is given.
    static bool Open(const void *data, size_t size, AttributePacket &out, const char *origin = nullptr);
    // The reason the bytes are not a packet, or null when they are; `packetSize` receives the
    // bytes up to and including the end word. Bytes after the end word are not looked at.
    static const char *Check(const void *data, size_t size, uint32_t *packetSize = nullptr);

    bool IsValid() const { return m_data != nullptr; }
    const uint8_t *GetData() const { return m_data; }
    // Bytes up to and including the end word.
    uint32_t GetSize() const { return m_size; }

    // The payload of the first record; "" for an empty view.
    const char *GetClassName() const;
    // The payload of the first instance-id record; a checked packet always has one.
    RwsGuid GetInstanceId() const;
    // "CAttributeHandler" command 1: how many instances to create (at least 1).
    uint32_t GetInstanceCount() const;

    // A copy in the engine allocator, end word included.
    StoredAttributePacket Copy() const;
    // A new packet in the engine allocator holding this packet's records in order, each
    // ordinary command replaced by the update's first command of the same id in a section of
    // the same name; commands found only in the update are not added. An empty result when
    // either packet is empty, when the merge would grow beyond both packets together (every
    // stored command of one id may take the same update record), or when memory runs out.
    StoredAttributePacket Merge(const AttributePacket &update) const;

private:
    friend class StoredAttributePacket;
    AttributePacket(const uint8_t *data, uint32_t size) : m_data(data), m_size(size) {}

    const uint8_t *m_data = nullptr;
    uint32_t m_size = 0;
};

// A packet kept by its holder, in memory from the engine allocator (global duration hint).
class StoredAttributePacket {
public:
    StoredAttributePacket() = default;
    ~StoredAttributePacket();
    StoredAttributePacket(StoredAttributePacket &&other) noexcept;
    StoredAttributePacket &operator=(StoredAttributePacket &&other) noexcept;
    StoredAttributePacket(const StoredAttributePacket &) = delete;
    StoredAttributePacket &operator=(const StoredAttributePacket &) = delete;

    bool IsValid() const { return m_data != nullptr; }
    AttributePacket Get() const { return AttributePacket(m_data, m_size); }

    // Becomes AttributePacket::Merge of this packet and the update, freeing the old bytes; a
    // merge that is refused leaves the packet as it was.
    void Merge(const AttributePacket &update);

    void Reset();

private:
    friend class AttributePacket;
    StoredAttributePacket(uint8_t *data, uint32_t size) : m_data(data), m_size(size) {}

    uint8_t *m_data = nullptr;
    uint32_t m_size = 0;
};

// Walks the ordinary commands of every section of one class name, in packet order.
class AttributeIterator {
public:
    AttributeIterator(const AttributePacket &packet, const char *className);

    bool IsFinished() const;
    CAttributeCommand GetCommand() const { return CAttributeCommand(m_current); }
    uint32_t GetCommandId() const { return GetCommand().GetCommandId(); }
    void Next();
    AttributeIterator &operator++()
    {
        Next();
        return *this;
    }

private:
    void Position(bool inSection);

    const uint8_t *m_current;
    const char *m_className;
};

// Builds packet bytes (for tools, tests and entities that make packets of their own). Texts
// are stored with their zero and padded with zeros to whole words.
class AttributePacketWriter {
public:
    explicit AttributePacketWriter(const char *className, uint32_t classCommand = 0);

    AttributePacketWriter &InstanceId(const RwsGuid &id);
    AttributePacketWriter &Section(const char *className);
    AttributePacketWriter &Command(uint32_t id, const void *payload, size_t size);
    AttributePacketWriter &CommandUInt32(uint32_t id, uint32_t value);
    AttributePacketWriter &CommandFloats(uint32_t id, const float *values, size_t count);
    AttributePacketWriter &CommandString(uint32_t id, const char *text);
    AttributePacketWriter &CommandGuid(uint32_t id, const RwsGuid &guid);
    AttributePacketWriter &CommandMatrix(uint32_t id, const RwMatrix &matrix);

    // The bytes so far followed by the end word.
    std::vector<uint8_t> Finish() const;

private:
    void Record(uint32_t id, const void *payload, size_t size, size_t paddedSize);

    std::vector<uint8_t> m_bytes;
};

// Little-endian word access shared by the packet code.
inline uint32_t ReadLittleEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
