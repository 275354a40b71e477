// Wide texts prepared for display: the input-button placeholder characters replaced by the
// names of the player's bindings, and a text broken into lines no wider than a width. The
// text measure and the binding names come from the caller (the text renderer and the input
// manager), so the wrap works with any font.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

using WideText = std::vector<uint16_t>;
using WideLineList = std::vector<WideText>;

// Width of a text in pixels of the current font.
using WideTextMeasure = std::function<float(const WideText &)>;
// The display name of binding 0..6.
using InputNameLookup = std::function<WideText(int binding)>;

// Copies the text into out, each of [ ] ^ _ « ½ ¢ replaced by the name of binding 0..6.
WideText &ReplaceInputButtonPlaceholders(WideText &out, const WideText &text, const InputNameLookup &names);

// Appends the text's words to the lines: blanks and tabs separate words, '|' breaks the line,
// and a line grows only while its measured width times the scale stays below the maximum. A
// word wider than the maximum stands alone on its line.
void WrapWideText(WideLineList &lines, const WideText &text, float maximum, float scale,
                  const WideTextMeasure &measure);
void AppendWordToLines(WideLineList &lines, const WideText &word, float maximum, float scale,
                       const WideTextMeasure &measure);
