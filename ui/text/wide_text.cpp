// Wide texts, their formatting, the input-button placeholders and word wrapping.
#include "ui/text/wide_text.h"

#include <cstdlib>

#include "platform/input_manager_win32.h"
#include "ui/text/localization_manager.h"
#include "ui/text/text_renderer.h"

namespace {

constexpr uint16_t kSectionSign = 0x00A7;
constexpr uint16_t kTilde = 0x007E;

// Reads the decimal digits at `at` (consuming them); 0 when there are none. Saturates instead
// of overflowing on absurdly long digit runs.
uint32_t ReadNumber(const uint16_t *text, size_t *at)
{
    uint32_t n = 0;
    // The zero terminator is not a digit, so the scan cannot run past the end of the text.
    while (text[*at] >= u'0' && text[*at] <= u'9') {
        const uint32_t digit = text[*at] - u'0';
        // The test comes before the multiplication: 429496729 followed by 5 still fits as
        // 4294967295, while followed by 6 it saturates. Once saturated, the value stays there for
        // all further digits.
        n = n > (UINT32_MAX - digit) / 10 ? UINT32_MAX : n * 10 + digit;
        ++*at;
    }
    return n;
}

}  // namespace

WideText::WideText(int32_t textId) { FormatId(textId, false); }

WideText::WideText(int32_t textId, const TextArgs &args) { Format(textId, args, false); }

