// Variant values: their encodings, decoding of hostile bytes, deep copies and foreign getters.
#include "platform/aw_binary_buffer.h"
#include "platform/aw_exception.h"
#include "platform/aw_variant.h"
#include "platform/settings_group.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// Turns variants into bytes and back, and compares the bytes themselves, so the tests pin the
// format and not merely that reading undoes writing. Encode writes to a fresh buffer and returns
// its contents; Decode wraps given bytes and reports whether they make exactly one variant. An
// encoding starts with a type byte and goes on with the content, numbers with their low byte
// first. Other tests use the same calls on files, and check that copies share nothing with their
// source.
std::vector<uint8_t> Encode(const CAWVariant &variant)
{
    CAWBinaryBuffer buffer;
    EXPECT_TRUE(variant.WriteTo(buffer));
    return std::vector<uint8_t>(buffer.GetBytes(), buffer.GetBytes() + buffer.GetSize());
}

// Bytes left over count as a failure too, so a decoder that stops early is caught. An exception
// becomes false, which lets callers treat cut-off and malformed input alike.
bool Decode(const std::vector<uint8_t> &bytes, CAWVariant &variant)
{
    CAWBinaryBuffer buffer(bytes.data(), int32_t(bytes.size()), false);
    try {
        return variant.ReadFrom(buffer) && buffer.GetRemaining() == 0;
    } catch (const CAWException &) {
        return false;
    }
}

