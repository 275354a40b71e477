/*
 * Implements the string's code-page work, slicing and formatting on top of std::string. Case
 * conversion goes byte by byte through AnsiToUpper and AnsiToLower, which CompareNoCase also
 * relies on by way of MakeLower. Formatting goes through one static buffer shared by all strings,
 * so it runs under a lock.
 */
#include "platform/aw_string.h"

#include "platform/aw_critical_section.h"

#include <cstdio>
#include <cstring>

namespace {

// Touched only by FormatV while it holds the format lock.
char g_formatBuffer[CAWString::kFormatBufferSize];

// Code page 1252's characters 0x80..0x9F; 0 where it has none.
const char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char AnsiToUpper(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
        return char(u - 32);
    // Accented small letters lie 32 above their capitals. 0xF7 is the division sign, not a letter;
    // 0xDF, the sharp s, falls below the range and stays as it is.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7)
        return char(u - 32);
    // These pairs break the distance of 32: three are 16 apart, and 0xFF has its capital at 0x9F.
    switch (u) {
    case 0x9A:
        return char(0x8A);
    case 0x9C:
        return char(0x8C);
    case 0x9E:
        return char(0x8E);
    case 0xFF:
        return char(0x9F);
    default:
        return c;
    }
}

char AnsiToLower(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z')
        return char(u + 32);
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7)
        return char(u + 32);
    switch (u) {
    case 0x8A:
        return char(0x9A);
    case 0x8C:
        return char(0x9C);
    case 0x8E:
        return char(0x9E);
    case 0x9F:
        return char(0xFF);
    default:
        return c;
    }
}

std::u16string AnsiToWide(const std::string &text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only 0x80..0x9F differ from Unicode: 0x80 becomes 0x20AC, while 0x81, which has no
        // entry, keeps its number.
        if (u >= 0x80 && u < 0xA0)
            wide += kHighControls[u - 0x80] ? kHighControls[u - 0x80] : char16_t(u);
        else
            wide += char16_t(u);
    }
    return wide;
}

std::string WideToAnsi(const std::u16string &text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t c : text) {
        // Taking these ranges first also keeps a zero character away from the table, where it
        // would match the empty entries.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            narrow += char(c);
            continue;
        }
        char out = '?';
        for (int i = 0; i < 32; ++i)
            if (kHighControls[i] == c)
                out = char(0x80 + i);
        narrow += out;
    }
    return narrow;
}

int CAWString::CompareNoCase(const CAWString &other) const { return CompareNoCase(other.c_str()); }

int CAWString::CompareNoCase(const char *text) const
{
    CAWString left(*this), right(text);
    left.MakeLower();
    right.MakeLower();
    // strcmp compares as unsigned bytes, so accented letters sort after ASCII ones, and it stops
    // at the first zero byte.
    const int result = std::strcmp(left.c_str(), right.c_str());
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

bool CAWString::ContainsAnyOf(const char *characters) const
{
    if (!characters)
        return false;
    for (const char *c = characters; *c; ++c)
        if (Contains(*c))
            return true;
    return false;
}

void CAWString::MakeUpper()
{
    for (char &c : m_text)
        c = AnsiToUpper(c);
}

void CAWString::MakeLower()
{
    for (char &c : m_text)
        c = AnsiToLower(c);
}

void CAWString::Mid(int start, int count)
{
    if (m_text.empty() || count < 0)
        return;
    // A zero count is handled before start is checked, so on "abc" Mid(9, 0) empties the string
    // but Mid(9, 1) leaves it alone.
    if (count == 0) {
        m_text.clear();
        return;
    }
    if (start < 0 || size_t(start) >= m_text.size())
        return;
    // substr cuts the count at the end: "abcdef" with Mid(4, 10) gives "ef".
    m_text = m_text.substr(size_t(start), size_t(count));
}

void CAWString::Left(int count)
{
    if (m_text.empty() || count < 0)
        return;
    if (size_t(count) < m_text.size())
        m_text.resize(size_t(count));
}

void CAWString::Right(int count)
{
    if (m_text.empty() || count < 0)
        return;
    if (size_t(count) < m_text.size())
        m_text.erase(0, m_text.size() - size_t(count));
}

void CAWString::Format(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
}

void CAWString::FormatV(const char *format, va_list arguments)
{
    // Held until return, because the result is still in the shared buffer when it is copied into
    // m_text.
    const CAWCriticalSectionLock lock(&GetFormatLock());
    if (!format) {
        m_text.clear();
        return;
    }
    // m_text is untouched until formatting is done, so an argument may point into this very
    // string. A cut result is still terminated and returns its full length, so only a negative
    // return means failure.
    const int written = std::vsnprintf(g_formatBuffer, sizeof g_formatBuffer, format, arguments);
    if (written < 0)
        g_formatBuffer[0] = '\0';
    m_text = g_formatBuffer;
}

CAWString operator+(const CAWString &left, const CAWString &right) { return CAWString(left.str() + right.str()); }
CAWString operator+(const CAWString &left, const char *right) { return CAWString(left.str() + (right ? right : "")); }
CAWString operator+(const CAWString &left, char right) { return CAWString(left.str() + right); }
CAWString operator+(char left, const CAWString &right) { return CAWString(std::string(1, left) + right.str()); }
CAWString operator+(const char *left, const CAWString &right) { return CAWString((left ? left : "") + right.str()); }
