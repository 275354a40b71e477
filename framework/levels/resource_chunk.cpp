/*
 * Checks that a resource's data is one engine chunk and that the reader of its body consumed just
 * that body. Begin or Find records the header and the bytes left in the stream where the body
 * starts; End, called on the same stream after the body's reader, compares the bytes consumed
 * since then with the header's length.
 */
#include "framework/levels/resource_chunk.h"

#include "engine/core/stream.h"

#include <sstream>

bool CResourceChunk::Begin(RwStream *stream, uint32_t size, RwUInt32 type, std::string &problem)
{
    if (!stream || size < rwCHUNKHEADERSIZE || !RwStreamReadChunkHeaderInfo(stream, &m_header)) {
        problem = "its data does not begin with a chunk";
        return false;
    }
    if (type != 0 && m_header.type != type) {
        std::ostringstream text;
        text << "its data holds chunk 0x" << std::hex << m_header.type << ", not 0x" << type;
        problem = text.str();
        return false;
    }
    // The sum is taken in 64 bits, so a length near 4 GiB cannot wrap round to a small size and
    // match.
    if (uint64_t(m_header.length) + rwCHUNKHEADERSIZE != size) {
        problem = "its chunk of " + std::to_string(m_header.length) + " bytes does not fill its data of " +
                  std::to_string(size - rwCHUNKHEADERSIZE) + " bytes after the chunk's header";
        return false;
    }
    m_remaining = RwStreamBytesRemaining(stream);
    return true;
}

bool CResourceChunk::Find(RwStream *stream, RwUInt32 type, std::string &problem)
{
    m_header = {};
    m_header.type = type;
    if (!stream || !RwStreamFindChunk(stream, type, &m_header.length, &m_header.version)) {
        std::ostringstream text;
        text << "its data holds no chunk 0x" << std::hex << type;
        problem = text.str();
        return false;
    }
    m_remaining = RwStreamBytesRemaining(stream);
    if (m_remaining != m_header.length) {
        problem = "its chunk of " + std::to_string(m_header.length) + " bytes does not end its data, " +
                  std::to_string(m_remaining) + " bytes from there";
        return false;
    }
    return true;
}

bool CResourceChunk::End(RwStream *stream, std::string &problem) const
{
    const uint64_t left = RwStreamBytesRemaining(stream);
    // With 100 bytes left at the body's start and 4 left now, 96 were read, so a body of 100 bytes
    // fails.
    const uint64_t read = m_remaining >= left ? m_remaining - left : 0;
    if (read == m_header.length)
        return true;
    problem = "its counts account for " + std::to_string(read) + " of its chunk's " + std::to_string(m_header.length) +
              " bytes";
    return false;
}
