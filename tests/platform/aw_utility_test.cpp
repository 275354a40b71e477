// The utility library: buffers and their readers, GUID texts, strings, registry keys and locks.
#include "platform/aw_binary_buffer.h"
#include "platform/aw_critical_section.h"
#include "platform/aw_exception.h"
#include "platform/aw_guid.h"
#include "platform/aw_registry_key.h"
#include "platform/aw_string.h"
#include "platform/aw_variant.h"
#include "tests/support/named_pipe.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Puts the utility classes through their limits and failures. Failures come in two forms: buffer
// readers and GUID parsing raise an exception, while writes, file calls and registry calls return
// false. MessageOf turns a raised exception into its text, so a test can compare it and then check
// that the failed call left the object as it was. The registry tests share a fixture that keeps
// their keys in a scratch folder; the others build all they need themselves.
std::string MessageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const CAWException &e) {
        return e.GetMessage();
    }
    // Differs from the messages the tests expect, so an action that raises nothing fails the
    // comparison.
    return "(nothing raised)";
}

TEST(AWBinaryBuffer, ReadingPastTheEndRaisesAndKeepsThePosition)
{
    // Ten bytes: two 4-byte integers and one 2-byte word.
    const uint8_t bytes[10] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
    CAWBinaryBuffer buffer(bytes, 10, false);
    EXPECT_EQ(buffer.ReadInt(), 1);
    EXPECT_EQ(buffer.ReadInt(), 2);
    // Two bytes are left and an integer needs four. The position stays at 8, so the word behind it
    // can still be read.
    EXPECT_EQ(MessageOf([&] { buffer.ReadInt(); }), kAWBufferExceedsContent);
    EXPECT_EQ(buffer.GetReadPosition(), 8);
    EXPECT_EQ(buffer.ReadWord(), 3);
    EXPECT_EQ(MessageOf([&] { buffer.ReadByte(); }), kAWBufferExceedsContent);
    EXPECT_EQ(MessageOf([&] { buffer.PeekFloat(); }), kAWBufferExceedsContent);
    CAWBinaryBuffer target;
    EXPECT_EQ(MessageOf([&] { buffer.ReadBuffer(target, 1); }), kAWBufferExceedsContent);
    // A negative count raises the same message as one that is too large.
    EXPECT_EQ(MessageOf([&] { buffer.ReadBuffer(target, -1); }), kAWBufferExceedsContent);
}

TEST(AWBinaryBuffer, WritesAreLittleEndianAndReadBack)
{
    CAWBinaryBuffer buffer;
    ASSERT_TRUE(buffer.WriteByte(0xAB));
    ASSERT_TRUE(buffer.WriteShort(-2));
    ASSERT_TRUE(buffer.WriteDWord(0x11223344));
    ASSERT_TRUE(buffer.WriteFloat(1.5f));
    ASSERT_TRUE(buffer.WriteInt64(-5));
    ASSERT_TRUE(buffer.WriteString("hi"));
    // The string takes 3 bytes: two characters and the terminator, with no length in front.
    EXPECT_EQ(buffer.GetSize(), 1 + 2 + 4 + 4 + 8 + 3);
    EXPECT_EQ(buffer.GetWrittenCount(), buffer.GetSize());
    // Byte 3 follows one byte and one 2-byte value, so it is the first of 0x11223344, its lowest
    // part.
    EXPECT_EQ(buffer.GetBytes()[3], 0x44);
    EXPECT_EQ(buffer.ReadByte(), 0xAB);
    // ReadWord gives an unsigned value; the cast brings the sign back.
    EXPECT_EQ(int16_t(buffer.ReadWord()), -2);
    // Peeking does not move the position, so the read that follows gives the same value.
    EXPECT_EQ(buffer.PeekDWord(), 0x11223344u);
    EXPECT_EQ(buffer.ReadDWord(), 0x11223344u);
    EXPECT_EQ(buffer.ReadFloat(), 1.5f);
    EXPECT_EQ(buffer.ReadInt64(), -5);
    EXPECT_EQ(buffer.ReadString(), "hi");
    EXPECT_EQ(buffer.GetRemaining(), 0);
}

