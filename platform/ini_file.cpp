/*
 * Parses an ini text in one pass into linked lists of sections and keys, then answers lookups by
 * walking them. Parse cuts out ranges of the text, TrimmedCopy makes each a string of its own, and
 * the key or section that receives it deletes it, so the source text is not needed after
 * construction. New entries go to the front, so a lookup meets the latest duplicate first.
 * Returned names and values belong to the file object and end with it.
 */
#include "platform/ini_file.h"

#include <cstring>

namespace {

// Counting the carriage return as a blank lets texts with CR LF line ends parse cleanly, as lines
// are split at the line feed alone.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A new text: the range without blanks at the end, then at the start, then without one pair
// of enclosing double quotes.
char *TrimmedCopy(const char *begin, const char *end)
{
    // Blanks go before the quotes, so blanks inside quotes survive: a value of blank, quote,
    // blank, a, quote keeps the blank before the a. A lone quote is shorter than two characters
    // and stays, and an empty range still gives a valid empty string.
    while (end > begin && IsSpace(end[-1]))
        --end;
    while (begin < end && IsSpace(*begin))
        ++begin;
    if (end - begin >= 2 && *begin == '"' && end[-1] == '"') {
        ++begin;
        --end;
    }
    const size_t length = size_t(end - begin);
    char *const text = new char[length + 1];
    std::memcpy(text, begin, length);
    text[length] = '\0';
    return text;
}

}  // namespace

CIniFile::CSectionKey::~CSectionKey()
{
    delete[] m_name;
    delete[] m_value;
}

CIniFile::CSection::~CSection()
{
    delete[] m_name;
    // A loop, not a chain of destructors: a long list must not use up the stack.
    while (m_firstKey) {
        CSectionKey *const key = m_firstKey;
        m_firstKey = key->m_next;
        delete key;
    }
}

// The first match is the last such key in the text: after a=1 and then a=2 the result is 2. A null
// name matches nothing.
const CIniFile::CSectionKey *CIniFile::CSection::FindKey(const char *name) const
{
    for (const CSectionKey *key = m_firstKey; key; key = key->m_next)
        if (name && std::strcmp(key->m_name, name) == 0)
            return key;
    return nullptr;
}

const char *CIniFile::CSection::GetValue(const char *keyName, const char *defaultValue) const
{
    const CSectionKey *const key = FindKey(keyName);
    return key ? key->GetValue() : defaultValue;
}

CIniFile::CIniFile(const char *text) { Parse(text); }

CIniFile::CIniFile(const char *defaultSection, const char *text)
{
    const char *const name = defaultSection ? defaultSection : "";
    // Must come before Parse, which starts with the section at the front of the list as its
    // current one.
    AddSection(name, name + std::strlen(name));
    Parse(text);
}

CIniFile::~CIniFile()
{
    while (m_firstSection) {
        CSection *const section = m_firstSection;
        m_firstSection = section->m_next;
        delete section;
    }
}

CIniFile::CSection *CIniFile::AddSection(const char *begin, const char *end)
{
    CSection *const section = new CSection(TrimmedCopy(begin, end));
    section->m_next = m_firstSection;
    m_firstSection = section;
    return section;
}

// The first character of a line decides its kind, so an indented bracket opens no section. Each
// line is visited even if an earlier name reached across it.
void CIniFile::Parse(const char *text)
{
    if (!text)
        return;
    const char *const end = text + std::strlen(text);
    CSection *current = m_firstSection;
    // The next "=" and "]" at or after the line being read: found once and reused until the
    // lines pass them, so the parse stays linear however the lines are laid out.
    const char *equals = nullptr;
    const char *bracket = nullptr;
    size_t joinedBytes = 0;
    for (const char *line = text; line < end;) {
        const char *const lineFeed = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
        const char *const nextLine = lineFeed ? lineFeed + 1 : end;
        if (*line == '[') {
            // The search is not bounded by the line, so a section name may reach over line ends.
            // Once bracket is end it stays ahead of every later line and is not searched for
            // again.
            if (!bracket || bracket <= line) {
                bracket = static_cast<const char *>(std::memchr(line + 1, ']', size_t(end - line - 1)));
                if (!bracket)
                    bracket = end;
            }
            // No "]" anywhere after it: no section can be named, and the line is skipped.
            if (bracket < end)
                current = AddSection(line + 1, bracket);
        } else if (*line != '\n') {
            if (!equals || equals < line) {
                equals = static_cast<const char *>(std::memchr(line, '=', size_t(end - line)));
                if (!equals)
                    equals = end;
            }
            // With a line abc followed by x=1, the first line makes a key named abc, line feed, x
            // and charges 5 bytes to the budget; the second then makes x as usual. Names within
            // one line are not charged.
            const bool joined = lineFeed && equals > lineFeed;
            const size_t nameBytes = size_t(equals - line);
            if (equals < end && current && (!joined || joinedBytes + nameBytes <= kJoinedNameBudget)) {
                if (joined)
                    joinedBytes += nameBytes;
                // The value ends at the first line feed after the equals sign, not at that of the
                // line being read, which for a joined name lies before the sign.
                const char *const valueEnd =
                    static_cast<const char *>(std::memchr(equals + 1, '\n', size_t(end - equals - 1)));
                CSectionKey *const key =
                    new CSectionKey(TrimmedCopy(line, equals), TrimmedCopy(equals + 1, valueEnd ? valueEnd : end));
                key->m_next = current->m_firstKey;
                current->m_firstKey = key;
            }
        }
        line = nextLine;
    }
}

// Of several sections with one name this finds the last in the text, and GetValue looks in that
// one only: a key present just in an earlier namesake gives the default.
const CIniFile::CSection *CIniFile::FindSection(const char *name) const
{
    for (const CSection *section = m_firstSection; section; section = section->m_next)
        if (name && std::strcmp(section->m_name, name) == 0)
            return section;
    return nullptr;
}

const char *CIniFile::GetValue(const char *sectionName, const char *keyName, const char *defaultValue) const
{
    const CSection *const section = FindSection(sectionName);
    return section ? section->GetValue(keyName, defaultValue) : defaultValue;
}
