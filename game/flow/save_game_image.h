// The save image: the game script's save text and the program's version text in one fixed
// block of 12328 bytes, which is also the exact content of the save file. Both fields hold
// 8-bit text ended by a zero byte; what follows a terminator is left as it was (a longer earlier
// text, a loaded file) and is written out with the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kSaveImageSize = 12328;
constexpr size_t kSaveTextOffset = 0;
constexpr size_t kSaveTextField = 12289;
constexpr size_t kSaveTextMax = kSaveTextField - 1;  // characters before the terminator
constexpr size_t kSaveVersionOffset = kSaveTextOffset + kSaveTextField;
constexpr size_t kSaveVersionField = 39;
constexpr size_t kSaveVersionMax = kSaveVersionField - 1;
static_assert(kSaveVersionOffset + kSaveVersionField == kSaveImageSize);

// What a loaded file's version field starts as: a file too short to reach it is refused.
constexpr const char *kSaveInvalidVersion = "INVALID!!";

struct SaveGameImage {
    uint8_t bytes[kSaveImageSize];
};

// All zero, the version text (cut to its field) at its offset, the save text empty.
void SaveImageReset(SaveGameImage &image, std::string_view version);

// The version text as the image holds it and as a loaded file is compared with it: its first
// kSaveVersionMax characters, up to its first zero byte.
std::string SaveImageVersionText(std::string_view version);

// Copies the text (up to its first zero byte) and one terminator to the text field; the bytes
// after the terminator stay. False, and nothing changed, when the text is longer than
// kSaveTextMax: a cut text would be a save the script cannot parse.
bool SaveImageSetText(SaveGameImage &image, std::string_view text);
// From the field's start up to its terminator (at most kSaveTextMax characters).
std::string SaveImageGetText(const SaveGameImage &image);
// The version field up to its terminator (at most kSaveVersionField characters).
std::string SaveImageGetVersion(const SaveGameImage &image);

enum class SaveFileCheck {
    Accepted,        // the same version: the image holds the file
    OtherVersion,    // another version, a foreign or a short file: the image is untouched
};

// Why a file that is not this version's save was refused: a save of another version is a whole
// image (exactly kSaveImageSize bytes) whose version field holds a text of printable characters
// (empty for a program without a version text) and whose save text ends within its field;
// anything else is damage (a cut or longer file, fields without an end, bytes that are no text).
enum class SaveFileFault {
    Damaged,
    OtherVersion,
};

// The fault of a refused file of the given bytes (its whole content, or its first
// kSaveImageSize + 1 bytes), and in detail what shows it: the other version's text, or what is
// wrong ("it is 100 bytes long, a save is 12328").
SaveFileFault SaveImageFault(const uint8_t *bytes, size_t size, std::string *detail = nullptr);

// A save file's bytes as the save manager reads them (at most kSaveImageSize of them are
// looked at). The file is laid over an image whose version field says kSaveInvalidVersion and
// accepted when its version field, as far as the file reaches, equals the running version text
// (cut to its field). An accepted text field without a terminator gets one at the field's end.
SaveFileCheck SaveImageFromFile(const uint8_t *bytes, size_t size, std::string_view version, SaveGameImage &image);
