// Arbitrary bytes as an ini text (up to the first zero byte), with and without a default
// section; every section and key is walked and looked up again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (int withDefault = 0; withDefault < 2; ++withDefault) {
        const CIniFile ini = withDefault ? CIniFile("default", text.c_str()) : CIniFile(text.c_str());
        size_t keys = 0;
        for (auto s = ini.GetFirstSection(); !s.IsEnd(); s.Next()) {
            const char *const section = s.Get()->GetName();
            if (ini.FindSection(section) == nullptr)
                __builtin_trap();
            for (auto k = s.Get()->GetFirstKey(); !k.IsEnd(); k.Next()) {
                ++keys;
                // Every name and value lies within the text, trimmed.
                if (std::strlen(k.Get()->GetName()) > size || std::strlen(k.Get()->GetValue()) > size)
                    __builtin_trap();
                if (s.Get()->FindKey(k.Get()->GetName()) == nullptr)
                    __builtin_trap();
            }
        }
        if (keys > size)
            __builtin_trap();
    }
    return 0;
}