TEST(AWBinaryBuffer, BufferGrowsPastItsFirstBlock)
{
    CAWBinaryBuffer buffer;
    std::string big(5000, 'x');
    ASSERT_TRUE(buffer.Write(big.data(), int32_t(big.size())));
    // The second write has to extend a buffer that already holds 5000 bytes and keep them.
    ASSERT_TRUE(buffer.Write(big.data(), int32_t(big.size())));
    EXPECT_EQ(buffer.GetSize(), 10000);
    EXPECT_EQ(buffer.Find("xx"), 0);
}

TEST(AWBinaryBuffer, BorrowedBytesAreNeverWritten)
{
    uint8_t bytes[4] = {9, 9, 9, 9};
    // With true as the last argument the buffer works on the caller's array instead of its own
    // copy. Writes are then refused, while reads work as usual.
    CAWBinaryBuffer buffer(bytes, 4, true);
    EXPECT_FALSE(buffer.WriteByte(1));
    EXPECT_FALSE(buffer.WriteString("x"));
    EXPECT_FALSE(buffer.WriteVariant(CAWVariant(int32_t(1))));
    EXPECT_EQ(buffer.GetSize(), 4);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(buffer.ReadByte(), 9);
}

TEST(AWBinaryBuffer, FindIncludesAMatchEndingOnTheLastByte)
{
    const char text[] = "abcabd";
    // The length of 6 leaves out the terminator of the literal, so 'd' is the last byte.
    CAWBinaryBuffer buffer(text, 6, false);
    // The search has to go on past the "ab" at 0, which matches only in part. The match at 3
    // covers bytes 3 to 5 and ends with the content.
    EXPECT_EQ(buffer.Find("abd"), 3);
    EXPECT_EQ(buffer.Find("bc"), 1);
    EXPECT_EQ(buffer.Find("d"), 5);
    EXPECT_EQ(buffer.Find("abcabdx"), -1);
    EXPECT_EQ(buffer.Find("zz"), -1);
    // An empty text is not found, rather than found at 0.
    EXPECT_EQ(buffer.Find(""), -1);
}

TEST(AWBinaryBuffer, StringsNeedTheirTerminatorWithinTheLimit)
{
    const char unterminated[] = {'a', 'b'};
    CAWBinaryBuffer shortBuffer(unterminated, 2, false);
    EXPECT_EQ(MessageOf([&] { shortBuffer.ReadString(); }), kAWBufferExceedsContent);
    // The failed read does not use up the two characters it looked at.
    EXPECT_EQ(shortBuffer.GetReadPosition(), 0);
    std::string longest(1023, 'y');
    // The limit of 1024 bytes includes the terminator: 1023 characters fit. The next case has 1024
    // characters and is refused although its terminator is there.
    CAWBinaryBuffer fits(longest.c_str(), 1024, false);
    EXPECT_EQ(fits.ReadString().GetLength(), 1023);
    std::string tooLong(1024, 'y');
    CAWBinaryBuffer over(tooLong.c_str(), 1025, false);
    EXPECT_EQ(MessageOf([&] { over.ReadString(); }), kAWBufferExceedsContent);
}

TEST(AWBinaryBuffer, VariantsTravelWithTheirLength)
{
    CAWBinaryBuffer buffer;
    ASSERT_TRUE(buffer.WriteVariant(CAWVariant(int32_t(7))));
    // Four bytes of length, then the five it counts: one for the type and four for the integer.
    EXPECT_EQ(buffer.GetSize(), 4 + 5);
    EXPECT_EQ(buffer.PeekDWord(), 5u);
    CAWVariant read;
    ASSERT_TRUE(buffer.ReadVariant(read));
    EXPECT_EQ(read.GetType(), CAWVariant::Int);
    EXPECT_EQ(read.GetInt(), 7);
    // States a length of 200 with only two bytes behind it.
    const uint8_t lying[] = {200, 0, 0, 0, 2, 1};
    CAWBinaryBuffer bad(lying, 6, false);
    EXPECT_EQ(MessageOf([&] { bad.ReadVariant(read); }), kAWBufferExceedsContent);
}