// Each code is encoded by itself in one to three bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2
// 82 AC.
std::string WideText::ToUtf8() const
{
    std::string out;
    for (const uint16_t code : m_codes) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

WideText WideText::FromU16(const std::u16string &text)
{
    WideText out;
    out.m_codes.assign(text.begin(), text.end());
    return out;
}

void WideText::Assign(const WideText &other)
{
    if (this == &other) {
        return;
    }
    // Copying an empty vector could keep the old capacity; Clear gives the buffer up, so HasBuffer
    // is false afterwards.
    if (other.m_codes.empty()) {
        Clear();
        return;
    }
    m_codes = other.m_codes;
}

void WideText::AssignNarrow(const char *text)
{
    Clear();
    for (const char *p = text; p && *p; ++p) {
        // Without the cast, a byte such as 0xE9 would be sign-extended to 0xFFE9 where char is
        // signed.
        m_codes.push_back(static_cast<uint8_t>(*p));
    }
}

void WideText::AssignWide(const uint16_t *text)
{
    // Frees the old codes before reading, so the source must not point into this text's own
    // buffer. A null source leaves the text empty.
    Clear();
    for (const uint16_t *p = text; p && *p; ++p) {
        m_codes.push_back(*p);
    }
}

WideText WideText::Concat(const WideText &other) const
{
    WideText out;
    out.m_codes.reserve(m_codes.size() + other.m_codes.size());
    out.m_codes = m_codes;
    out.Append(other);
    return out;
}

// Runs with no arguments, so each marker in the text disappears along with its digits.
bool WideText::FormatId(int32_t textId, bool reportMissing) { return Format(textId, TextArgs(), reportMissing); }

// Expands the markers in one pass. With arguments "3" and "120", a source of section sign, 1, " of
// ", tilde, 2 gives "3 of " followed by the text of id 120.
bool WideText::Format(int32_t textId, TextArgs args, bool reportMissing)
{
    Clear();
    CLocalizationManager *const manager = CLocalizationManager::GetExisting();
    const uint16_t *const source = manager ? manager->GetText(textId) : nullptr;
    if (!source) {
        // With the flag clear the caller promised a text; an empty one is the safe answer.
        return !reportMissing;
    }
    // A marker whose number names no argument, or whose nested id has no text, inserts nothing.
    auto argument = [&](uint32_t n) -> const char * { return n >= 1 && n <= args.size() ? args[n - 1] : nullptr; };
    size_t at = 0;
    while (source[at] != 0) {
        const uint16_t code = source[at++];
        if (code == kSectionSign) {
            // All digits are taken, so 12 after the sign means argument 12, not argument 1
            // followed by a "2". They are consumed even if there is no such argument.
            const char *const text = argument(ReadNumber(source, &at));
            for (const char *p = text; p && *p; ++p) {
                m_codes.push_back(static_cast<uint8_t>(*p));
            }
        } else if (code == kTilde) {
            const char *const text = argument(ReadNumber(source, &at));
            if (text) {
                // An argument that does not start with a number reads as id 0. The nested text is
                // copied as it stands, without expanding its markers, so texts that name each
                // other cannot recurse.
                const uint16_t *const nested = manager->GetText(std::atoi(text));
                for (const uint16_t *p = nested; p && *p; ++p) {
                    m_codes.push_back(*p);
                }
            }
        } else {
            m_codes.push_back(code);
        }
    }
    return true;
}

void ReplaceInputButtonPlaceholders(WideText &out, const WideText &text)
{
    // The position in this table is the binding number: 0x5D stands second, so it gives binding 1.
    static constexpr uint16_t kPlaceholders[] = {0x5B, 0x5D, 0x5E, 0x5F, 0xAB, 0xBD, 0xA2};
    const CInputManagerWin32 *const input = CInputManagerWin32::GetExisting();
    // Built separately so that out and text may be the same object. Codes within an inserted name
    // are not looked up again.
    WideText result;
    for (size_t i = 0; i < text.Length(); ++i) {
        const uint16_t code = text[i];
        int binding = -1;
        for (int b = 0; b < 7; ++b) {
            if (kPlaceholders[b] == code) {
                binding = b;
            }
        }
        if (binding < 0 || !input) {
            result.Append(code);
            continue;
        }
        for (const char16_t c : input->GetInputName(binding)) {
            result.Append(static_cast<uint16_t>(c));
        }
    }
    out = std::move(result);
}

void AppendWordToLines(WideTextList &lines, const WideText &word, float maxWidth, float scale)
{
    if (lines.empty()) {
        // The first word is taken without measuring. A word is never split, so one wider than the
        // limit stands alone on an overlong line.
        lines.push_back(word);
        return;
    }
    WideText candidate = lines.back();
    // No blank is added to an empty line, such as the one a forced break has just opened.
    if (!candidate.IsEmpty() && !word.IsEmpty()) {
        candidate.Append(u' ');
    }
    candidate.Append(word);
    CTextRenderer *const renderer = CTextRenderer::GetExisting();
    // Without a renderer the width counts as 0, so words keep joining the same line for any
    // positive limit.
    const float width = renderer ? static_cast<float>(renderer->GetTextWidth(candidate, false)) : 0.0f;
    // The comparison is strict: with a limit of 100, a scaled width of 99 still joins the line and
    // exactly 100 starts a new one.
    if (width * scale < maxWidth) {
        lines.back() = std::move(candidate);
    } else {
        lines.push_back(word);
    }
}

// The list is not cleared first, so the first word may join the last line already in it. Runs of
// blanks and tabs collapse, since empty words are skipped.
void WrapWideText(WideTextList &lines, const WideText &text, float maxWidth, float scale)
{
    WideText word;
    for (size_t i = 0; i < text.Length(); ++i) {
        const uint16_t code = text[i];
        if (code == u' ' || code == u'\t') {
            if (!word.IsEmpty()) {
                AppendWordToLines(lines, word, maxWidth, scale);
            }
            word.Clear();
        } else if (code == u'|') {
            if (!word.IsEmpty()) {
                AppendWordToLines(lines, word, maxWidth, scale);
            }
            // Opens a line only after a non-empty one: "a||b" gives two lines and a leading bar
            // gives none. A trailing bar leaves an empty last line.
            if (!lines.empty() && !lines.back().IsEmpty()) {
                lines.emplace_back();
            }
            word.Clear();
        } else {
            word.Append(code);
        }
    }
    // The last word has no separator behind it to trigger the append.
    if (!word.IsEmpty()) {
        AppendWordToLines(lines, word, maxWidth, scale);
    }
}

// Widths are unscaled here, so a caller that wrapped with a scale other than 1 has to apply it to
// the result.
float GetMaxLineWidth(const WideTextList &lines)
{
    const CTextRenderer *const renderer = CTextRenderer::GetExisting();
    float widest = 0.0f;
    if (!renderer) {
        return widest;
    }
    for (const WideText &line : lines) {
        const float width = renderer->GetTextWidth(line, false);
        if (width > widest) {
            widest = width;
        }
    }
    return widest;
}

void FormatTextWithArguments(int32_t textId, const TextArgs &arguments, WideText &out)
{
    out.Clear();
    const CLocalizationManager *const manager = CLocalizationManager::GetExisting();
    const uint16_t *const source = manager ? manager->GetText(textId) : nullptr;
    if (!source) {
        return;
    }
    size_t at = 0;
    while (source[at] != 0) {
        const uint16_t code = source[at++];
        // Only the section sign is a marker here: with arguments "5" and "x", a source of section
        // sign, 2, tilde, 1 gives "x~1".
        if (code != kSectionSign) {
            out.Append(code);
            continue;
        }
        const uint32_t n = ReadNumber(source, &at);
        const char *const text = n >= 1 && n <= arguments.size() ? arguments[n - 1] : nullptr;
        for (const char *p = text; p && *p; ++p) {
            out.Append(static_cast<uint8_t>(*p));
        }
    }
}
