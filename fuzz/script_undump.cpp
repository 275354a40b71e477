// Arbitrary bytes through the precompiled-chunk loader. Input that does not start with
// the chunk signature gets a valid header in front, so the bytes reach the function
// records. What loads is run under an instruction budget and a memory budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support/script_budget.h"
#include "script/auxlib.h"

namespace {

void StopHook(scr_State *L, scr_Debug *)
{
    scr_pushstring(L, "budget");
    scr_error(L);
}

const unsigned char kHeader[18] = {0x1B, 0x4C, 0x75, 0x61, 0x50, 0x01, 4, 4, 4, 6, 8, 9, 9, 4, 0x3B, 0xAF, 0xEF, 0x4B};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string chunk;
    if (size == 0 || data[0] != 0x1B)
        chunk.assign(reinterpret_cast<const char *>(kHeader), sizeof kHeader);
    chunk.append(reinterpret_cast<const char *>(data), size);
    fuzz_support::ScriptMemoryBudget budget;
    scr_State *L = scr_open(fuzz_support::ScriptBudgetAlloc, &budget);
    if (L == nullptr)
        return 0;
    if (scrL_loadbuffer(L, chunk.data(), chunk.size(), "=fuzz") == 0) {
        scr_sethook(L, StopHook, SCR_MASKCOUNT, 20000);
        scr_pcall(L, 0, 0, 0);
    }
    scr_close(L);
    return 0;
}
