// Arbitrary bytes as a save file: checked against the running version "1.2" and against the
// version the file itself names (so the accepting path is reached as often as the refusing
// one). An accepted file becomes the image, its text ended inside its field; a refused one
// leaves the image as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/flow/save_game_image.h"

namespace {

void Check(const uint8_t *data, size_t size, const std::string &version)
{
    SaveGameImage image;
    SaveImageReset(image, "before");
    if (!SaveImageSetText(image, "the previous text"))
        __builtin_trap();
    const SaveGameImage previous = image;
    const SaveFileCheck check = SaveImageFromFile(data, size, version, image);
    if (check == SaveFileCheck::OtherVersion) {
        if (std::memcmp(image.bytes, previous.bytes, kSaveImageSize) != 0)
            __builtin_trap();
        return;
    }
    if (SaveImageGetText(image).size() > kSaveTextMax || SaveImageGetVersion(image) != SaveImageVersionText(version))
        __builtin_trap();
    const size_t kept = size < kSaveImageSize ? size : kSaveImageSize;
    for (size_t i = 0; i < kept; ++i)
        if (image.bytes[i] != data[i] && i != kSaveTextMax)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Check(data, size, "1.2");
    if (size > kSaveVersionOffset) {
        const size_t field = size - kSaveVersionOffset < kSaveVersionField ? size - kSaveVersionOffset : kSaveVersionField;
        const std::string own(reinterpret_cast<const char *>(data + kSaveVersionOffset), field);
        Check(data, size, own.substr(0, own.find('\0')));
    }
    return 0;
}
