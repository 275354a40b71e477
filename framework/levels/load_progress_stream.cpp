/*
 * Wraps a stream so that reads and skips are counted, kept within nested limits and reported as
 * load progress. The factories open the wrapped stream, and the constructor adds a custom stream
 * whose callbacks lead back into Read and Skip, so both ways of reading share one offset. Any
 * shortfall sets m_failed, which nothing here clears. The progress state is global: the first
 * measured read after a reset fixes the total, and Close resets it for the next stream.
 */
#include "framework/levels/load_progress_stream.h"

#include "engine/core/stream.h"
#include "framework/workspace/workspace_link.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads from the wrapped stream go in pieces of at most this much.
constexpr uint32_t kPieceSize = 128 * 1024;

// The progress state shared by all streams (one level stream is read at a time).
bool g_measure = true;
// Fixed by the first update after a reset, and the base of all later fractions.
uint32_t g_totalSize = 0;
float g_lastFraction = 0.0f;

}  // namespace

CEvent<CVoid> LoadStartedEvent;
CEvent<float> LoadProgressEvent;

void LoadProgressStream::UpdateProgress()
{
    if (g_measure) {
        // The offset already includes the piece just read, so adding what remains gives the full
        // size.
        g_totalSize = uint32_t(std::min<uint64_t>(uint64_t(m_offset) + BytesRemaining(), UINT32_MAX));
        g_lastFraction = 0.0f;
        g_measure = false;
        LoadStartedEvent.Raise();
    }
    // A small stream has raised its start event by now but raises no progress.
    if (g_totalSize < kProgressMinimumSize)
        return;
    // Whole percent steps.
    const float fraction = float(int(float(m_offset / 16) / float(g_totalSize / 16) * 100.0f)) * 0.01f;
    // 131072 of 1048576 bytes is 12.5 percent, cut to 0.12. Further pieces within the same percent
    // raise nothing, so the reported value only rises.
    if (fraction > g_lastFraction) {
        g_lastFraction = fraction;
        LoadProgressEvent.Raise(fraction);
    }
}

LoadProgressStream::LoadProgressStream(RwStream *wrapped) : m_wrapped(wrapped)
{
    RwStreamCustom custom = {};
    custom.sfnread = ReadCallback;
    custom.sfnskip = SkipCallback;
    // The callbacks get this address back, so the object must stay where it is while m_own is
    // open.
    custom.data = this;
    m_own = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom);
}

// The null checks matter because the factories also delete objects of which only one stream was
// opened.
LoadProgressStream::~LoadProgressStream()
{
    if (m_own)
        RwStreamClose(m_own, nullptr);
    if (m_wrapped)
        RwStreamClose(m_wrapped, nullptr);
}

LoadProgressStream *LoadProgressStream::OpenFile(const char *path)
{
    if (!path)
        return nullptr;
    RwStream *const file = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    if (!file)
        return nullptr;
    auto *const stream = new LoadProgressStream(file);
    if (!stream->m_own) {
        delete stream;
        return nullptr;
    }
    return stream;
}

LoadProgressStream *LoadProgressStream::OpenMemory(const void *bytes, size_t size)
{
    // Memory streams count in 32 bits.
    if (size > UINT32_MAX || (!bytes && size))
        return nullptr;
    auto *const stream = new LoadProgressStream(nullptr);
    const uint8_t *const first = static_cast<const uint8_t *>(bytes);
    // The bytes are copied, so the caller may release its own. The copy is a member and outlives
    // the closing of the stream in the destructor.
    stream->m_memory.assign(first, first + size);
    // A memory stream needs a block to point at, even for no bytes.
    stream->m_memory.reserve(1);
    RwMemory memory = {stream->m_memory.data(), uint32_t(size)};
    stream->m_wrapped = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream->m_wrapped || !stream->m_own) {
        delete stream;
        return nullptr;
    }
    return stream;
}

LoadProgressStream *LoadProgressStream::OpenWorkspaceStream()
{
    RwStream *const packet = WorkspaceLink::OpenReadStream();
    if (!packet)
        return nullptr;
    auto *const stream = new LoadProgressStream(packet);
    if (!stream->m_own) {
        delete stream;  // closes the packet's stream, which releases the packet
        return nullptr;
    }
    stream->m_fromWorkspace = true;
    return stream;
}

void LoadProgressStream::Close(LoadProgressStream *stream)
{
    // The next stream read with progress is measured afresh.
    if (stream && stream->m_progress)
        g_measure = true;
    delete stream;
}

uint64_t LoadProgressStream::Limit() const { return m_limits.empty() ? UINT64_MAX : m_limits.back(); }