TEST(AWVariant, EncodingsOfEveryNumberType)
{
    CAWGUID guid;
    guid.FromString("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // The low byte comes first: 0x01020304 is written as 4, 3, 2, 1 after its type byte. A GUID's
    // first three fields are turned round in the same way, while its last eight bytes keep the
    // order of the text.
    const struct {
        CAWVariant value;
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {CAWVariant(), "<Invalid>", {0}},
        {CAWVariant(int32_t(-2)), "Int", {2, 0xFE, 0xFF, 0xFF, 0xFF}},
        {CAWVariant(uint32_t(0x01020304)), "DWord", {3, 4, 3, 2, 1}},
        {CAWVariant(int16_t(-1)), "Short", {4, 0xFF, 0xFF}},
        {CAWVariant(uint16_t(0x1234)), "Word", {5, 0x34, 0x12}},
        {CAWVariant(uint8_t(200)), "Byte", {6, 200}},
        {CAWVariant(int8_t(-3)), "Char", {7, 0xFD}},
        {CAWVariant(true), "Bool", {8, 1}},
        {CAWVariant(uint64_t(0x0102030405060708)), "DWordLong", {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {CAWVariant(1.0f), "Float", {10, 0, 0, 0x80, 0x3F}},
        {CAWVariant(2.0), "Double", {11, 0, 0, 0, 0, 0, 0, 0, 0x40}},
        {CAWVariant(guid),
         "GUID",
         {12, 0x33, 0x22, 0x11, 0, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(c.value.GetTypeName(), c.name);
        EXPECT_EQ(Encode(c.value), c.bytes) << c.name;
        // The target starts out as another value, so the decode has to replace both its type and
        // its content, even in the case without any value.
        CAWVariant back(int32_t(99));
        ASSERT_TRUE(Decode(c.bytes, back)) << c.name;
        EXPECT_EQ(back.GetType(), c.value.GetType()) << c.name;
        // Encoding the result again compares values of every type in one way, without a getter for
        // each.
        EXPECT_EQ(Encode(back), c.bytes) << c.name;
    }
    // A number past the last type gets the same name as a variant without a value.
    EXPECT_STREQ(CAWVariant::GetTypeName(15), "<Invalid>");
}

TEST(AWVariant, AListEncodesItsCountAndEveryElement)
{
    const CAWVariant list(CAWVariant::VariantList{CAWVariant(int32_t(5)), CAWVariant(true)});
    // The list's type byte 13 and its count in four bytes come first, then each element with a
    // type byte of its own: 2 before the four bytes of 5, and 8 before the one of true.
    EXPECT_EQ(Encode(list), (std::vector<uint8_t>{13, 2, 0, 0, 0, 2, 5, 0, 0, 0, 8, 1}));
    CAWVariant back;
    ASSERT_TRUE(Decode(Encode(list), back));
    ASSERT_NE(back.GetList(), nullptr);
    ASSERT_EQ(back.GetList()->size(), 2u);
    EXPECT_EQ((*back.GetList())[0].GetInt(), 5);
    EXPECT_TRUE((*back.GetList())[1].GetBool());
}

// A string is decoded from its length and characters, but never encoded: writing one, alone or
// inside a list or a group, puts down its type byte and nothing after it and fails, to a buffer
// and to a file alike.
TEST(AWVariant, StringsAreDecodedButTheirWriteFails)
{
    CAWVariant text;
    // The length, 2, takes four bytes and the characters follow without a terminator.
    ASSERT_TRUE(Decode({1, 2, 0, 0, 0, 'a', 'b'}, text));
    EXPECT_STREQ(text.GetTypeName(), "String");
    EXPECT_EQ(text.GetString(), "ab");

    SettingsGroup group;
    group.SetValue("text", CAWVariant("with blank"));
    // Empty expected bytes mean that only the last byte is checked; the group's own layout is the
    // concern of the settings tests.
    const struct {
        const char *name;
        CAWVariant value;
        std::vector<uint8_t> written;
    } cases[] = {
        {"a string", CAWVariant("ab"), {1}},
        {"a list holding one", CAWVariant(CAWVariant::VariantList{CAWVariant(true), CAWVariant("ab")}),
         {13, 2, 0, 0, 0, 8, 1, 1}},
        {"a group holding one", CAWVariant(group), {}},
    };
    testing_support::ScratchDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CAWBinaryBuffer buffer;
        EXPECT_FALSE(c.value.WriteTo(buffer));
        const std::vector<uint8_t> bytes(buffer.GetBytes(), buffer.GetBytes() + buffer.GetSize());
        if (!c.written.empty())
            EXPECT_EQ(bytes, c.written);
        // Reading the last byte relies on the failed write having left something in the buffer.
        EXPECT_EQ(bytes.back(), 1);  // the string's type byte ends what was written
        std::FILE *const file = std::fopen((dir / "variant.bin").string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(c.value.WriteTo(file));
        std::fclose(file);
    }
}

TEST(AWVariant, HostileBytesFailToDecode)
{
    std::vector<uint8_t> deep;
    // Each round adds a list of one element, whose element is the next list. With the empty
    // variant at the bottom the bytes are complete, so only the nesting beyond kMaxNesting can
    // make them fail.
    for (int i = 0; i < CAWVariant::kMaxNesting + 2; ++i)
        deep.insert(deep.end(), {13, 1, 0, 0, 0});
    deep.push_back(0);
    const std::vector<uint8_t> cases[] = {
        {15},  // no such type
        {255},
        {1, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},  // a string longer than the bytes left
        {13, 0xFF, 0xFF, 0xFF, 0xFF, 0},   // a list longer than the bytes left
        {2, 1, 2},                         // a short number
        {14, 'x', '_', 0},                 // a group with a wrong tag
        deep,
    };
    for (const auto &bytes : cases) {
        CAWVariant variant;
        EXPECT_FALSE(Decode(bytes, variant)) << bytes.size();
    }
}

TEST(AWVariant, CopiesAreDeep)
{
    CAWVariant source(CAWVariant::VariantList{CAWVariant("one"), CAWVariant(int32_t(2))});
    CAWVariant copy(source);
    (*copy.GetList())[1].SetInt(20);
    // Changing an element and lengthening the list are tried separately: a copy sharing its
    // elements would fail on the first, one sharing the list on the second.
    copy.GetList()->push_back(CAWVariant(true));
    EXPECT_EQ(source.GetList()->size(), 2u);
    EXPECT_EQ((*source.GetList())[1].GetInt(), 2);
    CAWVariant assigned;
    assigned = source;
    EXPECT_NE(assigned.GetList(), source.GetList());
    // Assigning an element of its own list to the variant keeps the element's value.
    CAWVariant self(source);
    // The right side lives inside the list that this assignment replaces, so its value has to be
    // taken over before the old list goes.
    self = (*self.GetList())[0];
    EXPECT_EQ(self.GetString(), "one");
}

TEST(AWVariant, GettersOfAnotherTypeReadNumbersAndNothingElse)
{
    CAWVariant number(int32_t(0x01020304));
    // A narrower getter keeps the low bits: of 0x01020304 a byte sees 0x04 and a word 0x0304.
    EXPECT_EQ(number.GetByte(), 0x04);
    EXPECT_EQ(number.GetWord(), 0x0304);
    // Numbers are not turned into text; a getter with no matching content gives an empty string, a
    // null pointer or a zero GUID.
    EXPECT_EQ(number.GetString(), "");
    EXPECT_EQ(number.GetList(), nullptr);
    EXPECT_TRUE(number.GetGUID().IsZero());
    CAWVariant text("abc");
    EXPECT_EQ(text.GetInt(), 0);
    EXPECT_EQ(text.GetGroup(), nullptr);
    text.Clear();
    // Clearing leaves the variant in the state of one made without a value.
    EXPECT_EQ(text.GetType(), uint32_t(CAWVariant::Invalid));
}

TEST(AWVariant, FilesCarryTheSameEncoding)
{
    testing_support::ScratchDir dir;
    const std::string path = (dir / "v.bin").string();
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    const CAWVariant list(CAWVariant::VariantList{CAWVariant(int16_t(-4)), CAWVariant(2.5)});
    ASSERT_TRUE(list.WriteTo(file));
    std::fclose(file);
    file = std::fopen(path.c_str(), "rb");
    CAWVariant back;
    ASSERT_TRUE(back.ReadFrom(file));
    std::fclose(file);
    // Comparing the encodings checks type, count and elements at once.
    EXPECT_EQ(Encode(back), Encode(list));
    // A file that ends inside a value is a failed read, not garbage.
    file = std::fopen(path.c_str(), "wb");
    // The string announces ten characters and the file ends after one. The variant still holds the
    // list from before, and only the result of the read is checked, not what the variant holds
    // afterwards.
    const uint8_t truncated[] = {1, 10, 0, 0, 0, 'a'};
    std::fwrite(truncated, 1, sizeof truncated, file);
    std::fclose(file);
    file = std::fopen(path.c_str(), "rb");
    EXPECT_FALSE(back.ReadFrom(file));
    std::fclose(file);
}

}  // namespace
