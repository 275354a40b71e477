// Wide texts: formatting with argument and nested-text markers, and word wrapping.
#include "tests/ui/text/text_fixture.h"
#include "ui/text/wide_text.h"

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
    const char *const e9 = "\xE9";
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
    EXPECT_FALSE(missing.Format(99, {}, true));
    EXPECT_TRUE(missing.IsEmpty());
}

TEST_F(WideTextTest, AssignAndConcat)
{
    WideText a;
    a.AssignNarrow("");
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_FALSE(a.HasBuffer());
    EXPECT_TRUE(a.Concat(WideText()).IsEmpty());
    a.AssignNarrow("ab\xFF");
    EXPECT_EQ(a.ToU16(), u"ab\u00FF");
    const uint16_t wide[] = {0x20AC, 'x', 0};
    WideText b;
    b.AssignWide(wide);
    EXPECT_EQ(a.Concat(b).ToU16(), u"ab\u00FF\u20ACx");
    EXPECT_EQ(a.ToU16(), u"ab\u00FF");
    a.Assign(a);
    EXPECT_EQ(a.Length(), 3u);
    a.Assign(WideText());
    EXPECT_FALSE(a.HasBuffer());
}

TEST_F(WideTextTest, PlaceholdersStayWithoutAnInputManager)
{
    WideText out;
    ReplaceInputButtonPlaceholders(out, WideText::FromU16(u"Press [ to jump"));
    EXPECT_EQ(out.ToU16(), u"Press [ to jump");
}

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
    EXPECT_EQ(Wrap(u"aa aa  aa", 54.0f), (Lines{u"aa", u"aa", u"aa"}));
    EXPECT_EQ(Wrap(u"ab|cd", 1000.0f), (Lines{u"ab", u"cd"}));
    EXPECT_EQ(Wrap(u"ab||cd", 1000.0f), (Lines{u"ab", u"cd"}));
    EXPECT_EQ(Wrap(u"   \t ", 1000.0f), Lines{});
    EXPECT_EQ(Wrap(u"aaaaaaaaaa a", 20.0f), (Lines{u"aaaaaaaaaa", u"a"}));
}

}  // namespace
