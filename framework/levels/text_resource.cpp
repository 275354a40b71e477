#include "framework/levels/text_resource.h"

#include "engine/core/stream.h"
#include "framework/shared/memory_category.h"
#include "script/auxlib.h"
#include "script/script.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace RWS {

namespace {

// The first byte of script text that no text holds: a zero or a control character other than the
// blanks and line breaks (tab, line feed, vertical tab, form feed, carriage return); npos when
// there is none. A precompiled chunk (its first byte the chunk signature's escape) is the
// interpreter's to judge, and is not looked into.
size_t NoScriptTextAt(std::string_view data)
{
    if (!data.empty() && data.front() == '\x1b')
        return std::string_view::npos;
    for (size_t i = 0; i < data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if ((c < 0x20 && (c < '\t' || c > '\r')) || c == 0x7F)
            return i;
    }
    return std::string_view::npos;
}

// The compiler's message as one line of text: control characters, and bytes that are no part of
// a whole UTF-8 character (the byte it stopped near may be any), written as '\xNN'.
std::string PrintableMessage(std::string_view message)
{
    std::string out;
    char escaped[5];
    for (size_t i = 0; i < message.size();) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length > message.size() - i)
            length = 0;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(message[i + k]) & 0xC0) != 0x80)
                length = 0;
        // Overlong and surrogate forms are no characters either.
        if (length == 3) {
            const unsigned char n = static_cast<unsigned char>(message[i + 1]);
            if ((c == 0xE0 && n < 0xA0) || (c == 0xED && n >= 0xA0))
                length = 0;
        } else if (length == 4) {
            const unsigned char n = static_cast<unsigned char>(message[i + 1]);
            if ((c == 0xF0 && n < 0x90) || (c == 0xF4 && n >= 0x90))
                length = 0;
        }
        if (length == 1 && (c < 0x20 || c == 0x7F))
            length = 0;
        if (length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
            ++i;
        } else {
            out.append(message.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace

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
    // Data that holds what no text does (a dictionary's or a model's bytes typed as a script) is no
    // script, whatever the compiler would make of it (a first byte '#' makes the rest one comment
    // when no line break follows).
    if (const size_t at = NoScriptTextAt(std::string_view(static_cast<const char *>(resource), extra));
        at != std::string_view::npos) {
        reason = "its data is no script text (byte " + std::to_string(at) + " is a control character)";
        return false;
    }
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
        reason = message ? PrintableMessage(message) : "it does not compile";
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
