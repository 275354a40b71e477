/*
 * Reads, checks, merges and builds the flat record runs that configure entities. Raw bytes go
 * through Open, which runs Check once over the whole run; the iterators, getters and merge then
 * step from record to record by the stored sizes without testing bounds again. Merge indexes the
 * update's commands, then makes the same pass over the stored packet twice, first to add up the
 * size and then to copy. Copies and merge results own engine memory, while views, iterators and
 * strings read from commands point into bytes that someone else must keep alive. The writer
 * produces the same layout from values.
 */
#include "framework/entities/attribute_packet.h"

#include "engine/core/memory.h"
#include "framework/runtime/debug_stream.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace {

// The framework's own sections, whose command payloads are checked with the packet: a
// shorter payload than its value needs is a broken packet, not a command to ignore.
struct FrameworkCommandSize {
    const char *section;
    uint32_t command;
    // A minimum: a longer payload passes the check, and readers take only the leading bytes they
    // need.
    uint32_t payloadBytes;
};

constexpr FrameworkCommandSize kFrameworkCommandSizes[] = {
    {"CAttributeHandler", 0, 4},  // flag bit 0
    {"CAttributeHandler", 1, 4},  // instance count
    {"CSystemCommands", 0, 16},   // resource GUID
    {"CSystemCommands", 1, 64},   // transform
    {"CSystemCommands", 4, 4},    // hidden
};

// Gives 0 for a section and command not in the table, so Check accepts a payload of any length
// there, even an empty one. Such commands rely on the size tests in the CAttributeCommand readers.
uint32_t RequiredPayload(const char *section, uint32_t command)
{
    for (const FrameworkCommandSize &entry : kFrameworkCommandSizes)
        if (entry.command == command && std::strcmp(entry.section, section) == 0)
            return entry.payloadBytes;
    return 0;
}

// The search stops at the payload's end, so a string that would run on into the next record is
// refused. An empty payload has no terminator.
bool HasTerminator(const uint8_t *payload, uint32_t size) { return size && std::memchr(payload, 0, size) != nullptr; }

void WriteLittleEndian32(uint8_t *p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// Copies the bits rather than casting the pointer, which would break the aliasing rules. The value
// is kept exactly, NaN patterns being left for ReadFiniteFloat to reject.
float FloatFromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t BitsFromFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// An end record has size 0, so stepping from it would return the same address for ever. Loops must
// test IsEndRecord before they step.
const uint8_t *NextRecord(const uint8_t *record) { return record + ReadLittleEndian32(record); }
bool IsEndRecord(const uint8_t *record) { return ReadLittleEndian32(record) == 0; }

// The update's first command of each (section name, id): what replaces a stored command of
// that section and id. Built once per merge, so a merge costs no walk of the update per
// stored command.
class UpdateIndex {
public:
    // Records ahead of the first section, such as the class name, are left out because they belong
    // to no section. Instance ids and framework commands are left out too, so a merge cannot
    // change an entity's identity.
    explicit UpdateIndex(const AttributePacket &update)
    {
        const char *section = nullptr;
        for (const uint8_t *record = update.GetData(); !IsEndRecord(record); record = NextRecord(record)) {
            const CAttributeCommand command(record);
            const uint32_t id = command.GetCommandId();
            // Later commands belong to this name until another section record comes. Two sections
            // of the same name share their keys.
            if (id == kAttributeSectionCommand)
                section = reinterpret_cast<const char *>(command.GetPayload());
            else if (section && id != kAttributeInstanceIdCommand && id != kAttributeFrameworkCommand)
                m_first.try_emplace(Key(section, id), record);
        }
    }
    const uint8_t *Find(const char *section, uint32_t id) const
    {
        const auto it = m_first.find(Key(section, id));
        return it == m_first.end() ? nullptr : it->second;
    }

private:
    using Key = std::pair<std::string_view, uint32_t>;
    // The keys view section names inside the update's bytes, and the values point at its records,
    // so the index must not outlive the update.
    std::map<Key, const uint8_t *> m_first;
};

// Calls choose(record) for every record of the merge result, in order.
template <class Choose>
void ForEachMergedRecord(const AttributePacket &stored, const UpdateIndex &update, Choose choose)
{
    // Merge runs this once to measure and once to copy. Both runs must choose the same records, or
    // the copy would not fit the block allocated from the first total.
    const char *section = nullptr;
    for (const uint8_t *record = stored.GetData(); !IsEndRecord(record); record = NextRecord(record)) {
        const CAttributeCommand command(record);
        const uint32_t id = command.GetCommandId();
        if (id == kAttributeSectionCommand) {
            section = reinterpret_cast<const char *>(command.GetPayload());
            choose(record);
        } else if (id == kAttributeInstanceIdCommand || id == kAttributeFrameworkCommand || !section ||
                   record == stored.GetData()) {
            choose(record);
        } else {
            const uint8_t *const replacement = update.Find(section, id);
            // The whole record is swapped, header included, so the replacement may be longer or
            // shorter than the stored one. With no match the stored record stays.
            choose(replacement ? replacement : record);
        }
    }
}

}  // namespace

