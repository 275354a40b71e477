/*
 * Creates, compares, prints and parses 16-byte GUIDs. ToString and FromString apply the same byte
 * order in opposite directions, so a printed GUID parses back to the same bytes; a change to one
 * order needs the same change in the other.
 */
#include "platform/aw_guid.h"

#include "platform/aw_critical_section.h"
#include "platform/aw_exception.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Knows lower-case letters only, so FromString lowers the text first; -1 marks a character that is
// no hex digit.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The order in which the text's 32 hex digit pairs fill the bytes: the three leading fields are
// little-endian numbers, the last eight bytes stand as written.
const int kByteOfPair[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

bool CAWGUID::operator==(const CAWGUID &other) const { return std::memcmp(m_bytes, other.m_bytes, 16) == 0; }

bool CAWGUID::IsZero() const
{
    for (const uint8_t b : m_bytes)
        if (b)
            return false;
    return true;
}

void CAWGUID::SetBytes(const uint8_t bytes[16]) { std::memcpy(m_bytes, bytes, 16); }

void CAWGUID::Create()
{
    const CAWCriticalSectionLock lock(&GetGuidLock());
    try {
        std::random_device device;
        // Four 32-bit random words fill the 16 bytes.
        for (int i = 0; i < 16; i += 4) {
            const uint32_t word = device();
            std::memcpy(m_bytes + i, &word, 4);
        }
    } catch (const std::exception &) {
        throw CAWException("CAWGUID::CAWGUID(): Failed to create unique guid");
    }
    // Only the high four bits are replaced: 0xAB becomes 0x4B. In the next line the top two bits
    // are, so 0xFF becomes 0xBF.
    m_bytes[7] = uint8_t((m_bytes[7] & 0x0F) | 0x40);  // version 4, in the third field's high byte
    m_bytes[8] = uint8_t((m_bytes[8] & 0x3F) | 0x80);  // the standard variant
}

CAWString CAWGUID::ToString() const
{
    // Room for the 38 characters and the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  m_bytes[3], m_bytes[2], m_bytes[1], m_bytes[0], m_bytes[5], m_bytes[4], m_bytes[7], m_bytes[6],
                  m_bytes[8], m_bytes[9], m_bytes[10], m_bytes[11], m_bytes[12], m_bytes[13], m_bytes[14], m_bytes[15]);
    return CAWString(text);
}

void CAWGUID::FromString(const char *text)
{
    const CAWException invalid("CAWGUID::CAWGUID(): Invalid GUID string");
    if (!text || std::strlen(text) < 38)
        throw invalid;
    char lower[36];
    for (int i = 0; i < 36; ++i)
        lower[i] = AnsiToLower(text[1 + i]);
    // Pairs are gathered here and copied at the end, so a text that fails halfway does not change
    // the GUID.
    uint8_t bytes[16];
    int pair = 0;
    for (int i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (lower[i] != '-')
                throw invalid;
            ++i;
            continue;
        }
        // Each group between dashes has an even number of digits, so a pair cannot straddle a
        // dash, and the last one starts at 34.
        const int high = HexValue(lower[i]), low = HexValue(lower[i + 1]);
        if (high < 0 || low < 0)
            throw invalid;
        // A text that begins "{01234567-" puts 01 into byte 3 and 67 into byte 0.
        bytes[kByteOfPair[pair++]] = uint8_t(high << 4 | low);
        i += 2;
    }
    std::memcpy(m_bytes, bytes, 16);
}