TEST(AWBinaryBuffer, ReadBufferGivesTheTargetItsOwnData)
{
    const char text[] = "0123456789";
    CAWBinaryBuffer buffer(text, 10, false);
    // Moves the source on by one, so the copy has to start at its read position and not at the
    // beginning.
    buffer.ReadByte();
    CAWBinaryBuffer target;
    buffer.ReadBuffer(target, 4);
    EXPECT_EQ(target.GetSize(), 4);
    EXPECT_EQ(target.GetReadPosition(), 0);
    EXPECT_EQ(target.ReadByte(), '1');
    // The source has moved past the four copied bytes, from 1 to 5. The target has its own
    // position, starting at 0.
    EXPECT_EQ(buffer.ReadByte(), '5');
}

TEST(AWBinaryBuffer, SharedDataCountsItsReferences)
{
    CAWBinaryBuffer owner("abc", 3, false);
    CAWBinaryBufferData *const data = owner.GetData();
    {
        // The second buffer adds a reference to the same data instead of copying it, and gives it
        // back at the end of the scope.
        CAWBinaryBuffer shared(data);
        EXPECT_EQ(data->GetRefCount(), 2);
        EXPECT_EQ(shared.GetWrittenCount(), 3);
        EXPECT_EQ(shared.ReadByte(), 'a');
    }
    EXPECT_EQ(data->GetRefCount(), 1);
}

TEST(AWBinaryBuffer, FilesLoadAndSaveWhole)
{
    testing_support::ScratchDir dir;
    const std::string path = (dir / "data.bin").string();
    CAWBinaryBuffer out;
    out.WriteString("saved");
    ASSERT_TRUE(out.SaveToFile(path.c_str()));
    CAWBinaryBuffer in;
    // Loading has to replace this byte, not add to it.
    in.WriteByte(1);
    ASSERT_TRUE(in.LoadFromFile(path.c_str()));
    EXPECT_EQ(in.GetSize(), 6);
    EXPECT_EQ(in.ReadString(), "saved");
    EXPECT_FALSE(in.LoadFromFile((dir / "missing").string().c_str()));
    EXPECT_FALSE(in.LoadFromFile(dir.path().string().c_str()));  // a folder has no bytes to read
    // Neither failed load has touched the content: "saved" and its terminator are still 6 bytes.
    EXPECT_EQ(in.GetSize(), 6);
}

// A regular file that cannot be read whole is not loaded, and the buffer keeps what it held: one
// whose read falls short of its length (a system file that states a page and holds a line) and
// one longer than a buffer can grow to (sparse: nothing of it is read).
TEST(AWBinaryBuffer, AFileThatCannotBeReadWholeIsNotLoaded)
{
    testing_support::ScratchDir dir;
    const std::string tooLong = (dir / "too_long.bin").string();
    std::ofstream(tooLong, std::ios::binary).put('x');
    // The largest length a buffer takes is INT32_MAX less one growth step; this file is one byte
    // longer. Resizing extends it without writing the bytes.
    std::filesystem::resize_file(tooLong, uint64_t(INT32_MAX) - CAWBinaryBufferData::kGrowthStep + 1);
    const struct {
        const char *what;
        std::string path;
    } cases[] = {
        {"a read that falls short", "/sys/devices/system/cpu/online"},
        {"longer than a buffer grows", tooLong},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this check a missing file would pass the test for the wrong reason. The other
        // case still runs.
        if (!std::filesystem::is_regular_file(c.path)) {
            ADD_FAILURE() << c.path << " is no regular file here";
            continue;
        }
        CAWBinaryBuffer buffer;
        buffer.WriteString("kept");
        EXPECT_FALSE(buffer.LoadFromFile(c.path.c_str()));
        // Four characters and the terminator.
        EXPECT_EQ(buffer.GetSize(), 5);
        EXPECT_EQ(buffer.ReadString(), "kept");
    }
}

