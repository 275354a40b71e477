#include "framework/levels/text_resource.h"

#include "engine/core/stream.h"
#include "framework/shared/memory_category.h"
#include "script/auxlib.h"
#include "script/script.h"

#include <cstring>
#include <new>

namespace RWS {

bool CTextResource::IsHandled(const char *type)
{
    return type && (std::strcmp(type, "TEXT") == 0 || std::strcmp(type, "SCRIPT") == 0);
}

void *CTextResource::Load(const char *, const char *, const char *, RwStream *stream, uint32_t size, uint32_t &extra)
{
    extra = size;
    if (size == 0 || !stream)
        return nullptr;
    // A size the stream cannot hold is refused before the buffer is made.
    if (RwStreamBytesRemaining(stream) < size)
        return nullptr;
    char *const text = new (std::nothrow) char[size_t(size) + 1];
    if (!text)
        return nullptr;
    if (RwStreamRead(stream, text, size) != size) {
        delete[] text;
        return nullptr;
    }
    text[size] = '\0';
    return text;
}

bool CTextResource::CheckUsable(const char *name, const char *type, void *resource, uint32_t extra,
                                std::string &reason)
{
    if (!type || std::strcmp(type, "SCRIPT") != 0 || !resource)
        return true;
    // A state of its own, with the game's memory limit: the check leaves nothing in the game's
    // state, and exists where no game state does (tools, the workspace's first packets).
    ScriptMemoryLimit limit;
    ScriptSetMemoryCategory = SetMemoryCategory;  // its blocks are bracketed as every allocation is
    scr_State *const L = ScriptOpenWithLimit(&limit);
    if (!L) {
        reason = "no script state could be made to compile it";
        return false;
    }
    const bool compiles = scrL_loadbuffer(L, static_cast<const char *>(resource), extra, name ? name : "") == 0;
    if (!compiles) {
        const char *const message = scr_tostring(L, -1);
        reason = message ? message : "it does not compile";
    }
    scr_close(L);
    return compiles;
}

bool CTextResource::UnLoad(const char *, void *resource)
{
    delete[] static_cast<char *>(resource);
    return true;
}

}  // namespace RWS
