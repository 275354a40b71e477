/*
 * Pins down the byte layout of a save image and the rules for moving text and versions in and out
 * of it. An image is built by a reset that stamps the version, then a text is set; the raw bytes
 * double as the file's content, which the load check compares with the running version before it
 * touches the target image. Many checks look at raw bytes as well as the getters, because a getter
 * stops at the first zero and cannot show what lies behind it. A separate diagnosis, which takes
 * no running version, tells why a file was refused.
 */
#include "game/flow/save_game_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Bytes(const SaveGameImage &image, size_t offset, size_t count)
{
    return std::string(reinterpret_cast<const char *>(image.bytes + offset), count);
}

// The bytes are filled with 0xEE before the reset, so a byte the reset fails to clear shows up as
// non-zero instead of passing by luck.
SaveGameImage Fresh(const std::string &version)
{
    SaveGameImage image;
    std::memset(image.bytes, 0xEE, sizeof image.bytes);
    SaveImageReset(image, version);
    return image;
}

// Each field has one byte more than its longest text, for the terminator: 12288 + 1 puts the
// version at 12289, and 38 + 1 more bytes end the image at 12328.
TEST(SaveGameImage, IsTwelveThousandThreeHundredTwentyEightBytesWithTheVersionAt12289)
{
    EXPECT_EQ(sizeof(SaveGameImage), 12328u);
    EXPECT_EQ(kSaveVersionOffset, 12289u);
    EXPECT_EQ(kSaveTextMax, 12288u);
    EXPECT_EQ(kSaveVersionMax, 38u);
}

TEST(SaveGameImage, AFreshImageIsZeroButForTheVersionText)
{
    const SaveGameImage image = Fresh("1.0.7");
    EXPECT_EQ(SaveImageGetText(image), "");
    EXPECT_EQ(SaveImageGetVersion(image), "1.0.7");
    // The length is given because a string built from the bare literal would stop at its zero and
    // lose the terminator from the comparison.
    EXPECT_EQ(Bytes(image, kSaveVersionOffset, 6), std::string("1.0.7\0", 6));
    size_t nonZero = 0;
    for (size_t i = 0; i < kSaveImageSize; ++i)
        nonZero += image.bytes[i] != 0;
    // The five characters of "1.0.7" are the only bytes that may differ from zero.
    EXPECT_EQ(nonZero, 5u);
}

TEST(SaveGameImage, TheVersionIsCutToItsFieldAndAtItsFirstZero)
{
    const std::string longVersion(50, 'v');
    EXPECT_EQ(SaveImageVersionText(longVersion), std::string(38, 'v'));
    EXPECT_EQ(SaveImageVersionText(std::string("1.0\0junk", 8)), "1.0");
    const SaveGameImage image = Fresh(longVersion);
    EXPECT_EQ(Bytes(image, kSaveVersionOffset, kSaveVersionField), std::string(38, 'v') + '\0');
}

TEST(SaveGameImage, AShorterTextLeavesTheLongerOnesTailBehindItsTerminator)
{
    SaveGameImage image = Fresh("1");
    ASSERT_TRUE(SaveImageSetText(image, "abcdef"));
    ASSERT_TRUE(SaveImageSetText(image, "ab"));
    // Setting "ab" puts its terminator over the 'c' and clears nothing further, so "def" stays;
    // the last two zeros come from the reset.
    EXPECT_EQ(Bytes(image, 0, 8), std::string("ab\0def\0\0", 8));
    EXPECT_EQ(SaveImageGetText(image), "ab");
}

TEST(SaveGameImage, ATextLongerThanTheFieldIsRefusedAndTheImageKept)
{
    SaveGameImage image = Fresh("1");
    ASSERT_TRUE(SaveImageSetText(image, "kept"));
    // One byte over the limit is refused outright, not cut. The two bytes after "kept" must still
    // be zero, which shows that no part of the long text was written first.
    EXPECT_FALSE(SaveImageSetText(image, std::string(kSaveTextMax + 1, 'x')));
    EXPECT_EQ(SaveImageGetText(image), "kept");
    EXPECT_EQ(Bytes(image, 4, 2), std::string(2, '\0'));

    // The longest text that fits puts its terminator at 12288, directly before the version at
    // 12289, so an overrun by one byte would damage the version.
    ASSERT_TRUE(SaveImageSetText(image, std::string(kSaveTextMax, 'y')));
    EXPECT_EQ(SaveImageGetText(image), std::string(kSaveTextMax, 'y'));
    EXPECT_EQ(image.bytes[kSaveTextMax], 0);
    EXPECT_EQ(SaveImageGetVersion(image), "1");
}

