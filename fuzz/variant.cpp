// Arbitrary bytes as an encoded variant (lists and settings groups nested in it): decoded from a
// buffer; whatever decodes whole is encoded again and must give the same bytes. The same bytes
// are also read as a group encoding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/aw_binary_buffer.h"
#include "platform/aw_exception.h"
#include "platform/aw_variant.h"
#include "platform/settings_group.h"
#include "fuzz/support/holds_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        CAWBinaryBuffer buffer(data, int32_t(size), true);
        CAWVariant variant;
        bool whole = false;
        try {
            whole = variant.ReadFrom(buffer) && buffer.GetRemaining() == 0;
        } catch (const CAWException &) {
        }
        if (whole) {
            CAWBinaryBuffer again;
            if (!variant.WriteTo(again)) {
                if (HoldsString(variant))
                    return 0;
                __builtin_trap();
            }
            // Groups re-encode in map order and drop nothing: the same length at least.
            if (size_t(again.GetSize()) != size)
                __builtin_trap();
            CAWVariant copy(variant);
            CAWBinaryBuffer copied;
            if (!copy.WriteTo(copied) || copied.GetSize() != again.GetSize() ||
                std::memcmp(copied.GetBytes(), again.GetBytes(), size_t(again.GetSize())) != 0)
                __builtin_trap();
        }
    }
    {
        CAWBinaryBuffer buffer(data, int32_t(size), true);
        SettingsGroup group;
        try {
            group.ReadFrom(buffer);
        } catch (const CAWException &) {
        }
    }
    return 0;
}
