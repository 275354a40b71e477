// Settings groups and the settings-file parser: statements, inference, paths, every error with
// its line, and the binary encoding of groups.
#include "platform/aw_binary_buffer.h"
#include "platform/aw_exception.h"
#include "platform/settings_group.h"
#include "platform/settings_parser.h"
#include "tests/support/named_pipe.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Feeds settings text, paths and raw bytes to SettingsGroup and checks the resulting tree through
// its getters. Parse returns whether the text was accepted and fills a CAWString with the message
// if it was not, so most tests pass that string along and print it on failure. Trees are also
// built by hand with AddGroup and SetValue, then renamed, copied and removed. The encoding tests
// write a parsed tree with WriteTo and read it into a second, empty group, so that what they find
// there can only have come from the bytes.
TEST(SettingsParser, ValuesAndTheirInferredTypes)
{
    SettingsGroup root;
    CAWString error;
    // The spacing matters: a semicolon may touch the number before it, as in b, but an equals sign
    // needs blanks around it (the error table refuses "a=5 ;"). A word between the equals sign and
    // the content names the type; without one the type is inferred from the token.
    ASSERT_TRUE(root.Parse("a = 5 ;\n"
                           "b = 5;\n"
                           "c = \"two words\" ;\n"
                           "f = 1.5 ;\n"
                           "d = 0x1F ;\n"
                           "e = dword 0x1F ;\n"
                           "t = true ;\n"
                           "n = int -1 ;\n"
                           "s = short 70000 ;\n"
                           "w = word 65535 ;\n"
                           "y = byte 300 ;\n"
                           "h = char -2 ;\n"
                           "g = double 0.25 ;\n"
                           "q = \"\" ;\n"
                           "u = unknowntype 5 ;\n"
                           "big = int 99999999999 ;\n",
                           error))
        << error.c_str();
    const struct {
        const char *name;
        uint32_t type;
    } types[] = {{"a", CAWVariant::Int},    {"b", CAWVariant::Int},   {"c", CAWVariant::String},
                 {"f", CAWVariant::Float},  {"d", CAWVariant::DWord}, {"e", CAWVariant::DWord},
                 {"t", CAWVariant::Bool},   {"n", CAWVariant::Int},   {"s", CAWVariant::Short},
                 {"w", CAWVariant::Word},   {"y", CAWVariant::Byte},  {"h", CAWVariant::Char},
                 {"g", CAWVariant::Double}, {"q", CAWVariant::String}};
    // GetType is compared before the contents because the getters also read numbers of another
    // type, so a right number alone would not prove the type.
    for (const auto &t : types)
        EXPECT_EQ(root.GetValue(t.name).GetType(), t.type) << t.name;
    EXPECT_EQ(root.GetValue("a").GetInt(), 5);
    EXPECT_EQ(root.GetValue("c").GetString(), "two words");
    EXPECT_EQ(root.GetValue("f").GetFloat(), 1.5f);
    // A bare 0x1F infers dword and reads as hexadecimal, 1 * 16 + 15 = 31; naming the type, as e
    // does, gives the same value.
    EXPECT_EQ(root.GetValue("d").GetDWord(), 31u);
    EXPECT_EQ(root.GetValue("e").GetDWord(), 31u);
    EXPECT_TRUE(root.GetValue("t").GetBool());
    // The negative number needs its type word: inference refuses a leading minus, and "v = -1 ;"
    // is an error in the table further down.
    EXPECT_EQ(root.GetValue("n").GetInt(), -1);
    // A short out of range keeps its low 16 bits: 70000 - 65536 = 4464. A byte does likewise with
    // its low 8, so 300 becomes 44.
    EXPECT_EQ(root.GetValue("s").GetShort(), int16_t(70000 & 0xFFFF));
    EXPECT_EQ(root.GetValue("y").GetByte(), 300 & 0xFF);
    EXPECT_EQ(root.GetValue("g").GetDouble(), 0.25);
    // An unknown type word is no parse error: its statement is dropped and the ones after it are
    // still read. Content that does not fit a known type, such as "bool yes", does fail the parse.
    EXPECT_FALSE(root.HasValue("u"));
    // An int too large for 32 bits stops at the largest value, whereas the short and the byte
    // above wrap.
    EXPECT_EQ(root.GetValue("big").GetInt(), INT32_MAX);
    // The second argument is what GetValue hands back when the name is not there.
    EXPECT_EQ(root.GetValue("missing", CAWVariant(int32_t(42))).GetInt(), 42);
}