TEST(SaveGameImage, ATextIsStoredUpToItsFirstZeroByte)
{
    SaveGameImage image = Fresh("1");
    ASSERT_TRUE(SaveImageSetText(image, std::string("ab\0cd", 5)));
    EXPECT_EQ(Bytes(image, 0, 4), std::string("ab\0\0", 4));
}

// A save file's bytes: the image of the given version holding the text.
std::string FileOf(const std::string &version, const std::string &text)
{
    // EXPECT is used since a fatal ASSERT returns without a value and so cannot stand in a
    // function that returns a string.
    SaveGameImage image = Fresh(version);
    EXPECT_TRUE(SaveImageSetText(image, text));
    return std::string(reinterpret_cast<const char *>(image.bytes), kSaveImageSize);
}

struct FileCase {
    const char *name;
    std::string bytes;
    SaveFileCheck expected;
    const char *text;  // the text of the image afterwards
};

TEST(SaveGameImage, AFileIsAcceptedOnlyWhenItsVersionIsTheRunningOne)
{
    const std::string good = FileOf("1.2", "level 3");
    std::string unterminatedVersion = good;
    std::memset(unterminatedVersion.data() + kSaveVersionOffset, 'z', kSaveVersionField);
    // With version "1.2" the terminator is at offset + 3. A file cut at offset + 2 holds only "1."
    // and is refused; one cut at offset + 4 includes the terminator and is accepted, though it is
    // 35 bytes short of an image.
    const FileCase cases[] = {
        {"same version", good, SaveFileCheck::Accepted, "level 3"},
        {"longer than an image", good + "trailing", SaveFileCheck::Accepted, "level 3"},
        {"another version", FileOf("1.3", "level 9"), SaveFileCheck::OtherVersion, "before"},
        {"empty", "", SaveFileCheck::OtherVersion, "before"},
        {"short of the version field", good.substr(0, kSaveVersionOffset), SaveFileCheck::OtherVersion, "before"},
        {"cut inside the version", good.substr(0, kSaveVersionOffset + 2), SaveFileCheck::OtherVersion, "before"},
        {"cut after the version's terminator", good.substr(0, kSaveVersionOffset + 4), SaveFileCheck::Accepted,
         "level 3"},
        {"version without a terminator", unterminatedVersion, SaveFileCheck::OtherVersion, "before"},
    };
    for (const FileCase &c : cases) {
        // Each case starts from an image holding "before", so a refusal that still altered the
        // text would be noticed.
        SaveGameImage image = Fresh("1.2");
        ASSERT_TRUE(SaveImageSetText(image, "before"));
        EXPECT_EQ(SaveImageFromFile(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(), "1.2", image),
                  c.expected)
            << c.name;
        EXPECT_EQ(SaveImageGetText(image), c.text) << c.name;
    }
}

TEST(SaveGameImage, AnEmptyFileIsRefusedEvenByAProgramWhoseVersionIsTheMarker)
{
    SaveGameImage image = Fresh(kSaveInvalidVersion);
    EXPECT_EQ(SaveImageFromFile(nullptr, 0, kSaveInvalidVersion, image), SaveFileCheck::OtherVersion);
}

TEST(SaveGameImage, AnAcceptedFileIsTheWholeImageLeftoversAndAll)
{
    std::string file = FileOf("1.2", "abcdef");
    // The zero replaces the 'c', giving the file the same leftovers a shorter save leaves behind.
    file[2] = '\0';  // "ab", a zero, "def"
    SaveGameImage image = Fresh("1.2");
    ASSERT_EQ(SaveImageFromFile(reinterpret_cast<const uint8_t *>(file.data()), file.size(), "1.2", image),
              SaveFileCheck::Accepted);
    EXPECT_EQ(std::memcmp(image.bytes, file.data(), kSaveImageSize), 0);
    EXPECT_EQ(SaveImageGetText(image), "ab");
}

