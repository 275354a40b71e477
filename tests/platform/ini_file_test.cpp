// Ini text documents: reverse order, trimming and quotes, CR LF lines, the joined names of lines
// without "=", lookups, and what happens to keys without a section.
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// "section:key=value" for every key, in iteration order.
std::vector<std::string> Walk(const CIniFile &ini)
{
    std::vector<std::string> entries;
    // The walk follows the list as stored, which is why the expected vectors below start with what
    // comes last in the text.
    for (auto s = ini.GetFirstSection(); !s.IsEnd(); s.Next())
        for (auto k = s.Get()->GetFirstKey(); !k.IsEnd(); k.Next())
            entries.push_back(std::string(s.Get()->GetName()) + ":" + k.Get()->GetName() + "=" + k.Get()->GetValue());
    return entries;
}

TEST(IniFile, SectionsAndKeysComeInReverseOrder)
{
    const CIniFile ini("[a]\nx=1\nw=0\n[b]\ny=2\n");
    // Both levels are reversed: section b comes before a, and within a the later w comes before x.
    EXPECT_EQ(Walk(ini), (std::vector<std::string>{"b:y=2", "a:w=0", "a:x=1"}));
}

TEST(IniFile, TrimmingAndQuotes)
{
    // One surrounding pair of quotes is removed, and only when both ends are present: four quotes
    // leave two, and a lone quote stays as the value. Names lose their quotes too. The first "="
    // splits the line, so k=a=b gives the value a=b.
    const struct {
        const char *line;
        const char *name;
        const char *value;
    } cases[] = {
        {"  key  =  value  ", "key", "value"},
        {"k=\"quoted value\"", "k", "quoted value"},
        {"k=\"\"", "k", ""},
        {"k=\"", "k", "\""},
        {"k=\"\"\"\"", "k", "\"\""},
        {"\"q\"=v", "q", "v"},
        {"k=a=b", "k", "a=b"},
        {"k=", "k", ""},
    };
    for (const auto &c : cases) {
        const std::string text = std::string("[s]\n") + c.line;
        const CIniFile ini(text.c_str());
        const auto entries = Walk(ini);
        ASSERT_EQ(entries.size(), 1u) << c.line;
        EXPECT_EQ(entries[0], std::string("s:") + c.name + "=" + c.value) << c.line;
    }
}

TEST(IniFile, CrLfLinesAndALastLineWithoutLineFeed)
{
    const CIniFile ini("[s]\r\na=1\r\nb = 2");
    // The carriage return ends up in neither the section name nor the value: a is "1", not "1"
    // followed by CR.
    EXPECT_EQ(Walk(ini), (std::vector<std::string>{"s:b=2", "s:a=1"}));
}

TEST(IniFile, ALineWithoutEqualsJoinsTheNextKeysName)
{
    const CIniFile ini("[s]\n; a comment\nkey=value\n");
    // A leading ";" has no special meaning. The name begins at that line and runs over the line
    // feed to the next "=", then the following line is parsed again on its own. The joined key is
    // made first, so reverse order puts it last.
    EXPECT_EQ(Walk(ini), (std::vector<std::string>{"s:key=value", "s:; a comment\nkey=value"}));
}

TEST(IniFile, ALineOfBlanksMakesASecondIdenticalKey)
{
    const CIniFile ini("[s]\n   \nkey=value\n");
    // The joined name is "   \nkey", and trimming takes off the blanks and the line feed, leaving
    // a plain "key" beside the real one.
    EXPECT_EQ(Walk(ini), (std::vector<std::string>{"s:key=value", "s:key=value"}));
}

TEST(IniFile, LinesWithoutEqualsToTheEndAreSkipped)
{
    const CIniFile ini("[s]\nk=v\njust text\nmore text");
    // No "=" follows these lines, so there is nothing to complete a name with and no key is made.
    EXPECT_EQ(Walk(ini), (std::vector<std::string>{"s:k=v"}));
}

TEST(IniFile, KeysBeforeTheFirstSectionNeedADefaultSection)
{
    const CIniFile plain("k=v\n[s]\nx=1\n");
    EXPECT_EQ(Walk(plain), (std::vector<std::string>{"s:x=1"}));
    const CIniFile withDefault("  main ", "k=v\n[s]\nx=1\n");
    // The default section's name is trimmed like a parsed one, and being made before [s] it comes
    // last.
    EXPECT_EQ(Walk(withDefault), (std::vector<std::string>{"s:x=1", "main:k=v"}));
}

TEST(IniFile, ASectionLineWithoutClosingBracketOpensNoSection)
{
    const CIniFile ini("[s]\na=1\n[broken\nb=2\n");
    // The broken line neither opens a section nor joins its text to b's name; b simply stays in s.
    EXPECT_EQ(Walk(ini), (std::vector<std::string>{"s:b=2", "s:a=1"}));
}

TEST(IniFile, DuplicatesAreKeptAndLookupsTakeTheFirstInListOrder)
{
    const CIniFile ini("[a]\nk=1\n[b]\nk=2\nk=3\n[c]\n");
    ASSERT_NE(ini.FindSection("b"), nullptr);
    EXPECT_STREQ(ini.FindSection("b")->GetName(), "b");
    // k=3 stands after k=2 in the text but before it in the list, so within a section the last one
    // written wins.
    EXPECT_STREQ(ini.GetValue("b", "k", "none"), "3");
    EXPECT_STREQ(ini.GetValue("a", "k", "none"), "1");
    EXPECT_STREQ(ini.GetValue("a", "K", "none"), "none");  // names compare with their case
    EXPECT_STREQ(ini.GetValue("z", "k", "none"), "none");
    EXPECT_EQ(ini.FindSection(nullptr), nullptr);
    EXPECT_STREQ(ini.FindSection("c")->GetValue("k", "d"), "d");
}

TEST(IniFile, JoinedNamesStopAtTheirBudget)
{
    // Many lines without "=" before one key: each would carry the rest of the text in its name.
    std::string text = "[s]\n";
    // Each line is 13 bytes, about 520 KB in all. Without a limit the joined names would add up to
    // roughly 13 * 40000 * 40000 / 2 bytes, over 10 GB.
    const int lines = 40000;
    for (int i = 0; i < lines; ++i)
        text += "comment line\n";
    text += "k=v\n";
    const CIniFile ini(text.c_str());
    size_t keys = 0, bytes = 0;
    for (auto k = ini.GetFirstSection().Get()->GetFirstKey(); !k.IsEnd(); k.Next()) {
        ++keys;
        bytes += std::strlen(k.Get()->GetName());
    }
    // Fewer keys than lines shows that lines past the budget make no joined key; more than one
    // shows that some still did.
    EXPECT_LT(keys, size_t(lines));
    EXPECT_GT(keys, 1u);
    // The extra byte is the name of the real key "k", which is not a joined name.
    EXPECT_LE(bytes, CIniFile::kJoinedNameBudget + 1);
    EXPECT_STREQ(ini.GetValue("s", "k", "none"), "v");
}

TEST(IniFile, EmptyAndNullTexts)
{
    EXPECT_TRUE(CIniFile("").GetFirstSection().IsEnd());
    EXPECT_TRUE(CIniFile(nullptr).GetFirstSection().IsEnd());
    EXPECT_TRUE(CIniFile("\n\n\n").GetFirstSection().IsEnd());
}

}  // namespace