TEST(SettingsParser, TypeInferenceTable)
{
    // A null type means that nothing can be inferred. A float needs digits on both sides of
    // exactly one dot, a sign is refused, 0x needs a digit after it and true is matched by case.
    // An empty unquoted token counts as int, and quotes make a string of anything, even of 5.
    const struct {
        const char *token;
        bool quoted;
        const char *type;
    } cases[] = {{"5", false, "int"},       {"1.5", false, "float"},  {".5", false, nullptr}, {"5.", false, nullptr},
                 {"1.2.3", false, nullptr}, {"-1", false, nullptr},   {"0x", false, nullptr}, {"0x1", false, "dword"},
                 {"true", false, "bool"},   {"True", false, nullptr}, {"", false, "int"},     {"5", true, "string"}};
    for (const auto &c : cases) {
        const char *const type = InferSettingsType(c.token, c.quoted);
        if (c.type)
            EXPECT_STREQ(type, c.type) << c.token;
        else
            EXPECT_EQ(type, nullptr) << c.token;
    }
}

TEST(SettingsParser, GroupsCommentsAndAMissingFinalBrace)
{
    SettingsGroup root;
    CAWString error;
    // The last group has no closing brace and its comment runs into the end of the text; both are
    // accepted inside a group.
    ASSERT_TRUE(root.Parse("// leading comment\n"
                           "outer {\n"
                           "  inner { x = 1 ; }\n"
                           "  y = 2 ; // trailing comment\n"
                           "}\n"
                           "last {\n"
                           "  z = 3 ; // the end, no line feed",
                           error))
        << error.c_str();
    EXPECT_EQ(root.GetValue("outer/inner/x").GetInt(), 1);
    // Either slash separates the names of a path, and lookup ignores case.
    EXPECT_EQ(root.GetValue("OUTER\\y").GetInt(), 2);
    EXPECT_EQ(root.GetValue("last/z").GetInt(), 3);
    ASSERT_NE(root.FindGroup("outer/inner"), nullptr);
    // The path starts below the root, which adds no name of its own.
    EXPECT_EQ(root.FindGroup("outer/inner")->GetPath(), "outer/inner");
    EXPECT_EQ(root.FindGroup("outer/inner")->GetParent(), root.FindGroup("outer"));
    SettingsGroup empty;
    // Empty text is a valid, empty tree, but at the top level a comment has to be closed by a line
    // feed, or the end of the text comes too early.
    EXPECT_TRUE(empty.Parse("", error));
    EXPECT_FALSE(empty.Parse("  // a comment alone, without a line feed", error));
}