uint32_t CAttributeCommand::GetSize() const { return ReadLittleEndian32(m_record); }
uint32_t CAttributeCommand::GetCommandId() const { return ReadLittleEndian32(m_record + 4); }

// Whole words only: a 10-byte payload gives 10 / 4 = 2, so indexes 0 and 1 are read and 2 is
// refused. Comparing the index with a word count also avoids multiplying an unchecked index.
bool CAttributeCommand::ReadUInt32(uint32_t &out, uint32_t wordIndex) const
{
    if (wordIndex >= GetPayloadSize() / 4)
        return false;
    out = ReadLittleEndian32(GetPayload() + size_t(wordIndex) * 4);
    return true;
}

bool CAttributeCommand::ReadInt32(int32_t &out, uint32_t wordIndex) const
{
    uint32_t bits;
    if (!ReadUInt32(bits, wordIndex))
        return false;
    out = int32_t(bits);
    return true;
}

bool CAttributeCommand::ReadFloat(float &out, uint32_t wordIndex) const
{
    uint32_t bits;
    if (!ReadUInt32(bits, wordIndex))
        return false;
    out = FloatFromBits(bits);
    return true;
}

bool CAttributeCommand::ReadFlag(bool &out, uint32_t wordIndex) const
{
    uint32_t word;
    if (!ReadUInt32(word, wordIndex))
        return false;
    out = word != 0;
    return true;
}

