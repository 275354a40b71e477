// The language definition file, the text files and the localisation manager.
#include <string>

#include "host/os/registry.h"
#include "tests/ui/text/text_fixture.h"
#include "ui/text/localization_file.h"
#include "ui/text/localization_manager.h"
#include "ui/text/wide_text.h"

using namespace text_test;
using namespace std::string_literals;

namespace {

// Feeds short texts to the language list parser and the text file reader, then lets the
// localisation manager read the same two formats from files. The parser yields ids, names, the
// index of the default language and a problem text; the reader keeps a number and a text for each
// id. The manager joins the two and takes its language from the registry, the index asked for or
// the default. It loads that language in Create, so the tests write their files and registry
// values before they call it.
LanguageList Parse(const std::string &text)
{
    return ParseLanguageDefinition(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

TEST(LanguageDefinition, DefaultMarkAndUnendedLastLine)
{
    struct Case {
        std::string text;
        std::vector<std::string> ids, names;
        int32_t defaultLanguage;
    };
    // The first line is the header, not a language. In the fourth row both en and de are marked,
    // and de, index 1, stays the default. The s suffix keeps the zero byte inside that text, and
    // its literals break after \xE7 because the a that follows would count as another hex digit.
    const Case cases[] = {
        {"LANG list\r\n*en English\r\nde Deutsch\r\n", {"en", "de"}, {"English", "Deutsch"}, 0},
        {"LANG list\r\nen English\r\n*de Deutsch\r\n", {"en", "de"}, {"English", "Deutsch"}, 1},
        // A fourth language line without its carriage return is not read.
        {"LANG list\r\n*en English\r\nde Deutsch\r\nfr Francais", {"en", "de"}, {"English", "Deutsch"}, 0},
        // Lines with one word are skipped; words after the second are ignored; a zero byte
        // ends a line; the last '*' wins.
        {"LANG list\rlonely\r*en English extra\r*de Deutsch\0fr Fran\xE7"
         "ais\r"s,
         {"en", "de", "fr"},
         {"English", "Deutsch",
          "Fran\xE7"
          "ais"},
         1},
        {"", {}, {}, 0},
    };
    for (const Case &c : cases) {
        const LanguageList list = Parse(c.text);
        EXPECT_EQ(list.ids, c.ids) << c.text;
        EXPECT_EQ(list.names, c.names) << c.text;
        EXPECT_EQ(list.defaultLanguage, c.defaultLanguage) << c.text;
    }
    EXPECT_EQ(Parse("LANG list\r\n").headerWord, "LANG");
}

// What keeps a definition file, or a part of it, from being used is answered for its file to be
// named by; the languages it has are read all the same.
TEST(LanguageDefinition, AFileOfNoTextNoLineOrEndedInsideALineIsAnsweredWithTheReason)
{
    const std::string kNoLine = "holds no line of two words (a header line, then a line of an id and a name for each "
                                "language, every line ended by CR)";
    // Blanks after the last CR are no cut line, but a started word is: de Deu is lost and en kept.
    // The control byte in the last row is reported, yet its language still counts.
    const struct {
        std::string text;
        std::string problem;
        size_t languages;
    } cases[] = {
        {"LANG list\r\n*en English\r\nde Deutsch\r\n", "", 2},
        {"LANG list\r\n*en English\r\nde Deutsch\r\n  \t", "", 2},
        {"LANG list\r\n*en English\r\nde Deu", "cut short: its last line has no CR and is not read", 1},
        {"LANG list\r\n*en E", "cut short: it names no language before its last line, which has no CR and is not read",
         0},
        {"LANG list\r\n", "", 0},  // a list of no languages
        {"", kNoLine, 0},
        {"one\r\n\r\n", kNoLine, 0},
        {"LANG list\r\nen Eng\x01lish\r\n", "holds bytes that are no text (control characters)", 1},
    };
    for (const auto &c : cases) {
        const LanguageList list = Parse(c.text);
        EXPECT_EQ(list.problem, c.problem) << c.text;
        EXPECT_EQ(list.ids.size(), c.languages) << c.text;
    }
}

TEST(LanguageDefinition, OverlongLinesAreCut)
{
    const LanguageList list = Parse("H h\r" + std::string(300, 'x') + " y\r");
    ASSERT_EQ(list.ids.size(), 0u);  // the name fell beyond the 255 characters
    // The line is cut at 255 characters: 3 for the id and its blank leave 252 of the 300 for the
    // name.
    const LanguageList second = Parse("H h\rid " + std::string(300, 'n') + "\r");
    ASSERT_EQ(second.names.size(), 1u);
    EXPECT_EQ(second.names[0].size(), 252u);
}

std::u16string Text(const CLocalizationFileReader &reader, int32_t id)
{
    const uint16_t *const text = reader.GetText(id);
    return text ? std::u16string(reinterpret_cast<const char16_t *>(text)) : u"<none>";
}

CLocalizationFileReader Reader(const std::u16string &text, const CLocalizationFileReader *system = nullptr)
{
    // These bytes are gone when the function returns, so the reader has to keep its own copy of
    // the texts it hands out later.
    const std::string bytes = Utf16File(text);
    return CLocalizationFileReader("test", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), system,
                                   system ? kSystemTextToken : nullptr);
}

TEST(TextFile, EntryLinesAndTheirOddNeighbours)
{
    // An entry is four digits of id, a blank, three digits of number, a blank and the text. Lines
    // that break this form are skipped without ending the read or setting an error.
    const CLocalizationFileReader reader = Reader(u"0012 003 Hello\r\n"
                                                  u"# a comment 0013 000 no\n"
                                                  u"\n"
                                                  u"14 000 two digits only\n"
                                                  u"0015 001 read after the broken line\n"
                                                  u"0012 009 second entry of 12\n"
                                                  u"0016 000   leading blanks\n"
                                                  u"0017X000 no blank\n"
                                                  u"0018 00\n"
                                                  u"0019 000 \n"
                                                  u"0020 002 last line without an end");
    // The first entry of an id wins: the later 0012 009 changes neither text nor number.
    EXPECT_EQ(Text(reader, 12), u"Hello");
    EXPECT_EQ(reader.GetNumber(12), 3);
    EXPECT_EQ(Text(reader, 13), u"<none>");
    EXPECT_EQ(Text(reader, 14), u"<none>");
    EXPECT_EQ(Text(reader, 15), u"read after the broken line");
    EXPECT_EQ(Text(reader, 16), u"  leading blanks");
    EXPECT_EQ(Text(reader, 17), u"<none>");
    EXPECT_EQ(Text(reader, 18), u"<none>");
    EXPECT_EQ(Text(reader, 19), u"");
    EXPECT_EQ(Text(reader, 20), u"last line without an end");
    EXPECT_EQ(reader.GetNumber(20), 2);
    // 0 also stands for an id that is not there, so a number alone cannot tell whether an entry
    // exists.
    EXPECT_EQ(reader.GetNumber(99), 0);
    // These are 12, 15, 16, 19 and 20; the repeated 12 is not counted again.
    EXPECT_EQ(reader.GetEntryCount(), 5u);
    EXPECT_EQ(reader.GetError(), "");
}

TEST(TextFile, FinalCommentStoresNothingAndAMissingMarkIsReported)
{
    EXPECT_EQ(Reader(u"0001 000 a\n#0002 000 b").GetEntryCount(), 1u);
    const std::string bytes = "0\x00"
                              "0\x00";
    const CLocalizationFileReader noMark("nomark", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    EXPECT_EQ(noMark.GetEntryCount(), 0u);
    EXPECT_NE(noMark.GetError().find("byte-order mark"), std::string::npos);
}

TEST(TextFile, OverlongTextsAreCut)
{
    const CLocalizationFileReader reader = Reader(u"0001 000 " + std::u16string(500, u'w') + u"\n0002 000 next");
    EXPECT_EQ(Text(reader, 1).size(), CLocalizationFileReader::kMaxTextUnits);
    EXPECT_EQ(Text(reader, 2), u"next");
}

TEST(TextFile, SystemTextReferences)
{
    const CLocalizationFileReader system = Reader(u"0000 000 ZERO\n0007 000 seven\n0012 000 twelve");
    const CLocalizationFileReader game = Reader(u"0001 000 one $SYSARG$7 two\n"
                                                u"0002 000 costs 5$ each\n"
                                                u"0003 000 $SYSARG$12$SYSARG$7\n"
                                                u"0004 000 $SYS missing\n"
                                                u"0005 000 $SYSARG$99 absent\n",
                                                &system);
    EXPECT_EQ(Text(game, 1), u"one seven two");
    // A lone '$' refers to system text 0.
    EXPECT_EQ(Text(game, 2), u"costs 5ZERO each");
    // The digits of a reference end at the next character that is none, here the $ of the second
    // one.
    EXPECT_EQ(Text(game, 3), u"twelveseven");
    // Letters that begin the token are swallowed with the $, even when the token is not complete;
    // no digits follow, so the id is 0.
    EXPECT_EQ(Text(game, 4), u"ZERO missing");
    EXPECT_EQ(Text(game, 5), u" absent");
    // System files are not substituted.
    EXPECT_EQ(Text(Reader(u"0001 000 $SYSARG$7"), 1), u"$SYSARG$7");
}

TEST(TextFile, SameIds)
{
    const CLocalizationFileReader a = Reader(u"0001 000 a\n0002 000 b");
    const CLocalizationFileReader b = Reader(u"0002 000 x\n0001 000 y\n0003 000 z");
    EXPECT_TRUE(a.HasSameIds(b));
    // The question runs one way: every id of the reader asked has to be in the other, so 3, which
    // a lacks, makes only this direction fail. Order and texts do not count.
    EXPECT_FALSE(b.HasSameIds(a));
}

TEST(FontSize, StepsWithTheScreenWidth)
{
    // Both sides of each step are tried: 800 still has the small size, 801 is the first width of
    // the middle one and 1280 the last.
    const std::pair<int32_t, int32_t> cases[] = {{640, 15}, {800, 15}, {801, 24}, {1280, 24}, {1281, 36}, {4000, 36}};
    for (const auto &[width, size] : cases) {
        EXPECT_EQ(CLocalizationManager::FontSizeForScreenWidth(width), size) << width;
    }
}

using ManagerTest = TextTest;

TEST_F(ManagerTest, ReadsTheDefaultLanguageThroughTheMappedPaths)
{
    WriteLanguages();
    CLocalizationManager *const manager = CLocalizationManager::Create();
    EXPECT_TRUE(manager->IsLanguageLoaded());
    EXPECT_EQ(manager->GetLanguage(), 0);
    EXPECT_STREQ(manager->GetLanguageId(), "en");
    EXPECT_STREQ(manager->GetHeaderWord(), "LANGUAGES");
    EXPECT_EQ(manager->GetFontSize(), 24);
    EXPECT_EQ(WideText(2).ToU16(), u"one Seven two");
    EXPECT_EQ(manager->GetNumber(2), 4);
    EXPECT_EQ(manager->GetText(99), nullptr);
    uint16_t number = 0;
    ASSERT_NE(manager->GetTextByIdString("0002 rest", &number), nullptr);
    EXPECT_EQ(number, 4);
    // A single character is no id and comes back as a text of itself, ended by zero.
    const uint16_t *const five = manager->GetTextByIdString("5", &number);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five[0], u'5');
    EXPECT_EQ(five[1], 0);
    // Four digits need something after them, and two are too short for an id, so both give null.
    EXPECT_EQ(manager->GetTextByIdString("0002", &number), nullptr);
    EXPECT_EQ(manager->GetTextByIdString("12", &number), nullptr);
    EXPECT_TRUE(manager->CheckLanguages());
    manager->SetLanguage(1);
    EXPECT_EQ(WideText(1).ToU16(), u"Hallo, Welt");
    // No font files: no font, and no failure.
    EXPECT_EQ(manager->GetFont(), nullptr);
}

TEST_F(ManagerTest, RegistryValueWinsWhateverTheScriptAsks)
{
    WriteLanguages();
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::LocalMachine, CLocalizationManager::kRegistryKey, key));
    // The value is matched against the language names without regard to case. It has to be there
    // before Create, which picks the language.
    ASSERT_TRUE(OsRegSetString(key, CLocalizationManager::kRegistryValue, "dEUTSCH"));
    OsRegCloseKey(key);
    CLocalizationManager *const manager = CLocalizationManager::Create();
    EXPECT_EQ(manager->GetLanguage(), 1);
    manager->SetLanguage(0);
    EXPECT_EQ(manager->GetLanguage(), 1);
    EXPECT_EQ(WideText(1).ToU16(), u"Hallo, Welt");
}