TEST(SaveGameImage, ALoadedTextWithoutTerminatorGetsOneAtTheFieldsEnd)
{
    std::string file = FileOf("1.2", "");
    // The fill covers the text's terminator too but stops before the version, so the file still
    // passes the version check. The load then sets the byte at kSaveTextMax to zero; without it a
    // reader would run on into the version.
    std::memset(file.data(), 'q', kSaveTextField);
    SaveGameImage image = Fresh("1.2");
    ASSERT_EQ(SaveImageFromFile(reinterpret_cast<const uint8_t *>(file.data()), file.size(), "1.2", image),
              SaveFileCheck::Accepted);
    EXPECT_EQ(image.bytes[kSaveTextMax], 0);
    EXPECT_EQ(SaveImageGetText(image), std::string(kSaveTextMax, 'q'));
    EXPECT_EQ(SaveImageGetVersion(image), "1.2");
}

TEST(SaveGameImage, AFileOfALongVersionIsComparedInItsCutForm)
{
    // The version has 47 characters, of which the file holds the first 38. The running version
    // must be cut the same way before comparing, or such a program could never load its own saves.
    const std::string longVersion = std::string(38, 'v') + "-build-17";
    const std::string file = FileOf(longVersion, "long");
    SaveGameImage image = Fresh(longVersion);
    EXPECT_EQ(SaveImageFromFile(reinterpret_cast<const uint8_t *>(file.data()), file.size(), longVersion, image),
              SaveFileCheck::Accepted);
    EXPECT_EQ(SaveImageGetText(image), "long");
}

// A refused file is another version's save only when it is a whole image with a version text
// and a save text that ends; everything else is damage.
TEST(SaveGameImage, ARefusedFileIsAnotherVersionsSaveOrDamaged)
{
    const std::string other = FileOf("0.9 beta", "level 9");
    std::string noVersion = other;
    std::memset(noVersion.data() + kSaveVersionOffset, 0, kSaveVersionField);
    std::string unterminatedVersion = other;
    std::memset(unterminatedVersion.data() + kSaveVersionOffset, 'z', kSaveVersionField);
    std::string binaryVersion = other;
    // Only the '.' of "0.9 beta" changes, so the version still ends within its field and the
    // control byte alone makes it damaged.
    binaryVersion[kSaveVersionOffset + 1] = '\x07';
    std::string endlessText = other;
    std::memset(endlessText.data(), 'q', kSaveTextField);
    // The detail is the file's version text for another version's save, and the reason in words
    // for a damaged one.
    const struct {
        const char *name;
        std::string bytes;
        SaveFileFault fault;
        const char *detail;
    } cases[] = {
        {"another version", other, SaveFileFault::OtherVersion, "0.9 beta"},
        {"empty", "", SaveFileFault::Damaged, "it is 0 bytes long, a save is 12328"},
        {"cut short", other.substr(0, 12327), SaveFileFault::Damaged, "it is 12327 bytes long, a save is 12328"},
        {"longer", other + "x", SaveFileFault::Damaged, "it is longer than the 12328 bytes of a save"},
        {"no version text", noVersion, SaveFileFault::OtherVersion, ""},
        {"version without an end", unterminatedVersion, SaveFileFault::Damaged,
         "its version text does not end within its field"},
        {"version of control bytes", binaryVersion, SaveFileFault::Damaged,
         "its version field holds bytes that are no text"},
        {"text without an end", endlessText, SaveFileFault::Damaged, "its save text does not end within its field"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string detail;
        // The diagnosis is stricter about size than loading: a file one byte short or one byte
        // long is damaged here, while a load accepts trailing bytes and a cut behind the version's
        // terminator.
        EXPECT_EQ(SaveImageFault(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(), &detail), c.fault);
        EXPECT_EQ(detail, c.detail);
    }
}

}  // namespace
