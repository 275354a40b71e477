/*
 * Turns lines of a GUID and a name into records in one process-wide vector and hands that vector
 * to the entity registry. Load reads the whole resource into memory, and ParseList checks each
 * line before it appends anything, so a refused list leaves the records as they were. The registry
 * is given the vector's address and size, so it has to be told again whenever the vector changes,
 * and UnLoad clears its list before freeing the records. ParseGuidText and FormatGuidText convert
 * between the text and the four words of a GUID.
 */
#include "framework/levels/entity_name_list_resource.h"

#include "engine/core/stream.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/debug_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kType = "wbID_ENTITYNAMELIST";
constexpr size_t kGuidTextLength = 38;
constexpr uint32_t kReadPiece = 64 * 1024;

// Shared by all instances of the handler. Pointers into it go stale when an insert reallocates.
std::vector<EntityNameRecord> &Records()
{
    static std::vector<EntityNameRecord> records;
    return records;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of the data, read in pieces so that a size the stream does not hold is found out
// before much is allocated.
bool ReadAll(RwStream *stream, uint32_t size, std::vector<char> &out)
{
    out.clear();
    // A size of 150000 is read as 65536, 65536 and 18928 bytes. After a short read the output is
    // only partly filled, so the caller has to drop it.
    while (out.size() < size) {
        const uint32_t piece = std::min<uint32_t>(kReadPiece, size - uint32_t(out.size()));
        const size_t at = out.size();
        out.resize(at + piece);
        if (RwStreamRead(stream, out.data() + at, piece) != piece)
            return false;
    }
    return true;
}

// The registry form exactly: braces first and last, hyphens after the 8th, 12th, 16th and 20th
// digit, hexadecimal digits everywhere else.
bool IsRegistryGuidText(const std::string &line)
{
    // A longer line passes, because the name follows the 38 characters checked here.
    if (line.size() < kGuidTextLength || line[0] != '{' || line[kGuidTextLength - 1] != '}')
        return false;
    for (size_t i = 1; i + 1 < kGuidTextLength; ++i) {
        // Counted from the opening brace at index 0: eight digits fill 1 to 8, so the first hyphen
        // is at 9, and groups of four digits put the others at 14, 19 and 24.
        const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphen ? line[i] != '-' : HexValue(line[i]) < 0)
            return false;
    }
    return true;
}

}  // namespace

// Takes braces and hyphens wherever they stand, which is why ParseList checks the layout first.
// The guid is written only on success.
bool ParseGuidText(const std::string &text, RwsGuid &guid)
{
    uint8_t digits[32];
    size_t count = 0;
    for (char c : text) {
        if (c == '{' || c == '}' || c == '-')
            continue;
        const int value = HexValue(c);
        // The count is tested before the store, so a 33rd digit fails instead of running past the
        // array.
        if (value < 0 || count == 32)
            return false;
        digits[count++] = uint8_t(value);
    }
    if (count != 32)
        return false;
    auto number = [&](size_t from, size_t length) {
        uint32_t value = 0;
        for (size_t i = 0; i < length; ++i)
            value = value << 4 | digits[from + i];
        return value;
    };
    // The GUID's bytes: the 32-bit field, the two 16-bit fields (little-endian, as the machine
    // keeps them) and the eight single bytes; the id's words are those bytes four at a time.
    uint8_t bytes[16];
    const uint32_t first = number(0, 8);
    const uint32_t second = number(8, 4), third = number(12, 4);
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(first >> (8 * i));
    bytes[4] = uint8_t(second);
    bytes[5] = uint8_t(second >> 8);
    bytes[6] = uint8_t(third);
    bytes[7] = uint8_t(third >> 8);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = uint8_t(number(16 + 2 * size_t(i), 2));
    // "{00112233-4455-6677-8899-AABBCCDDEEFF}" gives the words 0x00112233, 0x66774455, 0xBBAA9988
    // and 0xFFEEDDCC.
    for (int w = 0; w < 4; ++w)
        guid.words[w] = ReadLittleEndian32(bytes + 4 * w);
    return true;
}

