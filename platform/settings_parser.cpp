/*
 * Recursive-descent reader that fills a tree of groups from settings text. ParseGroup pulls tokens
 * through NextToken, calls itself for a nested group and hands finished statements to AddValue,
 * which converts the text and stores it. The cursor, the mark and m_quoted are shared: reading
 * goes on at the cursor, an error's line is counted up to the mark, and m_quoted describes the
 * latest token alone, so it must be tested before the next one is read. A failure travels up as
 * false, leaving in the tree what was already stored.
 */
#include "platform/settings_parser.h"

#include "platform/aw_variant.h"
#include "platform/settings_group.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The C library's atoi as the game's run-time has it: out-of-range numbers stop at the 32-bit
// limits (a plain atoi leaves them undefined).
int32_t DecimalPrefix(const char *text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    // "3000000000" becomes 2147483647. Text that does not start with a number gives 0.
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

bool StartsWithHexMark(const CAWString &text) { return text.GetLength() > 2 && text.str().compare(0, 2, "0x") == 0; }

uint32_t HexValue(const char *digits)
{
    char *end = nullptr;
    const unsigned long long value = std::strtoull(digits, &end, 16);
    // strtoull accepts a sign and would turn "-1" into a huge number, so signed digits give 0.
    if (end == digits || digits[0] == '-' || digits[0] == '+')
        return 0;
    return uint32_t(value);
}

}  // namespace

const char *InferSettingsType(const CAWString &token, bool quoted)
{
    if (quoted)
        return "string";
    if (token == "true" || token == "false")
        return "bool";
    if (token.GetLength() >= 3 && token.str().compare(0, 2, "0x") == 0)
        return "dword";
    if (token.IsEmpty())
        return "int";
    const std::string &text = token.str();
    int dots = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            // "1.5" passes; ".5", "5." and "1.2.3" do not and are taken for type names.
            if (++dots > 1 || i == 0 || i + 1 == text.size())
                return nullptr;
        } else if (text[i] < '0' || text[i] > '9') {
            // A minus sign ends up here too, so a negative number needs its type written out, as
            // in "int -5".
            return nullptr;
        }
    }
    return dots ? "float" : "int";
}

SettingsParser::SettingsParser(const char *start, const char *end)
    : m_start(start), m_cursor(start), m_end(end), m_mark(start)
{}

bool SettingsParser::Parse(SettingsGroup &root)
{
    m_error = "Unknown error";
    m_errorText.Clear();
    return ParseGroup(root, true);
}

int SettingsParser::LineOfMark() const
{
    int line = 1;
    for (const char *p = m_start; p < m_mark && p < m_end; ++p)
        if (*p == '\n')
            ++line;
    return line;
}

bool SettingsParser::Fail(const CAWString &message)
{
    m_error = message;
    m_errorText.Format("%s at line %i", m_error.c_str(), LineOfMark());
    return false;
}

// Skips blanks and comments. Before a token (endAllowed false) the mark follows the cursor and
// the end of the text is an error; after one the mark stays on the token.
bool SettingsParser::SkipBlanks(bool endAllowed)
{
    for (;;) {
        if (m_cursor >= m_end) {
            if (endAllowed)
                return true;
            return Fail("Premature end of file");
        }
        if (!endAllowed)
            m_mark = m_cursor;
        const char c = *m_cursor;
        if (IsBlank(c)) {
            ++m_cursor;
            continue;
        }
        if (c != '/')
            return true;
        if (m_cursor + 1 >= m_end) {
            if (endAllowed)
                return true;  // a lone "/" that ends the text
            return Fail("Unexpected '/'");
        }
        if (m_cursor[1] != '/') {
            m_mark = m_cursor;  // the tokenizer stopped here
            return Fail("Unexpected '/'");
        }
        m_cursor += 2;
        while (m_cursor < m_end && *m_cursor != '\n') {
            if (!endAllowed)
                m_mark = m_cursor;
            ++m_cursor;
        }
        if (m_cursor >= m_end && !endAllowed)
            return Fail("Premature end of file");
    }
}

bool SettingsParser::NextToken(CAWString &token)
{
    if (!SkipBlanks(false))
        return false;
    const char *start = m_cursor;
    m_quoted = *m_cursor == '"';
    if (m_quoted) {
        start = ++m_cursor;
        for (;;) {
            if (m_cursor >= m_end)
                return Fail("Premature end of file");
            m_mark = m_cursor;
            const char c = *m_cursor;
            // There are no escapes: a backslash, ";" or "//" is plain text here. A line end also
            // closes the string, so a forgotten quote does not swallow the next lines.
            if (c == '"' || c == '\t' || c == '\r' || c == '\n' || c == '\0')
                break;
            ++m_cursor;
        }
        token = CAWString(start, size_t(m_cursor - start));
        ++m_cursor;  // the ending character is no part of the token
    } else if (*m_cursor == ';' || *m_cursor == '}') {
        m_mark = m_cursor;
        token = CAWString(m_cursor, 1);
        ++m_cursor;
    } else {
        for (;;) {
            if (m_cursor >= m_end)
                return Fail("Premature end of file");
            const char c = *m_cursor;
            // "{" and "=" do not end a token: "a=1;" is read as "a=1" and then ";".
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == ';' || c == '}')
                break;
            m_mark = m_cursor;
            ++m_cursor;
        }
        // A zero byte gives an empty token and the cursor stays put. ParseGroup accepts no empty
        // token in place of "=", "{" or ";", so this ends in an error and not in an endless loop.
        token = CAWString(start, size_t(m_cursor - start));
    }
    // Blanks and comments behind the token go with it, so ParseGroup finds the cursor at the end
    // when no more tokens follow.
    return SkipBlanks(true);
}