TEST(SettingsParser, EveryErrorWithItsLine)
{
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"a=5 ;", "Invalid token ';' at line 1"},
        {"v = -1 ;", "Premature end of file at line 1"},
        {"a = 1 ;\nb", "Premature end of file at line 2"},
        {"a = 1 ;\n\nb =\n", "Premature end of file at line 3"},
        {"a = \"open", "Premature end of file at line 1"},
        {"a = 1 ;\n/ x", "Unexpected '/' at line 2"},
        {"a = 1 ; /x", "Unexpected '/' at line 1"},
        {"a = 1 ;\n}", "Unexpected '}' at line 2"},
        {"g { x = 1 ; }\nG {\n}", "Duplicate group 'G' at line 2"},
        {"x = 1 ;\nx = 2 ;", "Duplicate value 'x' at line 2"},
        {"x = 1 ;\nX\n=\n2\n;", "Duplicate value 'X' at line 5"},
        {"a = 1\n5 ;", "Missing terminating ';' at line 2"},
        {"a = 1 x", "Premature end of file at line 1"},
        {"a = 1 x ;", "Missing terminating ';' at line 1"},
        {"a b ;", "Invalid token 'b' at line 1"},
        {"a b", "Premature end of file at line 1"},
        {"b = bool yes ;", "Invalid content for value 'b' at line 1"},
        {"a/b = 1 ;", "Illegal character(s) in value 'a/b' at line 1"},
        {"a\\b = 1 ;", "Illegal character(s) in value 'a\\b' at line 1"},
        {"\n\n// comment", "Premature end of file at line 3"},
        {"g {\n  a = 1 ;\n", ""},
    };
    for (const auto &c : cases) {
        // A new group for each case, since names left from an earlier one would raise duplicate
        // errors.
        SettingsGroup root;
        CAWString error;
        const bool ok = root.Parse(c.text, error);
        // An empty message marks the text that must parse: a group left open at the end of the
        // file.
        if (!*c.error) {
            EXPECT_TRUE(ok) << c.text << " -> " << error.c_str();
            continue;
        }
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A quoted empty token names a value or a group like any other name: stored, found again, told
// as a duplicate, and carried through the encoding.
TEST(SettingsParser, AQuotedEmptyNameIsAName)
{
    SettingsGroup root;
    CAWString error;
    // A value and a group share the empty name here without a clash, because values and groups are
    // looked up separately.
    ASSERT_TRUE(root.Parse("\"\" = 5 ;\n\"\" { x = 1 ; }\n", error)) << error.c_str();
    EXPECT_TRUE(root.HasValue(""));
    EXPECT_EQ(root.GetValue("").GetInt(), 5);
    ASSERT_NE(root.FindGroup(""), nullptr);
    EXPECT_EQ(root.FindGroup("")->GetValue("x").GetInt(), 1);
    CAWBinaryBuffer buffer;
    ASSERT_TRUE(root.WriteTo(buffer));
    SettingsGroup back;
    ASSERT_TRUE(back.ReadFrom(buffer));
    EXPECT_EQ(back.GetValue("").GetInt(), 5);

    SettingsGroup twice;
    // The error string is used again after a successful parse; the failing one puts its own
    // message in it.
    EXPECT_FALSE(twice.Parse("\"\" = 1 ;\n\"\" = 2 ;", error));
    EXPECT_EQ(error, "Duplicate value '' at line 2");
}

TEST(SettingsParser, ValuesBeforeAnErrorStay)
{
    SettingsGroup root;
    CAWString error;
    // Statements take effect as they are read and a failure undoes nothing: a stays, the bad b
    // stops the parse, and c is never reached. A caller that needs all or nothing has to parse
    // into a group of its own first.
    EXPECT_FALSE(root.Parse("a = 1 ;\nb = bool x ;\nc = 3 ;", error));
    EXPECT_TRUE(root.HasValue("a"));
    EXPECT_FALSE(root.HasValue("c"));
}

TEST(SettingsParser, DeepNestingIsRefused)
{
    // The groups are left open on purpose. Missing closing braces are accepted at the end of the
    // text, so the depth is the only thing that can fail here.
    std::string text;
    for (int i = 0; i < SettingsParser::kMaxDepth + 5; ++i)
        text += "g {\n";
    SettingsGroup root;
    CAWString error;
    EXPECT_FALSE(root.Parse(text.c_str(), error));
    // Searching backwards from position 0 matches only at the start, so this is a prefix check;
    // the line number is left open because it moves with kMaxDepth.
    EXPECT_EQ(error.str().rfind("Groups nested too deeply at line", 0), 0u) << error.c_str();
}

TEST(SettingsParser, PathsInGroupNamesCountTowardsTheDepth)
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "a/b/c/d/e/f/g/h {\n";  // eight levels a line
    SettingsGroup root;
    CAWString error;
    EXPECT_FALSE(root.Parse(text.c_str(), error));
    EXPECT_EQ(error.str().rfind("Groups nested too deeply at line 17", 0), 0u) << error.c_str();
    // One long path is refused before any of its groups is made.
    std::string path = "x";
    // The path has kMaxDepth + 11 parts, so it is too deep by itself, without any nesting.
    for (int i = 0; i < SettingsParser::kMaxDepth + 10; ++i)
        path += "/x";
    SettingsGroup single;
    EXPECT_FALSE(single.Parse((path + " { }").c_str(), error));
    EXPECT_TRUE(single.GetGroups().empty());
    // What parses always decodes again.
    SettingsGroup deepest;
    std::string limit;
    // Exactly kMaxDepth levels with a value in the innermost: the deepest tree the parser takes.
    // The decoder must allow at least as much, or a tree could be written and not read back.
    for (int i = 0; i < SettingsParser::kMaxDepth; ++i)
        limit += "g {\n";
    limit += "v = 1 ;\n";
    ASSERT_TRUE(deepest.Parse(limit.c_str(), error)) << error.c_str();
    CAWBinaryBuffer buffer;
    ASSERT_TRUE(deepest.WriteTo(buffer));
    SettingsGroup back;
    EXPECT_TRUE(back.ReadFrom(buffer));
}

