// Arbitrary source text through the lexer, parser and code generator. What compiles is
// dumped, loaded back and checked to dump to the same bytes; nothing is run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/auxlib.h"

namespace {

int Collect(scr_State *, const void *p, size_t size, void *data)
{
    static_cast<std::string *>(data)->append(static_cast<const char *>(p), size);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 0x1B)
        return 0;  // precompiled chunks have their own target
    scr_State *L = scr_open();
    if (L == nullptr)
        return 0;
    const char *text = reinterpret_cast<const char *>(data);
    if (scrL_loadbuffer(L, text, size, "=fuzz") == 0) {
        std::string first, second;
        scr_dump(L, Collect, &first);
        if (scrL_loadbuffer(L, first.data(), first.size(), "=again") != 0)
            std::abort();
        scr_dump(L, Collect, &second);
        if (first != second)
            std::abort();
    }
    scr_close(L);
    return 0;
}
