// Arbitrary bytes as a settings-file text: parsed (the error text must name a line), then the
// group is encoded, decoded and encoded again, and the two encodings must match.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/aw_binary_buffer.h"
#include "platform/aw_exception.h"
#include "platform/settings_group.h"
#include "fuzz/support/holds_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CAWBinaryBuffer text(data, int32_t(size), true);
    SettingsGroup root;
    CAWString error;
    if (!root.ParseBuffer(text, error) && !std::strstr(error.c_str(), " at line "))
        __builtin_trap();
    CAWBinaryBuffer first;
    if (!root.WriteTo(first)) {
        if (HoldsString(root))
            return 0;
        __builtin_trap();
    }
    SettingsGroup back;
    try {
        if (!back.ReadFrom(first))
            __builtin_trap();
    } catch (const CAWException &) {
        __builtin_trap();
    }
    CAWBinaryBuffer second;
    if (!back.WriteTo(second) || second.GetSize() != first.GetSize() ||
        std::memcmp(first.GetBytes(), second.GetBytes(), size_t(first.GetSize())) != 0)
        __builtin_trap();
    return 0;
}