TEST(SettingsParser, ZeroBytesInABufferEndTokens)
{
    // An array rather than a string literal, so that sizeof counts exactly these six bytes and no
    // terminator. The zero does not end the text: the error is a missing semicolon, not a
    // premature end.
    const char text[] = {'a', ' ', '=', ' ', '\0', ';'};
    CAWBinaryBuffer buffer(text, sizeof text, false);
    SettingsGroup root;
    CAWString error;
    EXPECT_FALSE(root.ParseBuffer(buffer, error));
    EXPECT_EQ(error, "Missing terminating ';' at line 1");
}

TEST(SettingsGroup, PathsAddFindAndRemove)
{
    SettingsGroup root;
    // AddGroup makes the groups missing along the path and returns the last one.
    SettingsGroup *const c = root.AddGroup("a/b\\c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(root.AddGroup("A/B/C"), c);  // found again, ignoring case
    EXPECT_EQ(c->GetPath(), "a/b/c");
    EXPECT_TRUE(root.SetValue("a/b/v", CAWVariant(int32_t(3))));
    EXPECT_TRUE(root.SetValue("a/B/V", CAWVariant(int32_t(4))));  // replaces
    // The second SetValue differed only in case and replaced the first value instead of adding
    // another.
    EXPECT_EQ(root.FindGroup("a/b")->GetValues().size(), 1u);
    EXPECT_EQ(root.GetValue("a/b/v").GetInt(), 4);
    root.RemoveValue("a/b/v");
    EXPECT_FALSE(root.HasValue("a/b/v"));
    // A path of nothing but separators holds no name, so there is nothing to add. That differs
    // from the empty path, which SetValue takes as the empty name below.
    EXPECT_EQ(root.AddGroup("/"), nullptr);
    // A name may have at most 1023 characters; one more is refused.
    EXPECT_EQ(root.AddGroup(CAWString(std::string(1024, 'x'))), nullptr);
    EXPECT_NE(root.AddGroup(CAWString(std::string(1023, 'x'))), nullptr);
    EXPECT_TRUE(root.SetValue("", CAWVariant(true)));  // the empty name is a name
    EXPECT_TRUE(root.GetValue("").GetBool());
    EXPECT_FALSE(root.SetValue("/", CAWVariant(true)));
    // Removing a group takes everything below it along, so c is not used after this line; its
    // parent stays.
    root.RemoveGroup("a/b");
    EXPECT_EQ(root.FindGroup("a/b/c"), nullptr);
    EXPECT_NE(root.FindGroup("a"), nullptr);
}

TEST(SettingsGroup, RenameRekeysAndCopiesAreDeep)
{
    SettingsGroup root;
    SettingsGroup *const a = root.AddGroup("alpha");
    root.AddGroup("beta");
    a->SetValue("x", CAWVariant(int32_t(1)));
    // A sibling already has this name when case is ignored, so the rename is refused and the group
    // keeps its old name.
    EXPECT_FALSE(a->Rename("BETA"));
    EXPECT_TRUE(a->Rename("gamma"));
    EXPECT_EQ(root.FindGroup("alpha"), nullptr);
    // The group is the same object under its new name, so pointers to it outlive a rename.
    EXPECT_EQ(root.FindGroup("gamma"), a);
    EXPECT_EQ(root.GetGroups().begin()->first, "beta");  // byte order of the names
    SettingsGroup copy(root);
    copy.FindGroup("gamma")->SetValue("x", CAWVariant(int32_t(9)));
    EXPECT_EQ(root.GetValue("gamma/x").GetInt(), 1);
    // The groups inside a copy must point to the copy as their parent; a pointer left on the
    // source would lead paths and deletion into the wrong tree.
    EXPECT_EQ(copy.FindGroup("gamma")->GetParent(), &copy);
    // Deleting takes the group out of its parent, so the pointer is not used again.
    a->Delete();
    EXPECT_EQ(root.FindGroup("gamma"), nullptr);
    root.Delete();  // a root has no parent to leave: nothing happens
    EXPECT_NE(root.FindGroup("beta"), nullptr);
}

TEST(SettingsGroup, EncodingRoundTripsThroughBuffersAndFiles)
{
    SettingsGroup root;
    CAWString error;
    // Blanks separate statements as well as line feeds do, so a whole tree fits on one line.
    ASSERT_TRUE(root.Parse("v = 1 ; s = short 7 ; g { h { d = double 2.5 ; } b = true ; }", error)) << error.c_str();
    CAWBinaryBuffer buffer;
    ASSERT_TRUE(root.WriteTo(buffer));
    EXPECT_EQ(buffer.GetBytes()[0], 'g');
    EXPECT_EQ(buffer.GetBytes()[1], '_');
    SettingsGroup back;
    // The buffer is read from its first byte straight after being written, with no rewinding in
    // between.
    ASSERT_TRUE(back.ReadFrom(buffer));
    EXPECT_EQ(back.GetValue("g/h/d").GetDouble(), 2.5);
    EXPECT_EQ(back.GetValue("s").GetShort(), 7);
    EXPECT_EQ(back.FindGroup("g/h")->GetParent(), back.FindGroup("g"));

    testing_support::ScratchDir dir;
    const std::string path = (dir / "settings.bin").string();
    std::FILE *const file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(root.WriteTo(file));
    // The file is closed before it is loaded, since bytes still held by the stream would be
    // missing from it.
    std::fclose(file);
    SettingsGroup loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path.c_str()));
    EXPECT_TRUE(loaded.GetValue("g/b").GetBool());
    EXPECT_FALSE(loaded.LoadFromFile((dir / "missing.bin").string().c_str()));
}