TEST_F(ManagerTest, LanguagesThatDifferAreFound)
{
    WriteLanguages();
    Write("LangTxt/lang_de.txt", Utf16File(u"0001 000 Hallo\n"));
    EXPECT_FALSE(CLocalizationManager::Create()->CheckLanguages());
}

TEST_F(ManagerTest, MissingFilesLeaveAnEmptyLanguage)
{
    CLocalizationManager *const manager = CLocalizationManager::Create();
    EXPECT_EQ(manager->GetLanguageCount(), 0);
    EXPECT_EQ(manager->GetText(1), nullptr);
    // With no languages there is no default to fall back on either; the id then reads as an empty
    // string.
    manager->SetLanguage(5);
    EXPECT_STREQ(manager->GetLanguageId(), "");
    WideText text;
    EXPECT_FALSE(text.FormatId(1, true));
    // The flag decides about a missing text: true makes it a failure, false gives success with an
    // empty text.
    EXPECT_TRUE(text.FormatId(1, false));
    EXPECT_TRUE(text.IsEmpty());
}

// A language's text file past 8 MiB is no language file: its texts are not read. Of a language
// list, only about the first MiB is read (in pieces of 4 KiB).
TEST_F(ManagerTest, TextFilesPastEightMiBAndListsPastOneAreNotReadWhole)
{
    WriteLanguages();
    std::u16string huge = u"0001 000 Hallo, Welt\n";
    const std::u16string filler = u"9999 000 " + std::u16string(100, u'x') + u"\n";
    // Each unit takes two bytes. The filler lines are entries of the right form, so size alone can
    // be what keeps the file from being read.
    while (huge.size() * 2 <= (8u << 20))
        huge += filler;
    Write("LangTxt/lang_de.txt", Utf16File(huge));
    std::string list = "LANGUAGES list\r\n*en English\r\n";
    // One-word lines are no languages, so the list would name two if read whole. The 8192 bytes
    // past 1 MiB are two pieces of 4 KiB, which puts the German line clear of the piece the read
    // stops in.
    while (list.size() <= (1u << 20) + 8192)
        list += "filler\r\n";
    Write("lang.def", list + "de Deutsch\r\n");
    CLocalizationManager *const manager = CLocalizationManager::Create();
    EXPECT_EQ(manager->GetLanguageCount(), 1);
    EXPECT_EQ(WideText(1).ToU16(), u"Hello, world");
    // With the list whole, the German file is found and left unread.
    Write("lang.def", "LANGUAGES list\r\n*en English\r\nde Deutsch\r\n");
    CLocalizationManager::DestroyInstance();
    CLocalizationManager *const again = CLocalizationManager::Create();
    ASSERT_EQ(again->GetLanguageCount(), 2);
    again->SetLanguage(1);
    EXPECT_EQ(again->GetText(1), nullptr);
}

TEST_F(ManagerTest, LanguageOutsideTheListFallsBackToTheDefault)
{
    WriteLanguages();
    CLocalizationManager *const manager = CLocalizationManager::Create();
    // Leaves the default first, so that the 0 after index 7 shows a fall back and not a request
    // ignored.
    manager->SetLanguage(1);
    manager->SetLanguage(7);
    EXPECT_EQ(manager->GetLanguage(), 0);
    manager->SetLanguage(-1);
    EXPECT_EQ(manager->GetLanguage(), 0);
}

TEST_F(ManagerTest, FontIsRegisteredUnderTheDefaultName)
{
    CLocalizationManager *const manager = Manager();
    EXPECT_EQ(Rt2dFontFind(CLocalizationManager::kFontName), manager->GetFont());
    // Releasing also takes the font off the Rt2d list, so its name finds nothing afterwards.
    manager->ReleaseFont();
    EXPECT_EQ(Rt2dFontFind(CLocalizationManager::kFontName), nullptr);
}

}  // namespace