// Only regular files are loaded and saved: a FIFO with a partner at its other end (which an open
// would reach) and a device are refused, and the buffer keeps what it held.
TEST(AWBinaryBuffer, OnlyRegularFilesAreLoadedOrSaved)
{
    using testing_support::NamedPipe;
    testing_support::ScratchDir dir;
    // Each pipe has a partner, so an open would succeed at once. The refusal therefore has to come
    // from the kind of file.
    const NamedPipe writer(dir / "in.bin", NamedPipe::Partner::Writer);
    const NamedPipe reader(dir / "out.bin", NamedPipe::Partner::Reader);
    ASSERT_TRUE(writer.Made() && reader.Made());
    CAWBinaryBuffer buffer;
    buffer.WriteString("kept");
    EXPECT_FALSE(buffer.LoadFromFile((dir / "in.bin").string().c_str()));
    // This device never reaches an end, so reading until one would not return.
    EXPECT_FALSE(buffer.LoadFromFile("/dev/zero"));
    EXPECT_FALSE(buffer.SaveToFile((dir / "out.bin").string().c_str()));
    EXPECT_FALSE(buffer.SaveToFile("/dev/null"));
    EXPECT_EQ(buffer.ReadString(), "kept");
    // The refused save has not put a regular file in place of the pipe.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "out.bin"));
}

TEST(AWBinaryBuffer, WideStringsAreStoredInTheCodePage)
{
    CAWBinaryBuffer buffer;
    ASSERT_TRUE(buffer.WriteWideString(u"A\u00e9\u20ac\u4e00"));
    // The accented letter and the euro sign each become one byte, 0xE9 and 0x80. The last
    // character has no place in the code page and becomes a question mark.
    EXPECT_EQ(buffer.ReadString(), "A\xe9\x80?");
}

TEST(AWGUID, TextRoundTripsInUpperCaseWithBraces)
{
    const char *const lower = "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}";
    CAWGUID a, b;
    a.FromString(lower);
    b.FromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.ToString(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(a.GetBytes()[0], 0x3D);  // the first field is little-endian
    // From the fourth group on, the bytes stand in the order of the text.
    EXPECT_EQ(a.GetBytes()[8], 0x82);
    CAWGUID c;
    // Parsing ends at the closing brace, so text behind it is ignored.
    c.FromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}trailing text");
    EXPECT_EQ(c, a);
}

TEST(AWGUID, MalformedTextsRaiseAndLeaveTheGuid)
{
    // In order: no text, one digit too few, a letter that is not hexadecimal, a plus in place of a
    // hyphen, and a text far too short.
    const char *const bad[] = {"", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FZ}",
                               "{0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9}", "short"};
    for (const char *text : bad) {
        CAWGUID guid;
        EXPECT_EQ(MessageOf([&] { guid.FromString(text); }), "CAWGUID::CAWGUID(): Invalid GUID string") << text;
        // The GUID keeps the zero it was constructed with; no part of the bad text is stored.
        EXPECT_TRUE(guid.IsZero());
    }
    CAWGUID guid;
    EXPECT_EQ(MessageOf([&] { guid.FromString(nullptr); }), "CAWGUID::CAWGUID(): Invalid GUID string");
}

TEST(AWGUID, CreatedGuidsDifferAndRoundTrip)
{
    CAWGUID a, b;
    a.Create();
    b.Create();
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.IsZero());
    CAWGUID c;
    c.FromString(a.ToString().c_str());
    EXPECT_EQ(c, a);
    // 32 digits, four hyphens and two braces.
    EXPECT_EQ(a.ToString().GetLength(), 38);
}

TEST(AWString, MidLeftAndRight)
{
    // A start or count out of range leaves the text as it is: Mid(5, 1) on five characters,
    // Mid(-1, 2) and Right(-1) change nothing. A count of zero is valid and empties it. A count
    // past the end is cut to what is there, as Mid(2, 100) gives "cde".
    const struct {
        const char *text;
        char op;
        int a;
        int b;
        const char *expected;
    } cases[] = {
        {"abcde", 'M', 2, 100, "cde"},
        {"abcde", 'M', 5, 1, "abcde"},
        {"abcde", 'M', 0, 0, ""},
        {"abcde", 'M', -1, 2, "abcde"},
        {"abcde", 'M', 1, -1, "abcde"},
        {"abcde", 'M', 1, 2, "bc"},
        {"", 'M', 0, 1, ""},
        {"abc", 'R', 2, 0, "bc"},
        {"abc", 'L', 7, 0, "abc"},
        {"abc", 'L', 2, 0, "ab"},
        {"abc", 'L', 0, 0, ""},
        {"abc", 'R', -1, 0, "abc"},
        {"abc", 'R', 3, 0, "abc"},
    };
    for (const auto &c : cases) {
        CAWString s(c.text);
        // Left and Right take one number, so `b` matters only to Mid.
        if (c.op == 'M')
            s.Mid(c.a, c.b);
        else if (c.op == 'L')
            s.Left(c.a);
        else
            s.Right(c.a);
        EXPECT_EQ(s, c.expected) << c.text << ' ' << c.op << c.a << ',' << c.b;
    }
}

