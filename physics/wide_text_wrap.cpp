/*
 * Prepares 16-bit character texts for display by putting binding names in place of placeholder
 * characters and by breaking text into lines. WrapWideText collects characters into words and
 * passes each finished word to AppendWordToLines, which either extends the last line or starts a
 * new one. Lines already in the list are kept, so the first word may join the caller's last line.
 */
#include "physics/wide_text_wrap.h"

namespace {

int PlaceholderBinding(uint16_t c)
{
    switch (c) {
    case 0x5B:
        return 0;
    case 0x5D:
        return 1;
    case 0x5E:
        return 2;
    case 0x5F:
        return 3;
    case 0xAB:
        return 4;
    case 0xBD:
        return 5;
    case 0xA2:
        return 6;
    default:
        return -1;
    }
}

}  // namespace

WideText &ReplaceInputButtonPlaceholders(WideText &out, const WideText &text, const InputNameLookup &names)
{
    // The result is built apart from out, so out and text may be the same object.
    WideText result;
    for (const uint16_t c : text) {
        const int binding = PlaceholderBinding(c);
        if (binding < 0 || !names) {
            result.push_back(c);
            continue;
        }
        const WideText name = names(binding);
        result.insert(result.end(), name.begin(), name.end());
    }
    out = std::move(result);
    return out;
}

void AppendWordToLines(WideLineList &lines, const WideText &word, float maximum, float scale,
                       const WideTextMeasure &measure)
{
    if (lines.empty()) {
        lines.push_back(word);
        return;
    }
    WideText candidate = lines.back();
    // A line left empty by a bar takes its first word without a leading blank.
    if (!candidate.empty() && !word.empty())
        candidate.push_back(0x20);
    candidate.insert(candidate.end(), word.begin(), word.end());
    const float width = measure ? measure(candidate) : 0.0f;
    // The limit itself is too wide: a width of 120 at scale 0.5 is 60 and does not fit a maximum
    // of 60. Without a measure the width counts as 0.
    if (width * scale < maximum)
        lines.back() = std::move(candidate);
    else
        lines.push_back(word);
}

void WrapWideText(WideLineList &lines, const WideText &text, float maximum, float scale, const WideTextMeasure &measure)
{
    WideText word;
    for (const uint16_t c : text) {
        if (c == 0x20 || c == 0x09) {
            if (!word.empty())
                AppendWordToLines(lines, word, maximum, scale, measure);
            word.clear();
        } else if (c == 0x7C) {
            if (!word.empty())
                AppendWordToLines(lines, word, maximum, scale, measure);
            // A bar before any line has nothing to close.
            if (!lines.empty() && !lines.back().empty())
                lines.emplace_back();
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // No separator follows the last word, so it is added here.
    if (!word.empty())
        AppendWordToLines(lines, word, maximum, scale, measure);
}
