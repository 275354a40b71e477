// The utility library's string: 8-bit characters in the Windows ANSI code page (1252), with
// comparison, case conversion, searching, slicing and printf-style formatting. Comparisons are
// by byte value; case conversion follows the code page (accented letters included).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <ostream>
#include <string>

class CAWString {
public:
    // Format's shared buffer holds this many bytes with the terminator; longer results are cut.
    static constexpr size_t kFormatBufferSize = 32768;

    CAWString() = default;
    CAWString(const char *text) : m_text(text ? text : "") {}
    CAWString(const char *bytes, size_t length) : m_text(bytes ? std::string(bytes, length) : std::string()) {}
    CAWString(const std::string &text) : m_text(text) {}
    CAWString(const CAWString &other) = default;
    CAWString &operator=(const CAWString &other) = default;
    CAWString &operator=(const char *text)
    {
        Assign(text);
        return *this;
    }

    void Assign(const CAWString &other) { m_text = other.m_text; }
    void Assign(const char *text) { m_text = text ? text : ""; }
    void Clear() { m_text.clear(); }

    const char *c_str() const { return m_text.c_str(); }
    const std::string &str() const { return m_text; }
    int GetLength() const { return int(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    // The character at the index; 0 outside the string.
    char GetAt(int index) const { return index >= 0 && size_t(index) < m_text.size() ? m_text[size_t(index)] : 0; }

    bool operator==(const CAWString &other) const { return m_text == other.m_text; }
    bool operator!=(const CAWString &other) const { return m_text != other.m_text; }
    bool operator<(const CAWString &other) const { return m_text < other.m_text; }
    bool operator>(const CAWString &other) const { return m_text > other.m_text; }
    bool operator==(const char *text) const { return m_text == (text ? text : ""); }
    bool operator!=(const char *text) const { return !(*this == text); }
    bool operator<(const char *text) const { return m_text < (text ? text : ""); }
    bool operator>(const char *text) const { return m_text > (text ? text : ""); }

    // Both sides lower-cased, then compared by byte: negative, 0 (equal) or positive.
    int CompareNoCase(const CAWString &other) const;
    int CompareNoCase(const char *text) const;

    bool Contains(char c) const { return m_text.find(c) != std::string::npos; }
    bool ContainsAnyOf(const char *characters) const;
    bool ContainsAnyOf(const CAWString &characters) const { return ContainsAnyOf(characters.c_str()); }
    bool ContainsBlank() const { return Contains(' '); }

    void MakeUpper();
    void MakeLower();

    void Append(char c) { m_text += c; }
    void Append(const char *text) { m_text += text ? text : ""; }
    void Append(const CAWString &other) { m_text += other.m_text; }
    void Prepend(const char *text) { m_text.insert(0, text ? text : ""); }
    void Prepend(const CAWString &other) { m_text.insert(0, other.m_text); }

    // In place. Mid keeps at most count characters from start (0 <= start < length); any other
    // start, or a negative count, leaves the string as it is; a count of 0 empties it.
    void Mid(int start, int count);
    // Keep that many characters from the start or the end; a negative count or one of at least
    // the length leaves the string as it is; 0 empties it.
    void Left(int count);
    void Right(int count);

    // printf rules; the result is cut to kFormatBufferSize - 1 characters.
    void Format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char *format, va_list arguments);

private:
    std::string m_text;
};

CAWString operator+(const CAWString &left, const CAWString &right);
CAWString operator+(const CAWString &left, const char *right);
CAWString operator+(const CAWString &left, char right);
CAWString operator+(char left, const CAWString &right);
CAWString operator+(const char *left, const CAWString &right);

// The code page's case conversion of one character.
char AnsiToUpper(char c);
char AnsiToLower(char c);
// The code page's characters as 16-bit text, and back ('?' for what the code page lacks).
std::u16string AnsiToWide(const std::string &text);
std::string WideToAnsi(const std::u16string &text);

inline std::ostream &operator<<(std::ostream &out, const CAWString &text) { return out << text.str(); }
