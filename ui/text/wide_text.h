// Wide texts: strings of 16-bit codes, one character each (codes 0x00..0xFF are ISO 8859-1).
// Every text the game shows is one of these, built from a localised text id and 8-bit string
// arguments by WideText::Format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The 8-bit argument strings of a formatting call (not owned: they must outlive the call).
using TextArgs = std::vector<const char *>;

class WideText {
public:
    WideText() = default;
    // The text of a localised id (FormatId with the report-missing flag clear).
    explicit WideText(int32_t textId);
    // The formatted text of a localised id (Format with the report-missing flag clear).
    WideText(int32_t textId, const TextArgs &args);
    WideText(const WideText &) = default;
    WideText(WideText &&) noexcept = default;
    WideText &operator=(const WideText &other)
    {
        Assign(other);
        return *this;
    }
    WideText &operator=(WideText &&) noexcept = default;

    void Assign(const WideText &other);
    // Widens every byte up to the terminator (no code-page conversion).
    void AssignNarrow(const char *text);
    // Copies codes up to the zero terminator.
    void AssignWide(const uint16_t *text);
    WideText Concat(const WideText &other) const;

    // Builds the text of an id: a section sign (U+00A7) and digits N insert argument N widened
    // (arguments count from 1); a tilde and digits N insert the localised text whose id is
    // argument N read as a decimal integer. False (and an empty text) when the flag is set and
    // the id has no text.
    bool Format(int32_t textId, TextArgs args, bool reportMissing);
    bool FormatId(int32_t textId, bool reportMissing);

    size_t Length() const { return m_codes.size(); }
    bool IsEmpty() const { return m_codes.empty(); }
    uint16_t operator[](size_t index) const { return m_codes[index]; }
    uint16_t &operator[](size_t index) { return m_codes[index]; }
    void Append(uint16_t code) { m_codes.push_back(code); }
    void Append(const WideText &other) { m_codes.insert(m_codes.end(), other.m_codes.begin(), other.m_codes.end()); }
    void Clear() { std::vector<uint16_t>().swap(m_codes); }
    // Whether the text holds a buffer at all (an empty text after Clear holds none).
    bool HasBuffer() const { return m_codes.capacity() != 0; }
    const std::vector<uint16_t> &Codes() const { return m_codes; }
    bool operator==(const WideText &other) const { return m_codes == other.m_codes; }
    // The codes as UTF-16, for messages and tests.
    std::u16string ToU16() const { return std::u16string(m_codes.begin(), m_codes.end()); }
    // The codes as UTF-8, for the debug stream and the standard output.
    std::string ToUtf8() const;
    static WideText FromU16(const std::u16string &text);

private:
    std::vector<uint16_t> m_codes;
};

using WideTextList = std::vector<WideText>;

// Copies the text, replacing the placeholder codes '[' ']' '^' '_' 0xAB 0xBD 0xA2 by the display
// names of the input bindings 0 to 6 (kept as they are while no input manager exists).
void ReplaceInputButtonPlaceholders(WideText &out, const WideText &text);

// Breaks the text into lines (words between blanks and tabs, '|' forces a break) no wider than
// maxWidth, measured with CTextRenderer::GetTextWidth times the scale, and appends them.
void WrapWideText(WideTextList &lines, const WideText &text, float maxWidth, float scale);
void AppendWordToLines(WideTextList &lines, const WideText &word, float maxWidth, float scale);
// The widest of the lines by CTextRenderer::GetTextWidth; 0 for no lines or no renderer.
float GetMaxLineWidth(const WideTextList &lines);

// The localised text of the id with each section sign (U+00A7) and the decimal digits after it
// replaced by that argument (counted from 1), widened; a number that names no argument inserts
// nothing. Tildes are copied as they stand (WideText::Format also inserts nested texts). An id
// without text gives an empty text.
void FormatTextWithArguments(int32_t textId, const TextArgs &arguments, WideText &out);
