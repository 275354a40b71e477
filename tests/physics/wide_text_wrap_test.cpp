// Word wrap of wide texts and the input-button placeholders.
#include "physics/wide_text_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how wide text breaks into lines at blanks, bars and the width limit, and how placeholder
// characters turn into button names. W and S convert to and from narrow strings, so the cases can
// be plain literals.
WideText W(const std::string &s) { return WideText(s.begin(), s.end()); }
std::string S(const WideText &w) { return std::string(w.begin(), w.end()); }

// Every character is 10 pixels wide.
const WideTextMeasure kMeasure = [](const WideText &t) { return float(t.size()) * 10.0f; };

std::vector<std::string> Wrap(const std::string &text, float maximum)
{
    WideLineList lines;
    WrapWideText(lines, W(text), maximum, 1.0f, kMeasure);
    std::vector<std::string> out;
    for (const WideText &line : lines)
        out.push_back(S(line));
    return out;
}

TEST(WrapWideText, Cases)
{
    struct Case {
        std::string text;
        float maximum;
        std::vector<std::string> lines;
    };
    // A word wider than the limit stays whole: "enormousword" is 120 pixels against 50 and gets
    // its own line. Behind a bar it also leaves an empty line, while a doubled bar leaves none.
    const std::vector<Case> cases = {
        // "one two" is 70 pixels: it fits below 71, and "one two three" does not.
        {"one two  three", 71.0f, {"one two", "three"}},
        {"ab|cd", 1000.0f, {"ab", "cd"}},
        {"ab||cd", 1000.0f, {"ab", "cd"}},
        {"   \t ", 1000.0f, {}},
        {"", 1000.0f, {}},
        {"|ab", 1000.0f, {"ab"}},
        {"tiny enormousword x", 50.0f, {"tiny", "enormousword", "x"}},
        {"ab|enormousword", 50.0f, {"ab", "", "enormousword"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Wrap(c.text, c.maximum), c.lines) << '"' << c.text << '"';
}

TEST(WrapWideText, ScaleMultipliesTheWidth)
{
    WideLineList lines;
    // Seven characters at scale 2 measure 140 pixels, so a text that fits at scale 1 is split.
    WrapWideText(lines, W("one two"), 71.0f, 2.0f, kMeasure);
    EXPECT_EQ(lines.size(), 2u);
}

TEST(ReplaceInputButtonPlaceholders, EachPlaceholderNamesItsBinding)
{
    const InputNameLookup names = [](int binding) { return W("<" + std::to_string(binding) + ">"); };
    WideText out = W("old");
    // The old content of the output is replaced, not extended.
    ReplaceInputButtonPlaceholders(out, W("Press [ to jump"), names);
    EXPECT_EQ(S(out), "Press <0> to jump");
    // The seven placeholder codes, in the order of bindings 0 to 6.
    WideText all = {0x5B, 0x5D, 0x5E, 0x5F, 0xAB, 0xBD, 0xA2, 'x'};
    ReplaceInputButtonPlaceholders(out, all, names);
    EXPECT_EQ(S(out), "<0><1><2><3><4><5><6>x");
}

}  // namespace
