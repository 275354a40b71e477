/*
 * Turns a level stream in memory into an indented listing, one line per framework chunk followed
 * by what its body holds. DumpLevelStream starts Sequence, which checks each header and passes the
 * chunk on: engine chunks to the engine's own tree dump, named framework chunks to Payload, and
 * unnamed ones back to Sequence as containers. Positions are offsets into the whole stream, so an
 * error names the byte where it was noticed. The first failure ends the walk, and the lines
 * written before it stay in the output.
 */
#include "level_dump.h"

#include <cstdio>
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/chunk_tree.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/stream_handler.h"

namespace {

// Bounds the recursion of Sequence, so a stream of endlessly nested containers ends in an error
// and not in an exhausted stack.
constexpr int kMaxDepth = 64;

// Reads four bytes without a check, so each caller first makes sure that they are there.
uint32_t Word(const uint8_t *p) { return ReadLittleEndian32(p); }

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

bool IsFrameworkType(uint32_t type) { return type >= 0x700 && type <= 0x7FF; }

// Makes bytes from the stream fit to print on one line. It stops at a zero byte, at the length or
// after 60 characters, and puts '?' for quotes and for codes outside printable ASCII: the bytes a,
// ", b, newline come out as "a?b?".
std::string Printable(const uint8_t *text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length && text[i] && out.size() < 60; ++i)
        out += (text[i] >= 0x20 && text[i] < 0x7F && text[i] != '"') ? char(text[i]) : '?';
    return "\"" + out + "\"";
}

// Carries the two result strings through the walk. It does not own them and writes to both without
// a null check.
struct Dumper {
    std::string *out;
    std::string *error;

    // Returns false in each case, so a caller can record the message and give up in one statement.
    bool Fail(size_t offset, const std::string &message)
    {
        *error = "at byte " + std::to_string(offset) + ": " + message;
        return false;
    }
    void Line(int depth, const std::string &text) { *out += std::string(size_t(depth) * 2, ' ') + text + "\n"; }

    // Engine chunks, through the engine's walker, indented to the depth.
    bool Engine(const uint8_t *data, size_t begin, size_t end, int depth)
    {
        std::string tree, problem;
        // The result is kept until the lines are copied, so whatever the walker produced before a
        // failure is still shown.
        const bool ok = RtChunkTreeDump(data + begin, end - begin, &tree, &problem);
        for (size_t start = 0; start < tree.size();) {
            const size_t stop = tree.find('\n', start);
            Line(depth, tree.substr(start, stop - start));
            // A last line without a newline ends the loop: substr has then taken all that
            // remained.
            start = stop == std::string::npos ? tree.size() : stop + 1;
        }
        return ok || Fail(begin, problem);
    }

    // A resource header's text: u32 count and bytes.
    bool Text(const uint8_t *data, size_t &at, size_t end, std::string &text)
    {
        // Here and below, the space left is found as end - at, which cannot wrap while at <= end.
        // Adding an unchecked count to a position could.
        if (end - at < 4)
            return false;
        const uint32_t count = Word(data + at);
        at += 4;
        if (count > end - at)
            return false;
        // The text ends at its first zero byte, but the position moves past the whole count. With
        // a count of 8 and the bytes "abc" and five zeros, the text is "abc" and at advances 8.
        text.assign(reinterpret_cast<const char *>(data + at),
                    strnlen(reinterpret_cast<const char *>(data + at), count));
        at += count;
        return true;
    }