TEST(AWString, ComparisonAndCase)
{
    CAWString upper("HELLO"), lower("hello");
    EXPECT_EQ(upper.CompareNoCase(lower), 0);
    EXPECT_FALSE(upper == lower);
    // Ordering goes by character code, where capitals come before small letters.
    EXPECT_TRUE(upper < lower);
    // By code 'B' would come before 'a'; ignoring case, 'a' comes first.
    EXPECT_LT(CAWString("apple").CompareNoCase("Banana"), 0);
    // Case changes reach beyond ASCII: 0xE9 and 0xC9 are the small and capital form of the same
    // accented letter.
    CAWString accented("\xe9t\xe9");
    accented.MakeUpper();
    EXPECT_EQ(accented, "\xc9T\xc9");
    accented.MakeLower();
    EXPECT_EQ(accented, "\xe9t\xe9");
    EXPECT_TRUE(CAWString("a b").ContainsBlank());
    EXPECT_TRUE(CAWString("path/x").ContainsAnyOf("\\/"));
    EXPECT_FALSE(CAWString("name").ContainsAnyOf("\\/"));
}

TEST(AWString, ConcatenationKeepsTheLeftOperandFirst)
{
    // A plain character on the left cannot have a member operator, so this order is checked apart
    // from the next one.
    EXPECT_EQ('x' + CAWString("yz"), "xyz");
    EXPECT_EQ(CAWString("ab") + 'c', "abc");
    EXPECT_EQ("ab" + CAWString("cd"), "abcd");
    EXPECT_EQ(CAWString("ab") + CAWString("cd"), "abcd");
    CAWString s("mid");
    // Prepend and Append change the string itself, unlike the operators above, which give a new
    // one.
    s.Prepend("<");
    s.Append('>');
    EXPECT_EQ(s, "<mid>");
}

TEST(AWString, FormatIsBoundedByTheSharedBuffer)
{
    CAWString s;
    s.Format("%s\\%d", "Software", 42);
    EXPECT_EQ(s, "Software\\42");
    const std::string huge(40000, 'q');
    s.Format("%s", huge.c_str());
    // A result too long for the buffer is cut, not refused; the last place is kept for the
    // terminator.
    EXPECT_EQ(size_t(s.GetLength()), CAWString::kFormatBufferSize - 1);
}

TEST(AWCriticalSection, SectionsMayBeEnteredAgainByTheSameThread)
{
    CAWCriticalSection section;
    CAWCriticalSectionLock outer(&section);
    // Would wait forever if a section could not be entered twice by its own thread, as `outer`
    // still holds it.
    CAWCriticalSectionLock inner(&section);
    // A null section is accepted and locks nothing.
    CAWCriticalSectionLock none(nullptr);
    CAWCriticalSectionLock guid(&GetGuidLock());
    CAWString formatted;
    formatted.Format("%d", 5);  // takes the format lock
    EXPECT_EQ(formatted, "5");
}

// Keeps the registry in a scratch folder of its own for each test, so keys left by one test are
// not seen by another.
class AWRegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override { OsRegistrySetFolder(dir.path()); }
    void TearDown() override { OsRegistrySetFolder({}); }
    testing_support::ScratchDir dir;
};