bool SettingsParser::ParseGroup(SettingsGroup &group, bool root)
{
    for (;;) {
        // The end of the text closes the groups still open; in the middle of a statement NextToken
        // fails instead.
        if (m_cursor >= m_end)
            return true;
        CAWString name;
        if (!NextToken(name))
            return false;
        if (!m_quoted && name == "}") {
            if (root)
                return Fail("Unexpected '}'");
            return true;
        }
        CAWString token;
        if (!NextToken(token))
            return false;
        if (!m_quoted && token == "{") {
            CAWString message;
            // FindChild takes no path, so a name such as "a/b" is not refused here; if that group
            // exists, AddGroup returns it and it is filled further.
            if (group.FindChild(name)) {
                message.Format("Duplicate group '%s'", name.c_str());
                return Fail(message);
            }
            // A name with "/" or "\" is a path, as everywhere: each of its segments is a level,
            // counted before any group is made. A path that names nothing ("/", or a segment too
            // long) is refused.
            int depth = 0;
            for (const SettingsGroup *g = &group; g->GetParent(); g = g->GetParent())
                ++depth;
            const std::string &text = name.str();
            // Counts the characters that begin a segment: "a//b" adds 2 and "/" adds 0.
            for (size_t i = 0; i < text.size(); ++i)
                if (text[i] != '/' && text[i] != '\\' && (i == 0 || text[i - 1] == '/' || text[i - 1] == '\\'))
                    ++depth;
            // This also bounds the recursion, as each nested ParseGroup works at least one level
            // further down.
            if (depth > kMaxDepth)
                return Fail("Groups nested too deeply");
            SettingsGroup *const child = group.AddGroup(name);
            if (!child) {
                message.Format("Invalid group name '%s'", name.c_str());
                return Fail(message);
            }
            if (!ParseGroup(*child, false))
                return false;
            continue;
        }
        if (m_quoted || token != "=") {
            CAWString message;
            message.Format("Invalid token '%s'", token.c_str());
            return Fail(message);
        }
        CAWString value;
        if (!NextToken(value))
            return false;
        CAWString type;
        // In "x = 5;" the token is the value; in "x = byte 5;" the first token gives null and is
        // the type, with the value behind it.
        if (const char *const inferred = InferSettingsType(value, m_quoted)) {
            type = inferred;
        } else {
            type = value;
            if (!NextToken(value))
                return false;
        }
        CAWString terminator;
        if (!NextToken(terminator))
            return false;
        // Storing waits for the ";", so an unfinished statement leaves nothing in the group.
        if (m_quoted || terminator != ";")
            return Fail("Missing terminating ';'");
        if (!AddValue(group, name, type, value))
            return false;
    }
}

bool SettingsParser::AddValue(SettingsGroup &group, const CAWString &name, const CAWString &type, const CAWString &text)
{
    CAWString message;
    // Names compare without case, so "Speed" after "speed" is a duplicate.
    if (group.HasValue(name)) {
        message.Format("Duplicate value '%s'", name.c_str());
        return Fail(message);
    }
    // SetValue would read such a name as a path and put the value in another group.
    if (name.ContainsAnyOf("/\\")) {
        message.Format("Illegal character(s) in value '%s'", name.c_str());
        return Fail(message);
    }
    if (name.GetLength() > SettingsGroup::kMaxSegmentLength) {
        message.Format("Invalid value name '%s'", name.c_str());
        return Fail(message);
    }
    CAWVariant value;
    const char *const t = text.c_str();
    if (type == "string") {
        value.SetString(text);
    } else if (type == "int") {
        value.SetInt(DecimalPrefix(t));
    } else if (type == "dword") {
        // A decimal dword goes through the signed limits: "-1" gives 0xFFFFFFFF and "4294967295"
        // gives 0x7FFFFFFF.
        value.SetDWord(StartsWithHexMark(text) ? HexValue(t + 2) : uint32_t(DecimalPrefix(t)));
    } else if (type == "short") {
        // The narrow types keep the low bits: 40000 as a short is -25536, 300 as a byte is 44.
        value.SetShort(int16_t(uint16_t(DecimalPrefix(t))));
    } else if (type == "word") {
        value.SetWord(uint16_t(DecimalPrefix(t)));
    } else if (type == "byte") {
        value.SetByte(uint8_t(DecimalPrefix(t)));
    } else if (type == "char") {
        value.SetChar(int8_t(uint8_t(DecimalPrefix(t))));
    } else if (type == "bool") {
        // Numeric types read text without a number as 0, but a bool must be spelled exactly.
        if (text != "true" && text != "false") {
            message.Format("Invalid content for value '%s'", name.c_str());
            return Fail(message);
        }
        value.SetBool(text == "true");
    } else if (type == "float") {
        value.SetFloat(float(std::atof(t)));
    } else if (type == "double") {
        value.SetDouble(std::atof(t));
    } else {
        return true;  // an unknown type: the statement stands, nothing is stored
    }
    group.SetValue(name, value);
    return true;
}
