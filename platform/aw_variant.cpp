/*
 * Stores a tagged value and converts it to and from its byte encoding. Numbers share m_raw as a
 * bit pattern, while the other types each own a heap object; setters go through Clear, so at most
 * one of these holds a value. WriteTo and ReadFrom wrap a file or buffer in a sink or source and
 * pass it to Write and Read, which recurse through lists and hand groups to SettingsGroup.
 */
#include "platform/aw_variant.h"

#include "framework/runtime/debug_stream.h"
#include "platform/aw_binary_buffer.h"
#include "platform/settings_group.h"

#include <cstring>

namespace {

// Indexed by the type number, so the order must follow the Type enum.
const char *const kTypeNames[] = {"<Invalid>", "String",    "Int",   "DWord",  "Short", "Word", "Byte", "Char",
                                  "Bool",      "DWordLong", "Float", "Double", "GUID",  "List", "Group"};

// The encoded width of each number type.
size_t NumberWidth(uint32_t type)
{
    switch (type) {
    case CAWVariant::Int:
    case CAWVariant::DWord:
    case CAWVariant::Float:
        return 4;
    case CAWVariant::Short:
    case CAWVariant::Word:
        return 2;
    case CAWVariant::Byte:
    case CAWVariant::Char:
    case CAWVariant::Bool:
        return 1;
    case CAWVariant::DWordLong:
    case CAWVariant::Double:
        return 8;
    default:
        // Zero tells Write and Read that the type is not a plain number and needs its own case.
        return 0;
    }
}

}  // namespace

CAWVariant::~CAWVariant() = default;

// The delete stands here because the header only forward-declares SettingsGroup, and deleting
// needs the complete type.
void CAWVariant::GroupDeleter::operator()(SettingsGroup *group) const { delete group; }