// Ignores the limits. A custom stream is asked through its read callback with a null buffer, the
// same size query that ReadCallback answers.
uint64_t LoadProgressStream::BytesRemaining() const
{
    if (!m_wrapped)
        return 0;
    if (m_wrapped->type == rwSTREAMCUSTOM) {
        const RwStreamCustom &custom = m_wrapped->Type.custom;
        return custom.sfnread ? custom.sfnread(custom.data, nullptr, 0) : 0;
    }
    return RwStreamBytesRemaining(m_wrapped);
}

uint64_t LoadProgressStream::BytesAvailable() const
{
    const uint64_t limit = Limit();
    const uint64_t beforeLimit = limit > m_offset ? limit - m_offset : 0;
    return std::min(beforeLimit, BytesRemaining());
}

// An inner limit cannot reach past the outer one: pushing 150 inside 100 stores 100. An entry is
// added even then, so that each PopLimit matches its push.
void LoadProgressStream::PushLimit(uint64_t endOffset) { m_limits.push_back(std::min(endOffset, Limit())); }

void LoadProgressStream::PopLimit()
{
    if (!m_limits.empty())
        m_limits.pop_back();
}

// Delivers what it can and marks the stream failed if that is less than asked: 16 bytes wanted at
// offset 90 under a limit of 100 gives 10. The wrapped stream is not asked for bytes past the
// limit.
uint32_t LoadProgressStream::Read(void *buffer, uint32_t count)
{
    if (!m_wrapped || !buffer) {
        m_failed = m_failed || count > 0;
        return 0;
    }
    const uint64_t available = BytesAvailable();
    uint32_t wanted = count;
    if (wanted > available) {
        wanted = uint32_t(available);
        m_failed = true;
    }
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint32_t delivered = 0;
    while (delivered < wanted) {
        const uint32_t piece = std::min(wanted - delivered, kPieceSize);
        const uint32_t got = RwStreamRead(m_wrapped, out + delivered, piece);
        delivered += got;
        // Moved before the progress update, which computes from it.
        m_offset += got;
        if (m_progress)
            UpdateProgress();
        if (got < piece) {
            m_failed = true;
            break;
        }
    }
    return delivered;
}

bool LoadProgressStream::Skip(uint32_t count)
{
    if (!m_wrapped)
        return count == 0;
    if (count > BytesAvailable()) {
        // Skip what may be skipped, so the offset stays where the bytes are.
        const uint32_t possible = uint32_t(BytesAvailable());
        if (possible && RwStreamSkip(m_wrapped, possible))
            m_offset += possible;
        m_failed = true;
        return false;
    }
    if (count == 0)
        return true;
    if (!RwStreamSkip(m_wrapped, count)) {
        m_failed = true;
        return false;
    }
    m_offset += count;
    return true;
}

// Moves forward only; an offset already passed counts as reached and leaves the position alone.
bool LoadProgressStream::SkipTo(uint64_t offset)
{
    if (offset <= m_offset)
        return true;
    const uint64_t distance = offset - m_offset;
    if (distance > UINT32_MAX) {
        // Skip takes 32 bits, so a larger distance is not cast, which would wrap it to a short
        // skip. It goes as far as possible and fails.
        Skip(uint32_t(std::min<uint64_t>(BytesAvailable(), UINT32_MAX)));
        m_failed = true;
        return false;
    }
    return Skip(uint32_t(distance));
}

// Reads whole groups of four up to the first with a zero in it, so "abc" uses 4 bytes and "abcd"
// 8. The padding is consumed too, leaving the offset at the next field. On failure the text read
// so far stays in the output.
bool LoadProgressStream::ReadString(std::string &out)
{
    out.clear();
    for (;;) {
        char group[4];
        if (Read(group, 4) != 4)
            return false;
        const size_t length = strnlen(group, 4);
        out.append(group, length);
        if (length < 4)
            return true;
    }
}

bool LoadProgressStream::ReadUInt32(uint32_t &out)
{
    uint8_t bytes[4];
    if (Read(bytes, 4) != 4)
        return false;
    out = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

// Tells the end of the wrapped stream, not of the current limit.
bool LoadProgressStream::IsAtEnd() const { return BytesRemaining() == 0; }

RwUInt32 LoadProgressStream::ReadCallback(void *data, void *buffer, RwUInt32 length)
{
    auto *const self = static_cast<LoadProgressStream *>(data);
    if (!buffer) {
        // The size query of a custom stream: what is left before the limit.
        return RwUInt32(std::min<uint64_t>(self->BytesAvailable(), UINT32_MAX));
    }
    return self->Read(buffer, length);
}

RwBool LoadProgressStream::SkipCallback(void *data, RwUInt32 offset)
{
    return static_cast<LoadProgressStream *>(data)->Skip(offset) ? 1 : 0;
}
