#include "framework/levels/text_resource.h"

#include "engine/core/stream.h"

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

bool CTextResource::UnLoad(const char *, void *resource)
{
    delete[] static_cast<char *>(resource);
    return true;
}

}  // namespace RWS