CAWVariant &CAWVariant::operator=(const CAWVariant &other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

void CAWVariant::Clear()
{
    m_string.reset();
    m_guid.reset();
    m_list.reset();
    m_group.reset();
    // Zeroing the bits is what makes number getters return 0 on a string, GUID, list or group.
    m_raw = 0;
    m_type = Invalid;
}

void CAWVariant::Assign(const CAWVariant &other)
{
    if (this == &other)
        return;
    // The source may live inside this variant (an element of its list): copy before clearing.
    CAWVariant copy;
    copy.m_type = other.m_type;
    copy.m_raw = other.m_raw;
    if (other.m_string)
        copy.m_string = std::make_unique<CAWString>(*other.m_string);
    if (other.m_guid)
        copy.m_guid = std::make_unique<CAWGUID>(*other.m_guid);
    if (other.m_list)
        copy.m_list = std::make_unique<VariantList>(*other.m_list);
    if (other.m_group)
        copy.m_group.reset(new SettingsGroup(*other.m_group));
    // The deep copy is complete by now, so an allocation that throws earlier leaves this variant
    // unchanged; the steps from here on only move pointers.
    Clear();
    m_type = copy.m_type;
    m_raw = copy.m_raw;
    m_string = std::move(copy.m_string);
    m_guid = std::move(copy.m_guid);
    m_list = std::move(copy.m_list);
    m_group = std::move(copy.m_group);
}

void CAWVariant::SetString(const char *text) { SetString(CAWString(text)); }

void CAWVariant::SetString(const CAWString &text)
{
    // Copied before Clear, since text may be this variant's own string.
    auto copy = std::make_unique<CAWString>(text);
    Clear();
    m_type = String;
    m_string = std::move(copy);
}

void CAWVariant::SetInt(int32_t value)
{
    Clear();
    m_type = Int;
    // Going through uint32_t leaves the upper half zero: -1 is stored as 0xFFFFFFFF, and
    // GetDWordLong then returns 4294967295.
    m_raw = uint32_t(value);
}

void CAWVariant::SetDWord(uint32_t value)
{
    Clear();
    m_type = DWord;
    m_raw = value;
}

void CAWVariant::SetShort(int16_t value)
{
    Clear();
    m_type = Short;
    // Not sign-extended: -2 is stored as 0xFFFE, so GetShort returns -2 but GetInt returns 65534.
    m_raw = uint16_t(value);
}

void CAWVariant::SetWord(uint16_t value)
{
    Clear();
    m_type = Word;
    m_raw = value;
}

void CAWVariant::SetByte(uint8_t value)
{
    Clear();
    m_type = Byte;
    m_raw = value;
}

void CAWVariant::SetChar(int8_t value)
{
    Clear();
    m_type = Char;
    m_raw = uint8_t(value);
}

void CAWVariant::SetBool(bool value)
{
    Clear();
    m_type = Bool;
    m_raw = value ? 1 : 0;
}

void CAWVariant::SetDWordLong(uint64_t value)
{
    Clear();
    m_type = DWordLong;
    m_raw = value;
}

void CAWVariant::SetFloat(float value)
{
    Clear();
    m_type = Float;
    uint32_t bits;
    // The bits are copied, not converted: 1.0f is stored as 0x3F800000, and GetInt would return
    // that pattern rather than 1.
    std::memcpy(&bits, &value, 4);
    m_raw = bits;
}

void CAWVariant::SetDouble(double value)
{
    Clear();
    m_type = Double;
    std::memcpy(&m_raw, &value, 8);
}

void CAWVariant::SetGUID(const CAWGUID &value)
{
    Clear();
    m_type = GUID;
    m_guid = std::make_unique<CAWGUID>(value);
}

void CAWVariant::SetList(const VariantList &value)
{
    // The value may be this variant's own list or lie inside it, so it is copied before Clear
    // frees that list.
    auto copy = std::make_unique<VariantList>(value);
    Clear();
    m_type = List;
    m_list = std::move(copy);
}

void CAWVariant::SetGroup(const SettingsGroup &value)
{
    // Same order as in SetList: value may be the group this variant owns.
    std::unique_ptr<SettingsGroup, GroupDeleter> copy(new SettingsGroup(value));
    Clear();
    m_type = Group;
    m_group = std::move(copy);
}

const char *CAWVariant::GetTypeName() const { return GetTypeName(m_type); }

// Group is the highest type number, so this bound keeps the index inside the table.
const char *CAWVariant::GetTypeName(uint32_t type) { return type <= Group ? kTypeNames[type] : kTypeNames[0]; }

float CAWVariant::GetFloat() const
{
    const uint32_t bits = uint32_t(m_raw);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

double CAWVariant::GetDouble() const
{
    double value;
    std::memcpy(&value, &m_raw, 8);
    return value;
}

const CAWString &CAWVariant::GetString() const
{
    // A static object gives the returned reference something lasting to point at when there is no
    // string. A reference to a stored string lasts only until the variant is next changed.
    static const CAWString kEmpty;
    return m_string ? *m_string : kEmpty;
}

const CAWGUID &CAWVariant::GetGUID() const
{
    static const CAWGUID kZero;
    return m_guid ? *m_guid : kZero;
}

bool CAWVariant::Write(CAWByteSink &sink) const
{
    if (!PutU8(sink, uint8_t(m_type)))
        return false;
    if (const size_t width = NumberWidth(m_type)) {
        uint8_t bytes[8];
        // Shifting makes the order independent of the machine: a DWord of 0x12345678 goes out as
        // 78 56 34 12.
        for (size_t i = 0; i < width; ++i)
            bytes[i] = uint8_t(m_raw >> (8 * i));
        return sink.Put(bytes, width);
    }
    switch (m_type) {
    case String:
        // Strings are read but never written: the type byte stands alone, which no reader can
        // take back, so the write fails.
        GetDebugStream() << "Error: Serializing CAWVariant strings not supported" << std::endl;
        return false;
    case GUID:
        return sink.Put(GetGUID().GetBytes(), 16);
    case List:
        // The count comes first, then each element with its own type byte. If an element fails,
        // what was already put in the sink stays there.
        if (!PutU32(sink, uint32_t(m_list->size())))
            return false;
        for (const CAWVariant &element : *m_list)
            if (!element.Write(sink))
                return false;
        return true;
    case Group:
        return m_group->Write(sink);
    default:
        // Only Invalid gets here; its type byte is the whole encoding.
        return true;
    }
}

bool CAWVariant::Read(CAWByteSource &source, int depth)
{
    // Old contents go first, so a failed read never leaves the previous value behind.
    Clear();
    uint8_t type = 0;
    if (!GetU8(source, type))
        return false;
    if (type == Invalid)
        return true;
    if (type > Group)
        return false;
    if (const size_t width = NumberWidth(type)) {
        uint8_t bytes[8];
        if (!source.Get(bytes, width))
            return false;
        uint64_t raw = 0;
        for (size_t i = 0; i < width; ++i)
            raw |= uint64_t(bytes[i]) << (8 * i);
        // Set only once all bytes have arrived, so a number cut short leaves the variant Invalid.
        m_type = type;
        m_raw = raw;
        return true;
    }
    switch (type) {
    case String: {
        uint32_t length = 0;
        // Checked before the string is allocated: a length of 4000000000 with 10 bytes left fails
        // here instead of reserving that much memory.
        if (!GetU32(source, length) || length > source.Remaining())
            return false;
        std::string text(length, '\0');
        if (length && !source.Get(text.data(), length))
            return false;
        SetString(CAWString(text));
        return true;
    }
    case GUID: {
        uint8_t bytes[16];
        if (!source.Get(bytes, 16))
            return false;
        CAWGUID guid;
        guid.SetBytes(bytes);
        SetGUID(guid);
        return true;
    }
    case List: {
        uint32_t count = 0;
        // Every element takes at least its type byte.
        if (depth >= kMaxNesting || !GetU32(source, count) || count > source.Remaining())
            return false;
        // Type and list are set before the elements are read, so elements decoded before a failure
        // stay reachable.
        m_type = List;
        m_list = std::make_unique<VariantList>();
        for (uint32_t i = 0; i < count; ++i) {
            m_list->emplace_back();
            // Each element is decoded in place, one level deeper. The outermost value has depth 0,
            // so containers are accepted at depths 0 to 255 and refused at 256.
            if (!m_list->back().Read(source, depth + 1))
                return false;
        }
        return true;
    }
    case Group:
        if (depth >= kMaxNesting)
            return false;
        m_type = Group;
        m_group.reset(new SettingsGroup());
        // The depth is passed on so that nesting through groups counts towards the same limit as
        // nesting through lists.
        return m_group->Read(source, depth + 1);
    default:
        return false;
    }
}

bool CAWVariant::WriteTo(std::FILE *file) const
{
    CAWFileSink sink(file);
    return Write(sink);
}

bool CAWVariant::WriteTo(CAWBinaryBuffer &buffer) const
{
    CAWBufferSink sink(buffer);
    return Write(sink);
}

bool CAWVariant::ReadFrom(std::FILE *file)
{
    // Building the source keeps the file position, so values written one after another can be read
    // by repeated calls.
    CAWFileSource source(file);
    return Read(source, 0);
}

bool CAWVariant::ReadFrom(CAWBinaryBuffer &buffer)
{
    CAWBufferSource source(buffer);
    return Read(source, 0);
}
