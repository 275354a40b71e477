// Resources whose data is one engine chunk (models, texture dictionaries, animations, splines,
// UV animations): the chunk fills the resource's data, and the chunk's reader reads its body to
// the end. A chunk shorter or longer than the data, or a body its reader stopped short of or ran
// past, holds counts that disagree with its bytes: the resource is damaged.
#pragma once

#include "engine/core/chunk.h"

#include <cstdint>
#include <string>

struct RwStream;

class CResourceChunk {
public:
    // Reads the chunk's header from the start of the data. False, with the reason, when the
    // data of `size` bytes is not one chunk of the type (any type for 0).
    bool Begin(RwStream *stream, uint32_t size, RwUInt32 type, std::string &problem);
    // Passes over the chunks before the first of the type (which must end the data) and reads
    // its header. False, with the reason, when there is none or data follows it.
    bool Find(RwStream *stream, RwUInt32 type, std::string &problem);
    // After the body's reader: false, with the reason, when it did not stop at the body's end.
    bool End(RwStream *stream, std::string &problem) const;

    const RwChunkHeaderInfo &GetHeader() const { return m_header; }

private:
    RwChunkHeaderInfo m_header = {};
    uint64_t m_remaining = 0;  // the bytes left when the body began
};