    // Lists one resource. The header holds name, 16-byte GUID, type, path, arguments and the
    // locked word. Without embedding it fills the chunk; when embedded, it comes after its own u32
    // size and is followed by a u32 data size and the data.
    bool Resource(const uint8_t *data, size_t begin, size_t end, bool embedded, int depth)
    {
        size_t at = begin;
        size_t headerEnd = end;
        if (embedded) {
            if (end - at < 4 || Word(data + at) > end - at - 4)
                return Fail(begin, "the resource header is longer than its chunk");
            // The size does not count its own four bytes: with at = 100 and a size of 40 the
            // header ends at 144.
            headerEnd = at + 4 + Word(data + at);
            at += 4;
        }
        std::string name, type, path, arguments;
        RwsGuid guid;
        // The && chain stops at the first field that fails, so a later read never starts from a
        // position left by a broken one.
        bool ok = Text(data, at, headerEnd, name) && headerEnd - at >= 16;
        if (ok) {
            for (uint32_t &w : guid.words) {
                w = Word(data + at);
                at += 4;
            }
            ok = Text(data, at, headerEnd, type) && Text(data, at, headerEnd, path) &&
                 Text(data, at, headerEnd, arguments) && headerEnd - at >= 4;
        }
        if (!ok)
            return Fail(begin, "the resource header is broken");
        const bool locked = Word(data + at) != 0;
        std::string line = "resource " + Printable(reinterpret_cast<const uint8_t *>(name.c_str()), name.size()) +
                           "  type " + type + "  " + FormatGuidText(guid) + (locked ? "  locked" : "");
        // A resource in a file has no data here, so its path is shown instead. The arguments are
        // read only to get past them to the locked word.
        if (!embedded) {
            Line(depth, line + "  file " + path);
            return true;
        }
        // Jumps to the stated end of the header, so bytes after the locked word are passed over
        // and do not shift the data.
        at = headerEnd;
        if (end - at < 4 || Word(data + at) > end - at - 4)
            return Fail(at, "the resource data is longer than its chunk");
        const size_t size = Word(data + at);
        at += 4;
        Line(depth, line + "  data " + std::to_string(size) + " bytes");
        // A type that begins with "rwID" holds engine chunks. With no data there is nothing to
        // walk, and the resource line stands alone.
        if (type.compare(0, 4, "rwID") == 0 && size > 0)
            return Engine(data, at, at + size, depth + 1);
        if (type == "wbID_WORLDGEOMETRY")
            return WorldGeometry(data, at, at + size, depth + 1);
        if (size > 0)
            Line(depth + 1, "text " + Printable(data + at, size));
        return true;
    }

    bool WorldGeometry(const uint8_t *data, size_t begin, size_t end, int depth)
    {
        // The first 28 bytes are skipped without being shown. The groups follow, each a u32 count
        // and then that many engine chunks.
        size_t at = begin + 28;
        if (at > end)
            return Fail(begin, "the world geometry has no header");
        for (int group = 0; group < 4; ++group) {
            if (end - at < 4)
                return Fail(at, "the world geometry ends before group " + std::to_string(group));
            const uint32_t count = Word(data + at);
            at += 4;
            Line(depth, "group " + std::to_string(group) + ": " + std::to_string(count) + " atomics");
            for (uint32_t i = 0; i < count; ++i) {
                // The first test makes sure that the header is there before its length word, four
                // bytes in, is read.
                if (end - at < rwCHUNKHEADERSIZE || Word(data + at + 4) > end - at - rwCHUNKHEADERSIZE)
                    return Fail(at, "an atomic of group " + std::to_string(group) + " is truncated");
                const size_t next = at + rwCHUNKHEADERSIZE + Word(data + at + 4);
                // The atomic goes in with its header, since the engine's walker expects whole
                // chunks.
                if (!Engine(data, at, next, depth + 1))
                    return false;
                at = next;
            }
        }
        // What follows the groups is only measured, not taken apart.
        Line(depth, "occluders and boxes: " + std::to_string(end - at) + " bytes");
        return true;
    }

