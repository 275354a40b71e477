// Wide texts: formatting with argument and nested-text markers, and word wrapping.
#include "platform/aw_registry_key.h"
#include "platform/input_manager_win32.h"
#include "tests/ui/text/text_fixture.h"
#include "ui/text/wide_text.h"

#include <string>

using namespace text_test;

namespace {

class WideTextTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        Write("lang.def", "L l\r*en English\r");
        Write("SysTxt/sys_en.txt", Utf16File(u""));
        Write("LangTxt/lang_en.txt", Utf16File(u"0001 000 plain text\n"
                                               u"0002 000 \u00A71 of \u00A72\n"
                                               u"0003 000 \u00A72\u00A71\n"
                                               u"0004 000 ~1\n"
                                               u"0005 000 [\u00A712]\n"
                                               u"0006 000 \n"
                                               u"0007 000 nested \u00A71 stays\n"
                                               u"0008 000 \u00A70\u00A79~3|\n"
                                               u"0012 000 twelve\n"
                                               u"1234 000 one two three four\n"));
        CLocalizationManager::Create();
    }
    // Formats a text that must exist: a missing id fails the expectation inside, which is why the
    // test for id 99 calls WideText::Format itself.
    static std::u16string Format(int32_t id, const TextArgs &args)
    {
        WideText text;
        EXPECT_TRUE(text.Format(id, args, true));
        return text.ToU16();
    }
};

TEST_F(WideTextTest, MarkersInsertArgumentsAndNestedTexts)
{
    struct Case {
        int32_t id;
        TextArgs args;
        std::u16string expected;
    };
    // One byte that is not valid UTF-8 by itself. Arguments are widened byte by byte, so it comes
    // out as U+00E9.
    const char *const e9 = "\xE9";
    // The id for a nested text is read like a leading number: " 12abc" gives 12, hence "twelve".
    // Both digits of a marker count, so text 5 asks for argument 12 and not for argument 1
    // followed by a 2. A nested text goes in as it stands, with its own markers unfilled.
    const Case cases[] = {
        {1, {}, u"plain text"},
        {2, {"3", "10"}, u"3 of 10"},
        {3, {"a", "b"}, u"ba"},
        {2, {e9, ""}, u"\u00E9 of "},
        {4, {"1234"}, u"one two three four"},
        {4, {" 12abc"}, u"twelve"},
        {5, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "twelfth"}, u"[twelfth]"},
        {4, {"7"}, u"nested \u00A71 stays"},
        // Argument 0, an argument beyond the list and a nested id without text insert nothing.
        {8, {"x"}, u"|"},
        {6, {}, u""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Format(c.id, c.args), c.expected) << c.id;
    }
    WideText missing;
    // An id without a text makes Format fail, unlike text 6, which exists and is merely empty.
    EXPECT_FALSE(missing.Format(99, {}, true));
    EXPECT_TRUE(missing.IsEmpty());
}

// A text as UTF-8: ASCII as it stands, ISO 8859-1 letters and the codes beyond in two and three
// bytes.
TEST(WideTextUtf8, EachCodeBecomesItsUtf8Bytes)
{
    // The last case holds the edges of the encoding: U+07FF is the last code of two bytes, U+0800
    // the first of three and U+FFFF the last that fits in 16 bits. The narrow literals are split
    // because \x takes every hex digit that follows, so the 'c' of "cke" and the '1' would
    // otherwise join the escape.
    const struct {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"Time left 2:00", "Time left 2:00"},
        {u"Dr\u00FCcke \u00A71", "Dr\xC3\xBC"
                                 "cke \xC2\xA7"
                                 "1"},
        {u"\u07FF\u0800\u20AC\uFFFF", "\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WideText::FromU16(c.text).ToUtf8(), c.utf8);
}

TEST_F(WideTextTest, AssignAndConcat)
{
    WideText a;
    a.AssignNarrow("");
    EXPECT_TRUE(a.IsEmpty());
    // An empty text holds no buffer at all, and joining two of them is still empty.
    EXPECT_FALSE(a.HasBuffer());
    EXPECT_TRUE(a.Concat(WideText()).IsEmpty());
    a.AssignNarrow("ab\xFF");
    EXPECT_EQ(a.ToU16(), u"ab\u00FF");
    // AssignWide takes no length, so the array ends with a 0.
    const uint16_t wide[] = {0x20AC, 'x', 0};
    WideText b;
    b.AssignWide(wide);
    EXPECT_EQ(a.Concat(b).ToU16(), u"ab\u00FF\u20ACx");
    // Concat returns a new text and leaves its left side as it was.
    EXPECT_EQ(a.ToU16(), u"ab\u00FF");
    // Assigning a text to itself must not release the characters before they are copied.
    a.Assign(a);
    EXPECT_EQ(a.Length(), 3u);
    // Taking over an empty text gives up the buffer held until now.
    a.Assign(WideText());
    EXPECT_FALSE(a.HasBuffer());
}

TEST_F(WideTextTest, PlaceholdersStayWithoutAnInputManager)
{
    WideText out;
    // '[' is a placeholder, but with no input manager to name the button the text is copied
    // unchanged.
    ReplaceInputButtonPlaceholders(out, WideText::FromU16(u"Press [ to jump"));
    EXPECT_EQ(out.ToU16(), u"Press [ to jump");
}

TEST_F(WideTextTest, FormattingWithArgumentsInsertsArgumentsAndLeavesTildes)
{
    struct Case {
        int32_t id;
        TextArgs args;
        std::u16string expected;
    };
    const Case cases[] = {
        {2, {"3", "10"}, u"3 of 10"},
        {3, {"a", "b"}, u"ba"},
        {4, {"1234"}, u"~1"},  // no nested texts here
        {8, {"x"}, u"~3|"},    // argument 0 and one beyond the list insert nothing
        {99, {"x"}, u""},      // no text of that id
    };
    for (const Case &c : cases) {
        // The old content shows that the output is replaced and not added to; for id 99 it must
        // end up empty.
        WideText out = WideText::FromU16(u"old");
        FormatTextWithArguments(c.id, c.args, out);
        EXPECT_EQ(out.ToU16(), c.expected) << c.id;
    }
}

TEST_F(WideTextTest, EachPlaceholderNamesItsBinding)
{
    CAWRegistryKey key;
    ASSERT_TRUE(key.Create("Software\\QEL\\TovrandelBrontavax", HKEY_CURRENT_USER_ROOT));
    // The value names count from 1 and the bindings from 0: P1Input1Name holds "n0" and
    // P1Input7Name holds "n6".
    for (int binding = 0; binding < 7; ++binding)
        key.SetStringValue(("P1Input" + std::to_string(binding + 1) + "Name").c_str(),
                           ("n" + std::to_string(binding)).c_str());
    // The names are stored and the key closed before the manager is created, so they are there for
    // it from the start.
    key.Close();
    CInputManagerWin32::Create();
    WideText out = WideText::FromU16(u"old");
    ReplaceInputButtonPlaceholders(out, WideText::FromU16(u"Press [ to jump"));
    // The stored "n0" is shown in capitals.
    EXPECT_EQ(out.ToU16(), u"Press N0 to jump");
    // The seven placeholder characters stand for bindings 0 to 6 in this order; the 'x' is
    // ordinary text and stays.
    ReplaceInputButtonPlaceholders(out, WideText::FromU16(u"[]^_\u00AB\u00BD\u00A2x"));
    EXPECT_EQ(out.ToU16(), u"N0N1N2N3N4N5N6x");
    // TextTest::TearDown does not destroy this manager. Left alive, it would reach later tests in
    // the same process, and PlaceholdersStayWithoutAnInputManager relies on there being none.
    CInputManagerWin32::DestroyInstance();
}

// Wrapping measures words with the current font, so these tests need the manager with its font as
// well as the text renderer.
class WrapTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        Manager();
        CTextRenderer::Create();
    }
    std::vector<std::u16string> Wrap(const std::u16string &text, float width)
    {
        WideTextList lines;
        WrapWideText(lines, WideText::FromU16(text), width, 1.0f);
        std::vector<std::u16string> out;
        for (const WideText &line : lines) {
            out.push_back(line.ToU16());
        }
        return out;
    }
};