// A settings file that is no regular file is refused at once, even one that would hold a whole
// encoding: a FIFO whose writer (which an open would reach) sends one, and a device.
TEST(SettingsGroup, OnlyARegularFileIsLoaded)
{
    SettingsGroup root;
    CAWString error;
    ASSERT_TRUE(root.Parse("v = 1 ;", error)) << error.c_str();
    CAWBinaryBuffer buffer;
    ASSERT_TRUE(root.WriteTo(buffer));
    testing_support::ScratchDir dir;
    // The pipe offers a complete, valid encoding, so a refusal can only come from what kind of
    // file it is.
    const testing_support::NamedPipe pipe(
        dir / "settings.bin", testing_support::NamedPipe::Partner::Writer,
        std::string(reinterpret_cast<const char *>(buffer.GetBytes()), size_t(buffer.GetSize())));
    // Without a pipe in place the load would fail for want of a file, and the test would prove
    // nothing.
    ASSERT_TRUE(pipe.Made());
    SettingsGroup loaded;
    EXPECT_FALSE(loaded.LoadFromFile((dir / "settings.bin").string().c_str()));
    EXPECT_FALSE(loaded.HasValue("v"));
    EXPECT_FALSE(loaded.LoadFromFile("/dev/zero"));
}

TEST(SettingsGroup, WrongTagsAndLyingCountsFail)
{
    // A group is its tag, its name ended by a zero, a four-byte count of groups with those groups,
    // then a four-byte count of values with those values. The cases spoil one part each: the outer
    // tag, a child's tag, a group count with nothing behind it, a value's tag, and a value name
    // that comes twice.
    const struct {
        std::vector<uint8_t> bytes;
    } cases[] = {
        {{'x', '_', 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{'g', '_', 0, 1, 0, 0, 0, 'q', '_', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{'g', '_', 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{'g', '_', 0, 0, 0, 0, 0, 1, 0, 0, 0, 'w', '_', 'a', 0, 0}},
        {{'g', '_', 0, 0, 0, 0, 0, 2, 0, 0, 0, 'v', '_', 'a', 0, 0, 'v', '_', 'a', 0, 0}},
    };
    for (const auto &c : cases) {
        CAWBinaryBuffer buffer(c.bytes.data(), int32_t(c.bytes.size()), false);
        SettingsGroup group;
        bool ok = true;
        // Bad bytes may be refused by the return value or by an exception, and either counts as a
        // failure to decode.
        try {
            ok = group.ReadFrom(buffer);
        } catch (const CAWException &) {
            ok = false;
        }
        EXPECT_FALSE(ok) << c.bytes.size();
    }
}

}  // namespace
