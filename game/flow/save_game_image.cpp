/*
 * Keeps the script's text and the version text in one raw byte block and decides whether a file's
 * bytes may become that block. SaveImageReset stamps the version that SaveImageFromFile later
 * compares, and both shorten it through SaveImageVersionText, so an overlong version still matches
 * its own save. SaveImageFault is meant for a file already refused: it does not know the running
 * version, so a good save would come out as OtherVersion too.
 */
#include "game/flow/save_game_image.h"

#include <algorithm>
#include <cstring>

namespace {

// Characters of the field before its first zero byte (the whole field when there is none).
size_t FieldLength(const uint8_t *field, size_t size)
{
    // The search stops at the field's end; a result equal to size tells callers that there is no
    // terminator.
    const void *const zero = std::memchr(field, 0, size);
    return zero ? size_t(static_cast<const uint8_t *>(zero) - field) : size;
}

}  // namespace

std::string SaveImageVersionText(std::string_view version)
{
    // With no zero byte find gives npos, and the minimum leaves the limit: 40 characters become
    // 38.
    version = version.substr(0, std::min(version.find('\0'), kSaveVersionMax));
    return std::string(version);
}

void SaveImageReset(SaveGameImage &image, std::string_view version)
{
    // The zero fill also ends the version text, which is copied without a terminator and leaves at
    // least one byte of its field free.
    std::memset(image.bytes, 0, sizeof image.bytes);
    const std::string text = SaveImageVersionText(version);
    std::memcpy(image.bytes + kSaveVersionOffset, text.data(), text.size());
}

bool SaveImageSetText(SaveGameImage &image, std::string_view text)
{
    // Cutting comes before the length check, so characters after a zero byte do not count towards
    // the limit.
    text = text.substr(0, text.find('\0'));
    if (text.size() > kSaveTextMax)
        return false;
    std::memcpy(image.bytes + kSaveTextOffset, text.data(), text.size());
    // A text of 12288 characters puts this zero at offset 12288, the last byte before the version
    // field.
    image.bytes[kSaveTextOffset + text.size()] = 0;
    return true;
}

std::string SaveImageGetText(const SaveGameImage &image)
{
    const uint8_t *const field = image.bytes + kSaveTextOffset;
    return std::string(reinterpret_cast<const char *>(field), FieldLength(field, kSaveTextMax));
}

std::string SaveImageGetVersion(const SaveGameImage &image)
{
    const uint8_t *const field = image.bytes + kSaveVersionOffset;
    return std::string(reinterpret_cast<const char *>(field), FieldLength(field, kSaveVersionField));
}

SaveFileCheck SaveImageFromFile(const uint8_t *bytes, size_t size, std::string_view version, SaveGameImage &image)
{
    size = std::min(size, kSaveImageSize);
    // The running version and its terminator must all come from the file: a file that stops
    // inside them would otherwise be completed by the marker laid under it.
    const std::string running = SaveImageVersionText(version);
    // For version "1.0" the file needs at least 12289 + 3 + 1 = 12293 bytes.
    if (size < kSaveVersionOffset + running.size() + 1)
        return SaveFileCheck::OtherVersion;
    // Work is done on a local copy, so a refusal leaves the caller's image alone.
    SaveGameImage loaded;
    std::memset(loaded.bytes, 0, sizeof loaded.bytes);
    std::memcpy(loaded.bytes + kSaveVersionOffset, kSaveInvalidVersion, std::strlen(kSaveInvalidVersion));
    std::memcpy(loaded.bytes, bytes, size);
    // Comparing the terminator as well keeps "1.0" from matching "1.01".
    if (std::memcmp(loaded.bytes + kSaveVersionOffset, running.c_str(), running.size() + 1) != 0)
        return SaveFileCheck::OtherVersion;
    if (FieldLength(loaded.bytes + kSaveTextOffset, kSaveTextField) == kSaveTextField)
        loaded.bytes[kSaveTextOffset + kSaveTextMax] = 0;
    image = loaded;
    return SaveFileCheck::Accepted;
}

SaveFileFault SaveImageFault(const uint8_t *bytes, size_t size, std::string *detail)
{
    const auto damaged = [detail](const std::string &why) {
        if (detail)
            *detail = why;
        return SaveFileFault::Damaged;
    };
    if (size > kSaveImageSize)
        return damaged("it is longer than the " + std::to_string(kSaveImageSize) + " bytes of a save");
    // Past this check the size is exact, which the field reads below depend on.
    if (size < kSaveImageSize)
        return damaged("it is " + std::to_string(size) + " bytes long, a save is " + std::to_string(kSaveImageSize));
    const uint8_t *const version = bytes + kSaveVersionOffset;
    const size_t versionLength = FieldLength(version, kSaveVersionField);
    // An empty version text is a version too: that of a program without "version.dat".
    if (versionLength == kSaveVersionField)
        return damaged("its version text does not end within its field");
    if (!std::all_of(version, version + versionLength, [](uint8_t c) { return c >= 0x20 && c < 0x7F; }))
        return damaged("its version field holds bytes that are no text");
    if (FieldLength(bytes + kSaveTextOffset, kSaveTextField) == kSaveTextField)
        return damaged("its save text does not end within its field");
    // An empty detail here stands for a save without a version text.
    if (detail)
        *detail = std::string(reinterpret_cast<const char *>(version), versionLength);
    return SaveFileFault::OtherVersion;
}