TEST_F(WrapTest, WordsJoinWhileTheLineFits)
{
    using Lines = std::vector<std::u16string>;
    // 'a' is 12 pixels, ' ' 6: "aa aa" is 54 pixels.
    EXPECT_EQ(Wrap(u"aa aa  aa", 55.0f), (Lines{u"aa aa", u"aa"}));
    // The limit itself is already too wide: 54 pixels do not fit in 54, so each word gets its own
    // line. Runs of blanks leave no trace in the lines.
    EXPECT_EQ(Wrap(u"aa aa  aa", 54.0f), (Lines{u"aa", u"aa", u"aa"}));
    EXPECT_EQ(Wrap(u"ab|cd", 1000.0f), (Lines{u"ab", u"cd"}));
    // The second bar finds no open line to close, so two bars in a row give no empty line.
    EXPECT_EQ(Wrap(u"ab||cd", 1000.0f), (Lines{u"ab", u"cd"}));
    EXPECT_EQ(Wrap(u"   \t ", 1000.0f), Lines{});
    // Ten letters are 120 pixels, far over 20, yet the word is kept whole instead of being split.
    EXPECT_EQ(Wrap(u"aaaaaaaaaa a", 20.0f), (Lines{u"aaaaaaaaaa", u"a"}));
}

TEST_F(WrapTest, ABarClosesOnlyALineThatHoldsSomething)
{
    using Lines = std::vector<std::u16string>;
    EXPECT_EQ(Wrap(u"|aa", 1000.0f), Lines{u"aa"});  // no line yet: nothing to close
    EXPECT_EQ(Wrap(u"", 1000.0f), Lines{});
    // A word too wide for any line stands alone, after the empty line the bar made.
    EXPECT_EQ(Wrap(u"aa|aaaaaaaaaa", 50.0f), (Lines{u"aa", u"", u"aaaaaaaaaa"}));
}

TEST_F(WrapTest, TheWidestLineGivesTheMaximumWidth)
{
    // 'a' is 12 pixels, ' ' 6.
    const WideTextList lines = {WideText::FromU16(u"aa"), WideText::FromU16(u"aa aa"), WideText()};
    // 24 + 6 + 24 from the middle line; the empty text adds nothing, and a list without lines
    // measures 0.
    EXPECT_EQ(GetMaxLineWidth(lines), 54.0f);
    EXPECT_EQ(GetMaxLineWidth(WideTextList{}), 0.0f);
}

TEST_F(WrapTest, TheScaleMultipliesEveryWidth)
{
    WideTextList lines;
    WrapWideText(lines, WideText::FromU16(u"aa aa"), 55.0f, 1.0f);
    EXPECT_EQ(lines.size(), 1u);  // 54 pixels
    // Emptied so that the second count cannot include the line from the first call.
    lines.clear();
    WrapWideText(lines, WideText::FromU16(u"aa aa"), 55.0f, 2.0f);
    // At twice the size one word is 48 pixels and fits in 55, but the two together do not.
    EXPECT_EQ(lines.size(), 2u);  // 108
}

}  // namespace