TEST_F(AWRegistryKeyTest, ValuesByType)
{
    CAWRegistryKey key;
    // Opening does not create a key that is missing.
    EXPECT_FALSE(key.Open("Software\\Test", true, HKEY_CURRENT_USER_ROOT));
    ASSERT_TRUE(key.Create("Software\\Test", HKEY_CURRENT_USER_ROOT));
    EXPECT_EQ(key.GetDisposition(), uint32_t(CAWRegistryKey::kCreatedNewKey));
    EXPECT_FALSE(key.Create("Software\\Other", HKEY_CURRENT_USER_ROOT));  // one key at a time
    EXPECT_TRUE(key.SetDWordValue("n", 0xDEADBEEF));
    EXPECT_TRUE(key.SetStringValue("s", "text"));
    const uint8_t blob[3] = {1, 2, 3};
    EXPECT_TRUE(key.SetBinaryValue("b", blob, 3));
    EXPECT_TRUE(key.IsDWordValue("n"));
    EXPECT_FALSE(key.IsDWordValue("s"));
    EXPECT_TRUE(key.IsStringValue("s"));
    EXPECT_TRUE(key.IsBinaryValue("b"));
    EXPECT_EQ(key.GetDWordValue("n"), 0xDEADBEEFu);
    // Reading a value as the wrong type gives 0 or an empty text. A stored 0 looks the same, so
    // callers that care have to ask for the type.
    EXPECT_EQ(key.GetDWordValue("s"), 0u);
    EXPECT_EQ(key.GetStringValue("s"), "text");
    EXPECT_EQ(key.GetStringValue("n"), "");
    uint8_t out[8];
    // The size goes in as the room available and comes back as the bytes stored.
    uint32_t size = sizeof out;
    EXPECT_TRUE(key.GetBinaryValue("b", out, size));
    EXPECT_EQ(size, 3u);
    // Two bytes of room for three: the call fails instead of giving a part.
    size = 2;
    EXPECT_FALSE(key.GetBinaryValue("b", out, size));
    key.Close();
    // A closed key reads like a missing value.
    EXPECT_EQ(key.GetDWordValue("n"), 0u);
    // Key names match in any case. The second argument opens the key for reading only.
    ASSERT_TRUE(key.Open("software\\test", true, HKEY_CURRENT_USER_ROOT));
    EXPECT_FALSE(key.SetDWordValue("n", 1));  // read-only
    EXPECT_EQ(key.GetDWordValue("n"), 0xDEADBEEFu);
    key.Close();
}

TEST_F(AWRegistryKeyTest, StringsLongerThanTheBufferReadEmpty)
{
    CAWRegistryKey key;
    ASSERT_TRUE(key.Create("Software\\Test", HKEY_CURRENT_USER_ROOT));
    // The read buffer takes 256 characters with the terminator, so 255 is the longest text that
    // fits. At 256 and above the result is empty, not cut.
    key.SetStringValue("fits", std::string(255, 'a').c_str());
    key.SetStringValue("long", std::string(300, 'a').c_str());
    key.SetStringValue("edge", std::string(256, 'a').c_str());
    EXPECT_EQ(key.GetStringValue("fits").GetLength(), 255);
    EXPECT_EQ(key.GetStringValue("long"), "");
    EXPECT_EQ(key.GetStringValue("edge"), "");
    key.Close();
}

TEST_F(AWRegistryKeyTest, DeleteValueNeedsAWritableKeyAndTheValue)
{
    CAWRegistryKey key;
    EXPECT_FALSE(key.DeleteValue("n"));  // no key open
    ASSERT_TRUE(key.Create("Software\\Test", HKEY_CURRENT_USER_ROOT));
    ASSERT_TRUE(key.SetDWordValue("n", 5));
    ASSERT_TRUE(key.SetStringValue("s", "text"));
    // The value was stored as "n": value names match in any case as well.
    EXPECT_TRUE(key.DeleteValue("N"));
    EXPECT_FALSE(key.IsDWordValue("n"));
    EXPECT_FALSE(key.DeleteValue("n"));
    EXPECT_FALSE(key.DeleteValue(nullptr));
    key.Close();
    ASSERT_TRUE(key.Open("Software\\Test", true, HKEY_CURRENT_USER_ROOT));
    EXPECT_FALSE(key.DeleteValue("s"));  // read-only
    EXPECT_EQ(key.GetStringValue("s"), "text");
    key.Close();
}