std::string FormatGuidText(const RwsGuid &guid)
{
    uint8_t bytes[16];
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            bytes[4 * w + i] = uint8_t(guid.words[w] >> (8 * i));
    // The text takes 38 characters and a terminator, 39 bytes.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(guid.words[0]),
                  unsigned(bytes[4] | bytes[5] << 8), unsigned(bytes[6] | bytes[7] << 8), bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool CEntityNameListResource::IsHandled(const char *type) { return type && std::strcmp(type, kType) == 0; }

bool CEntityNameListResource::ParseList(const char *text, size_t size, std::string &problem)
{
    std::vector<EntityNameRecord> parsed;
    size_t line = 0;
    for (size_t start = 0; start < size;) {
        size_t end = start;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        // Blank lines are counted too, so the number in a problem text matches the line in the
        // file.
        ++line;
        if (end > start) {
            const std::string whole(text + start, end - start);
            RwsGuid guid;
            if (whole.size() < kGuidTextLength || !IsRegistryGuidText(whole) ||
                !ParseGuidText(whole.substr(0, kGuidTextLength), guid)) {
                problem = "line " + std::to_string(line) + " does not start with a GUID";
                return false;
            }
            // The name starts right after the closing brace. No separator is skipped, so a space
            // there becomes part of the name.
            const std::string name = whole.substr(kGuidTextLength);
            EntityNameRecord record = {};
            // A name exactly as long as the field is refused as well: the zeroed record supplies
            // the terminator only if a byte is left over.
            if (name.size() >= sizeof(record.name)) {
                problem = "line " + std::to_string(line) + " holds a name of " + std::to_string(name.size()) +
                          " bytes, longer than the " + std::to_string(sizeof(record.name) - 1) + " a name may have";
                return false;
            }
            record.guid = guid;
            std::memcpy(record.name, name.data(), name.size());
            record.firstList = m_firstList;
            parsed.push_back(record);
        }
        // A carriage return and line feed end one line.
        if (end < size && text[end] == '\r' && end + 1 < size && text[end + 1] == '\n')
            ++end;
        start = end < size ? end + 1 : end;
    }
    // The registry is told after the insert, which may move the records, and gets the whole
    // vector, earlier lists included.
    Records().insert(Records().end(), parsed.begin(), parsed.end());
    EntityRegistry::SetEntityNameList(Records().data(), Records().size());
    return true;
}

void *CEntityNameListResource::Load(const char *name, const char *type, const char *, RwStream *stream, uint32_t size,
                                    uint32_t &)
{
    // An empty list counts as loaded before type and stream are looked at. It leaves m_firstList
    // set, so the next list with data is still the first.
    if (size == 0)
        return reinterpret_cast<void *>(kFirstEntityNameList);
    if (!IsHandled(type) || !stream)
        return nullptr;
    std::vector<char> text;
    if (!ReadAll(stream, size, text))
        return nullptr;
    std::string problem;
    // Remembers where the new records begin, so that only they are noted below.
    const size_t before = Records().size();
    if (!ParseList(text.data(), text.size(), problem)) {
        // A list that names some entities wrongly is no list: nothing of it is kept.
        GetDebugStream() << "entity-name list '" << (name ? name : "") << "': " << problem << "; the list is refused"
                         << std::endl;
        return nullptr;
    }
    for (size_t i = before; i < Records().size(); ++i)
        NoteEntityNameListed(name, Records()[i].guid, Records()[i].name);
    // The mark is cleared only after a list was accepted, so a refused list does not use up being
    // the first.
    const bool first = m_firstList != 0;
    m_firstList = 0;
    return reinterpret_cast<void *>(first ? kFirstEntityNameList : kLaterEntityNameList);
}

bool CEntityNameListResource::UnLoad(const char *type, void *)
{
    if (!IsHandled(type))
        return false;
    EntityRegistry::SetEntityNameList(nullptr, 0);
    std::vector<EntityNameRecord>().swap(Records());
    return true;
}

const EntityNameRecord *CEntityNameListResource::GetRecords() { return Records().data(); }
size_t CEntityNameListResource::GetRecordCount() { return Records().size(); }
