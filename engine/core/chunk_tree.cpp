/*
 * Turns a block of chunk data in memory into indented text, one line per chunk, and stops at the
 * first structural fault with its byte offset. The walk recurses into types marked as containers,
 * keeping each child inside its parent's byte range. Type names, container flags and plug-in names
 * sit in two process-wide tables that callers can extend. One mutex guards both tables and is
 * taken for each lookup, not for a whole dump, so a registration made during a dump can affect the
 * chunks still to come.
 */
#include "engine/core/chunk_tree.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "engine/core/chunk.h"
#include "engine/core/record_bytes.h"

namespace {

// Deeper nesting than any real file has: refused before the walk exhausts the stack.
constexpr int maxDepth = 128;

// The name is a borrowed pointer, so text registered by callers must outlive its use in the table.
struct TypeInfo {
    const char *name;
    bool container;
};

// Built on first use, which lets static initialisers elsewhere register types. The reference is
// unguarded, so callers hold typesLock while using it.
std::map<RwUInt32, TypeInfo> &Types()
{
    static std::map<RwUInt32, TypeInfo> types = {
        {rwID_STRUCT, {"struct", false}},
        {rwID_STRING, {"string", false}},
        {rwID_EXTENSION, {"extension", true}},
        {rwID_CAMERA, {"camera", true}},
        {rwID_TEXTURE, {"texture", true}},
        {rwID_MATERIAL, {"material", true}},
        {rwID_MATLIST, {"material list", true}},
        {rwID_ATOMICSECT, {"atomic sector", true}},
        {rwID_PLANESECT, {"plane sector", true}},
        {rwID_WORLD, {"world", true}},
        {rwID_SPLINE, {"spline", false}},
        {rwID_MATRIX, {"matrix", false}},
        {rwID_FRAMELIST, {"frame list", true}},
        {rwID_GEOMETRY, {"geometry", true}},
        {rwID_CLUMP, {"clump", true}},
        {rwID_LIGHT, {"light", true}},
        {rwID_UNICODESTRING, {"16-bit string", false}},
        {rwID_ATOMIC, {"atomic", true}},
        {rwID_TEXTURENATIVE, {"native texture", true}},
        {rwID_TEXDICTIONARY, {"texture dictionary", true}},
        {rwID_IMAGE, {"image", false}},
        {rwID_GEOMETRYLIST, {"geometry list", true}},
        {rwID_ANIMANIMATION, {"animation", false}},
        {rwID_PITEXDICTIONARY, {"platform-independent texture dictionary", false}},
        {rwID_CHUNKGROUPSTART, {"chunk group start", false}},
        {rwID_CHUNKGROUPEND, {"chunk group end", false}},
        {rwID_UVANIMDICT, {"dictionary", false}},
    };
    return types;
}

std::map<RwUInt32, const char *> &PluginNames()
{
    static std::map<RwUInt32, const char *> names;
    return names;
}

// Not recursive: a function holding it must not call another one here that takes it.
std::mutex typesLock;

std::string Hex(RwUInt32 value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

// A printable preview of a string chunk's text.
std::string Preview(const RwUInt8 *body, size_t length, bool wide)
{
    std::string text;
    const size_t step = wide ? 2 : 1;
    // Stops after 40 characters, at a zero, or before an incomplete 16-bit character. Wide text is
    // previewed by the low byte of each character.
    for (size_t i = 0; i + step <= length && text.size() < 40; i += step) {
        const RwUInt8 c = body[i];
        if (c == 0) {
            break;
        }
        // Quotes and non-printing bytes become question marks so that the preview stays on one
        // line inside its own quotes.
        text += (c >= 0x20 && c < 0x7F && c != '"') ? static_cast<char>(c) : '?';
    }
    return " \"" + text + "\"";
}

struct Walker {
    std::string *out;
    std::string *error;

    // Returning false lets a caller report and leave in one statement; the offset counts from the
    // start of the whole data, even for nested chunks.
    bool Fail(size_t offset, const std::string &message)
    {
        *error = "at byte " + std::to_string(offset) + ": " + message;
        return false;
    }

    // Walks the chunks filling [begin, end) of data.
    bool Sequence(const RwUInt8 *data, size_t begin, size_t end, int depth, RwUInt32 parentType)
    {
        // The top level has depth 0, so levels 0 to 128 are walked and 129 is refused.
        if (depth > maxDepth) {
            return Fail(begin, "chunks nested deeper than " + std::to_string(maxDepth) + " levels");
        }
        size_t offset = begin;
        while (offset < end) {
            // The loop condition keeps this subtraction from wrapping. Passing the check also
            // keeps bodyStart from exceeding end, which the length check below relies on.
            if (end - offset < rwCHUNKHEADERSIZE) {
                return Fail(offset, std::to_string(end - offset) +
                                        " bytes left where a 12-byte chunk header is needed" +
                                        (depth ? " inside chunk " + Hex(parentType) : std::string(" (truncated)")));
            }
            const RwUInt32 type = rwRecordGetUInt32(data + offset);
            const RwUInt32 length = rwRecordGetUInt32(data + offset + 4);
            RwUInt32 version, build;
            RwChunkDecodeLibraryStamp(rwRecordGetUInt32(data + offset + 8), &version, &build);
            const size_t bodyStart = offset + rwCHUNKHEADERSIZE;
            // Comparing with the remaining space avoids a sum that could overflow. In 40 bytes of
            // data, a first chunk claiming 30 has its body at 12 and is refused because only 28
            // remain.
            if (length > end - bodyStart) {
                return Fail(offset, "chunk " + Hex(type) + " claims " + std::to_string(length) + " bytes but only " +
                                        std::to_string(end - bodyStart) + " remain" +
                                        (depth ? " in its parent " + Hex(parentType) : std::string(" (truncated)")));
            }
            // Inside an extension chunk the types are plug-in ids, not chunk types.
            const bool inExtension = parentType == rwID_EXTENSION && depth > 0;
            // Plug-in ids may equal chunk type numbers, so the type table is not consulted for
            // them, and their bodies are neither previewed nor entered.
            const char *const name = inExtension ? nullptr : RtChunkTreeTypeName(type);
            out->append(static_cast<size_t>(depth) * 2, ' ');
            *out += Hex(type);
            if (inExtension) {
                const char *const plugin = RtChunkTreePluginDataName(type);
                *out += plugin ? std::string(" (plug-in data: ") + plugin + ")" : std::string(" (plug-in data)");
            } else if (name) {
                *out += std::string(" (") + name + ")";
            }
            *out +=
                "  length " + std::to_string(length) + "  version " + Hex(version) + "  build " + std::to_string(build);
            if (!inExtension && (type == rwID_STRING || type == rwID_UNICODESTRING)) {
                *out += Preview(data + bodyStart, length, type == rwID_UNICODESTRING);
            }
            *out += "\n";
            // The chunk's own line is already in the output, so a fault among its children still
            // shows which parents led to it.
            if (!inExtension && RtChunkTreeIsContainer(type)) {
                // The body's end becomes the child's limit, so an inner length cannot reach into
                // the next sibling.
                if (!Sequence(data, bodyStart, bodyStart + length, depth + 1, type)) {
                    return false;
                }
            }
            // Even an empty body moves the offset on by the 12 header bytes, so the loop always
            // ends.
            offset = bodyStart + length;
        }
        return true;
    }
};

}  // namespace

void RtChunkTreeRegisterContainer(RwUInt32 type, const char *name)
{
    std::lock_guard<std::mutex> guard(typesLock);
    // Creates the entry when the type is new, with a null name until one is given. A null name
    // keeps the existing one, so a known type can be made a container without renaming it.
    TypeInfo &info = Types()[type];
    info.container = true;
    if (name) {
        info.name = name;
    }
}

bool RtChunkTreeIsContainer(RwUInt32 type)
{
    std::lock_guard<std::mutex> guard(typesLock);
    const auto found = Types().find(type);
    return found != Types().end() && found->second.container;
}

const char *RtChunkTreeTypeName(RwUInt32 type)
{
    std::lock_guard<std::mutex> guard(typesLock);
    const auto found = Types().find(type);
    // Null means either an unknown type or one registered without a name; the dump then prints the
    // number alone.
    return found != Types().end() ? found->second.name : nullptr;
}

void RtChunkTreeRegisterPluginData(RwUInt32 pluginID, const char *name)
{
    std::lock_guard<std::mutex> guard(typesLock);
    // A second registration of the same id replaces the first. A null name prints the same way as
    // an unregistered id.
    PluginNames()[pluginID] = name;
}

const char *RtChunkTreePluginDataName(RwUInt32 pluginID)
{
    std::lock_guard<std::mutex> guard(typesLock);
    const auto found = PluginNames().find(pluginID);
    return found != PluginNames().end() ? found->second : nullptr;
}

bool RtChunkTreeDump(const RwUInt8 *data, size_t size, std::string *out, std::string *error)
{
    if (size == 0) {
        *error = "empty stream: no chunk";
        return false;
    }
    // Text is appended to the output, which is not cleared first and keeps the lines written
    // before a failure. The error string is set only on failure.
    Walker walker{out, error};
    return walker.Sequence(data, 0, size, 0, 0);
}