// Reads into a local first, so that an infinity or NaN never reaches the caller's variable.
bool CAttributeCommand::ReadFiniteFloat(float &out, uint32_t wordIndex) const
{
    float value;
    if (!ReadFloat(value, wordIndex) || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool CAttributeCommand::ReadText(std::string &out) const
{
    const char *text = nullptr;
    if (!ReadString(text) || !text)
        return false;
    out = text;
    return true;
}

// The result points into the packet and lasts only as long as its bytes. ReadText makes a copy for
// callers that keep the text.
bool CAttributeCommand::ReadString(const char *&out) const
{
    if (!HasTerminator(GetPayload(), GetPayloadSize()))
        return false;
    out = reinterpret_cast<const char *>(GetPayload());
    return true;
}

bool CAttributeCommand::ReadGuid(RwsGuid &out) const
{
    if (GetPayloadSize() < 16)
        return false;
    for (int i = 0; i < 4; ++i)
        out.words[i] = ReadLittleEndian32(GetPayload() + i * 4);
    return true;
}

bool CAttributeCommand::ReadMatrix(RwMatrix &out) const
{
    if (GetPayloadSize() < 64)
        return false;
    // Rows are 16 bytes apart although only 12 are used, so the position row starts at byte 48 and
    // its last float ends at byte 60 of 64.
    RwV3d *const rows[4] = {&out.right, &out.up, &out.at, &out.pos};
    for (int row = 0; row < 4; ++row) {
        const uint8_t *const p = GetPayload() + row * 16;
        *rows[row] = RwV3d{FloatFromBits(ReadLittleEndian32(p)), FloatFromBits(ReadLittleEndian32(p + 4)),
                           FloatFromBits(ReadLittleEndian32(p + 8))};
    }
    // Whatever the stored words claim, the engine must not take this matrix for an identity
    // or an orthonormal one before it has looked at it.
    out.flags = 0;
    out.pad1 = out.pad2 = out.pad3 = 0;
    return true;
}

// Walks the records once, testing each size before touching what it covers. Besides sound record
// lengths, it demands a class name first, at least one instance id, terminated section names and
// full-length framework commands; the unchecked walks elsewhere in the code depend on these.
const char *AttributePacket::Check(const void *data, size_t size, uint32_t *packetSize)
{
    if (size < kAttributeEndRecordSize)
        return "the packet has no end record";
    if (!data)
        return "no bytes";
    const uint8_t *const bytes = static_cast<const uint8_t *>(data);
    // Record sizes are 32-bit: nothing past 4 GiB can belong to the packet.
    const size_t limit = std::min<size_t>(size, UINT32_MAX);
    size_t offset = 0;
    bool first = true;
    bool haveInstanceId = false;
    const char *section = nullptr;
    for (;;) {
        // The offset never exceeds the limit, since each record was found to fit before being
        // added, so this subtraction cannot wrap. At least 4 bytes must remain for the size word
        // to be read.
        if (limit - offset < kAttributeEndRecordSize)
            return "the packet has no end record";
        const uint32_t recordSize = ReadLittleEndian32(bytes + offset);
        if (recordSize == 0)
            break;
        // Sizes 1 to 7 are refused here. Without this the payload size below would wrap round to a
        // huge number.
        if (recordSize < kAttributeRecordHeaderSize)
            return "a record is shorter than its header";
        if (recordSize > limit - offset)
            return "a record runs past the end of the packet";
        const uint32_t id = ReadLittleEndian32(bytes + offset + 4);
        const uint8_t *const payload = bytes + offset + kAttributeRecordHeaderSize;
        const uint32_t payloadSize = recordSize - kAttributeRecordHeaderSize;
        // The first record is the class name by position, whatever its command id, so it has to
        // hold a string.
        if (first && !HasTerminator(payload, payloadSize))
            return "the class name has no terminating zero";
        if (id == kAttributeSectionCommand) {
            if (!HasTerminator(payload, payloadSize))
                return "a section name has no terminating zero";
            section = reinterpret_cast<const char *>(payload);
        } else if (id == kAttributeInstanceIdCommand) {
            if (payloadSize < 16)
                return "an instance id record is shorter than 16 bytes";
            haveInstanceId = true;
        } else if (id != kAttributeFrameworkCommand && section && !first) {
            // Applies only inside a section, because the same id means different things in
            // different sections. Command 1 needs 4 bytes in "CAttributeHandler" but 64 in
            // "CSystemCommands".
            if (payloadSize < RequiredPayload(section, id))
                return "a framework command is shorter than its value";
        }
        first = false;
        offset += recordSize;
    }
    if (first)
        return "the packet has no class name record";
    if (!haveInstanceId)
        return "the packet has no instance id record";
    // The end word is counted: records of 16 and 24 bytes give 16 + 24 + 4 = 44. The sum fits 32
    // bits because the limit does.
    if (packetSize)
        *packetSize = uint32_t(offset + kAttributeEndRecordSize);
    return nullptr;
}

bool AttributePacket::Open(const void *data, size_t size, AttributePacket &out, const char *origin)
{
    // Cleared before the check, so a caller that ignores the result holds an empty view and not an
    // earlier packet.
    out = AttributePacket();
    uint32_t packetSize = 0;
    if (const char *const reason = Check(data, size, &packetSize)) {
        GetDebugStream() << (origin ? origin : "attribute packet") << " refused: " << reason << " (" << size
                         << " bytes)" << std::endl;
        return false;
    }
    // The view covers the checked size, not the size passed in, so bytes after the end word are
    // left out of later copies.
    out = AttributePacket(static_cast<const uint8_t *>(data), packetSize);
    return true;
}

const char *AttributePacket::GetClassName() const
{
    if (!m_data)
        return "";
    return reinterpret_cast<const char *>(m_data + kAttributeRecordHeaderSize);
}

// An empty view gives the zero id. If there are several instance id records, the first one counts.
RwsGuid AttributePacket::GetInstanceId() const
{
    RwsGuid id;
    if (!m_data)
        return id;
    for (const uint8_t *record = m_data; !IsEndRecord(record); record = NextRecord(record)) {
        const CAttributeCommand command(record);
        if (command.GetCommandId() == kAttributeInstanceIdCommand) {
            command.ReadGuid(id);
            break;
        }
    }
    return id;
}

// The count starts at 1, which stands when the command is absent, and a stored 0 is also raised to
// 1. Only the first count command is used, even if more follow.
uint32_t AttributePacket::GetInstanceCount() const
{
    uint32_t count = 1;
    for (AttributeIterator it(*this, "CAttributeHandler"); !it.IsFinished(); it.Next()) {
        if (it.GetCommandId() == 1) {
            it.GetCommand().ReadUInt32(count);
            break;
        }
    }
    return count < 2 ? 1 : count;
}

// An empty view and a failed allocation both give an empty result, so callers must test IsValid.
StoredAttributePacket AttributePacket::Copy() const
{
    if (!m_data)
        return StoredAttributePacket();
    auto *const bytes = static_cast<uint8_t *>(RwMalloc(m_size, rwMEMHINTDUR_GLOBAL));
    if (!bytes)
        return StoredAttributePacket();
    std::memcpy(bytes, m_data, m_size);
    return StoredAttributePacket(bytes, m_size);
}

StoredAttributePacket::~StoredAttributePacket() { Reset(); }

// The source is emptied so that its destructor does not free the block now held here.
StoredAttributePacket::StoredAttributePacket(StoredAttributePacket &&other) noexcept
    : m_data(other.m_data), m_size(other.m_size)
{
    other.m_data = nullptr;
    other.m_size = 0;
}

StoredAttributePacket &StoredAttributePacket::operator=(StoredAttributePacket &&other) noexcept
{
    if (this != &other) {
        // Frees the block held so far before taking the other one. The self-assignment test above
        // matters, since without it this would free the very block being moved.
        Reset();
        m_data = other.m_data;
        m_size = other.m_size;
        other.m_data = nullptr;
        other.m_size = 0;
    }
    return *this;
}

void StoredAttributePacket::Reset()
{
    if (m_data)
        RwFree(m_data);
    m_data = nullptr;
    m_size = 0;
}

StoredAttributePacket AttributePacket::Merge(const AttributePacket &update) const
{
    if (!IsValid() || !update.IsValid())
        return StoredAttributePacket();
    const UpdateIndex index(update);
    uint64_t total = kAttributeEndRecordSize;
    // The total begins with the 4-byte end word, and each chosen record adds its own size. It is
    // kept in 64 bits because repeated replacements could carry it past 32.
    ForEachMergedRecord(*this, index, [&](const uint8_t *record) { total += ReadLittleEndian32(record); });
    // Every stored command of one id may take the same update record, so a small update
    // could multiply a packet; a merge larger than both packets together is refused.
    if (total > uint64_t(GetSize()) + update.GetSize()) {
        GetDebugStream() << "attribute packet update refused: the merge would grow to " << total << " bytes"
                         << std::endl;
        return StoredAttributePacket();
    }
    auto *const bytes = static_cast<uint8_t *>(RwMalloc(size_t(total), rwMEMHINTDUR_GLOBAL));
    if (!bytes)
        return StoredAttributePacket();
    uint8_t *out = bytes;
    ForEachMergedRecord(*this, index, [&](const uint8_t *record) {
        const uint32_t recordSize = ReadLittleEndian32(record);
        std::memcpy(out, record, recordSize);
        out += recordSize;
    });
    // The chosen records do not include the end record, so it is written here into the last 4
    // bytes.
    WriteLittleEndian32(out, 0);
    assert(AttributePacket::Check(bytes, size_t(total)) == nullptr);
    return StoredAttributePacket(bytes, uint32_t(total));
}

void StoredAttributePacket::Merge(const AttributePacket &update)
{
    // The result is built in a new block before the old one is freed, so the update may even view
    // this packet's own bytes. After a successful merge, views taken earlier through Get are no
    // longer valid.
    StoredAttributePacket merged = Get().Merge(update);
    if (merged.IsValid())
        *this = std::move(merged);
}

// Keeps the class name pointer without copying the text, so the name must outlive the iterator, as
// must the packet's bytes.
AttributeIterator::AttributeIterator(const AttributePacket &packet, const char *className)
    : m_current(packet.GetData()), m_className(className ? className : "")
{
    // Stands in for the data of an empty packet, so the iterator is finished at once and the other
    // methods need no null test. It is static because m_current keeps pointing at it.
    static const uint8_t kEnd[4] = {0, 0, 0, 0};
    if (!m_current)
        m_current = kEnd;
    // The walk starts outside any section, which makes it pass over the class name record.
    Position(false);
}

bool AttributeIterator::IsFinished() const { return IsEndRecord(m_current); }

void AttributeIterator::Next()
{
    if (IsFinished())
        return;
    m_current = NextRecord(m_current);
    // The command just left was in a matching section, so the walk goes on as still inside it.
    Position(true);
}

// Moves forward to the next ordinary command of the wanted class, or to the end record, starting
// with the current record itself. The argument says whether that record already lies in a matching
// section.
void AttributeIterator::Position(bool inSection)
{
    for (; !IsEndRecord(m_current); m_current = NextRecord(m_current)) {
        const CAttributeCommand command(m_current);
        const uint32_t id = command.GetCommandId();
        if (id == kAttributeFrameworkCommand || id == kAttributeInstanceIdCommand)
            continue;
        if (id == kAttributeSectionCommand) {
            // Decided afresh at each section record, so a class whose section appears twice has
            // both walked. The comparison relies on Check having found the name's terminator.
            inSection = std::strcmp(reinterpret_cast<const char *>(command.GetPayload()), m_className) == 0;
            continue;
        }
        if (inSection)
            return;
    }
}

// Starts the packet with its class name record. InstanceId must also be called before the bytes
// can pass Check, and commands meant for a class must follow its Section call.
AttributePacketWriter::AttributePacketWriter(const char *className, uint32_t classCommand)
{
    const size_t length = std::strlen(className) + 1;
    // Rounds up to whole words: "CThing" is 7 bytes with its zero and takes 8, while a length of
    // 16 stays 16.
    Record(classCommand, className, length, (length + 3) & ~size_t(3));
}

// The caller must pass a padded size no smaller than the payload size. Growing the buffer with
// zeros fills the padding, and the size word written counts header and padding as well.
void AttributePacketWriter::Record(uint32_t id, const void *payload, size_t size, size_t paddedSize)
{
    const size_t start = m_bytes.size();
    m_bytes.resize(start + kAttributeRecordHeaderSize + paddedSize, 0);
    WriteLittleEndian32(&m_bytes[start], uint32_t(kAttributeRecordHeaderSize + paddedSize));
    WriteLittleEndian32(&m_bytes[start + 4], id);
    // With no payload there is nothing to copy, and the index below would lie one past the end of
    // the buffer.
    if (size)
        std::memcpy(&m_bytes[start + kAttributeRecordHeaderSize], payload, size);
}

AttributePacketWriter &AttributePacketWriter::InstanceId(const RwsGuid &id)
{
    return CommandGuid(kAttributeInstanceIdCommand, id);
}

AttributePacketWriter &AttributePacketWriter::Section(const char *className)
{
    return CommandString(kAttributeSectionCommand, className);
}

// Stores the payload without padding, so an odd size leaves the following records unaligned.
// Reading still works, because words are put together byte by byte.
AttributePacketWriter &AttributePacketWriter::Command(uint32_t id, const void *payload, size_t size)
{
    Record(id, payload, size, size);
    return *this;
}

AttributePacketWriter &AttributePacketWriter::CommandUInt32(uint32_t id, uint32_t value)
{
    uint8_t bytes[4];
    WriteLittleEndian32(bytes, value);
    return Command(id, bytes, sizeof(bytes));
}

AttributePacketWriter &AttributePacketWriter::CommandFloats(uint32_t id, const float *values, size_t count)
{
    std::vector<uint8_t> bytes(count * 4);
    for (size_t i = 0; i < count; ++i)
        WriteLittleEndian32(&bytes[i * 4], BitsFromFloat(values[i]));
    return Command(id, bytes.data(), bytes.size());
}

AttributePacketWriter &AttributePacketWriter::CommandString(uint32_t id, const char *text)
{
    const size_t length = std::strlen(text) + 1;
    Record(id, text, length, (length + 3) & ~size_t(3));
    return *this;
}

AttributePacketWriter &AttributePacketWriter::CommandGuid(uint32_t id, const RwsGuid &guid)
{
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i)
        WriteLittleEndian32(bytes + i * 4, guid.words[i]);
    return Command(id, bytes, sizeof(bytes));
}

// Mirrors ReadMatrix: x, y and z go to bytes 0, 4 and 8 of each 16-byte row, and the fourth word
// stays zero from the initialiser. The matrix flags are not stored.
AttributePacketWriter &AttributePacketWriter::CommandMatrix(uint32_t id, const RwMatrix &matrix)
{
    const RwV3d *const rows[4] = {&matrix.right, &matrix.up, &matrix.at, &matrix.pos};
    uint8_t bytes[64] = {};
    for (int row = 0; row < 4; ++row) {
        WriteLittleEndian32(bytes + row * 16, BitsFromFloat(rows[row]->x));
        WriteLittleEndian32(bytes + row * 16 + 4, BitsFromFloat(rows[row]->y));
        WriteLittleEndian32(bytes + row * 16 + 8, BitsFromFloat(rows[row]->z));
    }
    return Command(id, bytes, sizeof(bytes));
}

// Works on a copy, so the writer itself never holds an end word and can take more records and be
// finished again.
std::vector<uint8_t> AttributePacketWriter::Finish() const
{
    std::vector<uint8_t> bytes = m_bytes;
    // Four zero bytes form a record size of 0, which is the end record.
    bytes.resize(bytes.size() + 4, 0);
    return bytes;
}