TEST_F(AWRegistryKeyTest, DeleteKeyIfEmptyDeletesOnlyAnEmptyKey)
{
    CAWRegistryKey setup;
    // The last path makes Parent with a child and no values, so a refusal to delete it can only be
    // due to the subkey.
    for (const char *path : {"Software\\Empty", "Software\\OneValue", "Software\\Parent\\Child"}) {
        ASSERT_TRUE(setup.Create(path, HKEY_CURRENT_USER_ROOT)) << path;
        setup.Close();
    }
    ASSERT_TRUE(setup.Create("Software\\Parent", HKEY_CURRENT_USER_ROOT));
    setup.Close();
    ASSERT_TRUE(setup.Open("Software\\OneValue", false, HKEY_CURRENT_USER_ROOT));
    // The value is 0 on purpose: a key counts as filled because a value exists, whatever it holds.
    ASSERT_TRUE(setup.SetDWordValue("n", 0));
    setup.Close();

    // The order of the rows matters. Parent is tried while Child still exists, and the last row
    // deletes Child, which lets the call after the loop succeed. Rows with both flags false name a
    // key that is not there to begin with.
    const struct {
        const char *subKey;
        OsRegHive root;
        bool deleted;
        bool thereAfter;  // the key opens after the call
    } cases[] = {
        {"Software\\OneValue", HKEY_CURRENT_USER_ROOT, false, true},
        {"Software\\Parent", HKEY_CURRENT_USER_ROOT, false, true},
        {"Software\\Missing", HKEY_CURRENT_USER_ROOT, false, false},
        {"Software\\Empty", HKEY_LOCAL_MACHINE_ROOT, false, false},
        {"", HKEY_CURRENT_USER_ROOT, false, false},
        {nullptr, HKEY_CURRENT_USER_ROOT, false, false},
        {"software\\empty", HKEY_CURRENT_USER_ROOT, true, false},
        {"Software\\Parent\\Child", HKEY_CURRENT_USER_ROOT, true, false},
    };
    for (const auto &c : cases) {
        // A null name cannot be streamed into the failure message.
        const char *const name = c.subKey ? c.subKey : "(null)";
        CAWRegistryKey key;
        EXPECT_EQ(key.DeleteKeyIfEmpty(c.subKey, c.root), c.deleted) << name;
        // The call must not leave its own key open, or the Open below would fail for that reason.
        EXPECT_FALSE(key.IsOpen()) << name;
        EXPECT_EQ(key.Open(c.subKey, true, c.root), c.thereAfter) << name;
        key.Close();
    }
    CAWRegistryKey key;
    // The refused deletion has to leave the value in place. Since a missing value reads 0 too, the
    // type check below is what proves it.
    ASSERT_TRUE(key.Open("Software\\OneValue", true, HKEY_CURRENT_USER_ROOT));
    EXPECT_EQ(key.GetDWordValue("n"), 0u);
    EXPECT_TRUE(key.IsDWordValue("n"));
    key.Close();
    // With the child gone the parent is empty too.
    EXPECT_TRUE(key.DeleteKeyIfEmpty("Software\\Parent", HKEY_CURRENT_USER_ROOT));
}

TEST_F(AWRegistryKeyTest, DeleteKeyIfEmptyRefusesWhileAKeyIsOpen)
{
    CAWRegistryKey key;
    ASSERT_TRUE(key.Create("Software\\Empty", HKEY_CURRENT_USER_ROOT));
    // The key is empty, so it is the open key object that makes the call fail; the same call
    // succeeds after Close.
    EXPECT_FALSE(key.DeleteKeyIfEmpty("Software\\Empty", HKEY_CURRENT_USER_ROOT));
    key.Close();
    EXPECT_TRUE(key.DeleteKeyIfEmpty("Software\\Empty", HKEY_CURRENT_USER_ROOT));
    EXPECT_FALSE(key.Open("Software\\Empty", true, HKEY_CURRENT_USER_ROOT));
}

TEST_F(AWRegistryKeyTest, AKeyEmptiedOfItsLastValueCanBeDeleted)
{
    CAWRegistryKey key;
    ASSERT_TRUE(key.Create("Software\\Test", HKEY_CURRENT_USER_ROOT));
    ASSERT_TRUE(key.SetStringValue("s", "text"));
    key.Close();
    EXPECT_FALSE(key.DeleteKeyIfEmpty("Software\\Test", HKEY_CURRENT_USER_ROOT));
    // Passing false opens the key for writing, which DeleteValue needs.
    ASSERT_TRUE(key.Open("Software\\Test", false, HKEY_CURRENT_USER_ROOT));
    EXPECT_TRUE(key.DeleteValue("s"));
    key.Close();
    // The key itself outlives its last value and goes only with this call.
    EXPECT_TRUE(key.DeleteKeyIfEmpty("Software\\Test", HKEY_CURRENT_USER_ROOT));
}

}  // namespace