    // Describes the body of a framework chunk whose header line Sequence has already written. A
    // type without a case here adds nothing and is no error.
    bool Payload(uint32_t type, const uint8_t *data, size_t begin, size_t end, int depth)
    {
        const size_t length = end - begin;
        switch (type) {
        case kChunkCreateEntity:
        case kChunkCreateEntityAlso:
        case kChunkUpdateEntity:
        case kChunkDeleteEntity: {
            const bool creation = type == kChunkCreateEntity || type == kChunkCreateEntityAlso;
            // Creation chunks have one word before the packet, the persistent flag. If the body is
            // shorter than that word, start lies past end, and the test below must catch it before
            // end - start is worked out.
            const size_t start = creation ? begin + 4 : begin;
            AttributePacket packet;
            // Check returns null when it has nothing to object to; the packet is opened only after
            // that.
            if (start > end || AttributePacket::Check(data + start, end - start) != nullptr)
                return Fail(begin, "the chunk holds no valid attribute packet");
            AttributePacket::Open(data + start, end - start, packet);
            std::string line = std::string("class ") + packet.GetClassName() + "  id " +
                               FormatGuidText(packet.GetInstanceId()) + "  packet " + std::to_string(packet.GetSize()) +
                               " bytes";
            // The flag can be read here because start <= end has shown that the four bytes exist.
            if (creation && Word(data + begin))
                line += "  persistent";
            Line(depth, line);
            return true;
        }
        case kChunkLoadResourceFile:
            return Resource(data, begin, end, false, depth);
        case kChunkLoadResourceEmbedded:
            return Resource(data, begin, end, true, depth);
        case kChunkUnloadResource: {
            if (length < 16)
                return Fail(begin, "the chunk holds no GUID");
            RwsGuid guid;
            for (int i = 0; i < 4; ++i)
                guid.words[i] = Word(data + begin + 4 * size_t(i));
            Line(depth, "resource " + FormatGuidText(guid));
            return true;
        }
        case kChunkSendMessage:
            Line(depth, "message " + Printable(data + begin, length));
            return true;
        case kChunkClassList: {
            if (length < 4)
                return Fail(begin, "the class list has no count");
            Line(depth, std::to_string(Word(data + begin)) + " classes");
            return true;
        }
        default:
            return true;
        }
    }

    // Walks chunks laid end to end, which must fill the range exactly. An empty range is valid, so
    // a container may hold nothing.
    bool Sequence(const uint8_t *data, size_t begin, size_t end, int depth)
    {
        if (depth > kMaxDepth)
            return Fail(begin, "chunks nested deeper than " + std::to_string(kMaxDepth) + " levels");
        size_t offset = begin;
        while (offset < end) {
            if (end - offset < rwCHUNKHEADERSIZE)
                return Fail(offset,
                            std::to_string(end - offset) + " bytes left where a 12-byte chunk header is needed");
            const uint32_t type = Word(data + offset);
            const uint32_t length = Word(data + offset + 4);
            const size_t body = offset + rwCHUNKHEADERSIZE;
            // Compared with the bytes left after the header, so a huge length cannot wrap past the
            // test. From here on, body + length <= end.
            if (length > end - body)
                return Fail(offset, "chunk " + Hex(type) + " claims " + std::to_string(length) + " bytes but only " +
                                        std::to_string(end - body) + " remain");
            if (!IsFrameworkType(type)) {
                // Starts at the header, whereas the framework branch passes on the body alone.
                if (!Engine(data, offset, body + length, depth))
                    return false;
            } else {
                uint32_t version, build;
                RwChunkDecodeLibraryStamp(Word(data + offset + 8), &version, &build);
                const char *const name = FrameworkChunkName(type);
                Line(depth, Hex(type) + " (" + (name ? name : "framework container") + ")  length " +
                                std::to_string(length) + "  version " + Hex(version) + "  build " +
                                std::to_string(build));
                // A framework type without a name is taken to be a container, so its body has to
                // be a sequence of chunks itself.
                const bool ok = name ? Payload(type, data, body, body + length, depth + 1)
                                     : Sequence(data, body, body + length, depth + 1);
                if (!ok)
                    return false;
            }
            offset = body + length;
        }
        return true;
    }
};

}  // namespace

// Judges by the first chunk's type alone; the rest of the stream may still be broken.
bool IsLevelStream(const uint8_t *data, size_t size) { return size >= 4 && IsFrameworkType(Word(data)); }

bool DumpLevelStream(const uint8_t *data, size_t size, std::string *out, std::string *error)
{
    // Sequence accepts an empty range, so a stream with no bytes has to be turned away here.
    if (size == 0) {
        *error = "empty stream: no chunk";
        return false;
    }
    // Lines are added to whatever out already holds; it is not cleared first.
    Dumper dumper{out, error};
    return dumper.Sequence(data, 0, size, 0);
}
