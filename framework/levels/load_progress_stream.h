// The stream every chunk of a level stream is read through. It wraps the engine stream opened on
// the level (a file, or a block of memory), counts the bytes that pass, and offers the readers
// the framework's chunk handlers need: counted reads and skips, chunk-end offsets, and texts
// stored in 4-byte groups.
//
// Level streams are untrusted. The wrapper never reads past the stream's end nor past the limit
// its reader set: the chunk dispatcher limits each handler to its own chunk, and a handler may
// limit a nested part further (PushLimit/PopLimit). A read or skip that would cross a limit
// delivers what lies before it and marks the stream as failed, which the dispatcher reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/types.h"
#include "framework/shared/event.h"

struct RwStream;

class LoadProgressStream {
public:
    // Wraps an engine stream opened for reading; Close closes it.
    explicit LoadProgressStream(RwStream *wrapped);
    ~LoadProgressStream();
    LoadProgressStream(const LoadProgressStream &) = delete;
    LoadProgressStream &operator=(const LoadProgressStream &) = delete;

    // Opens the file (a path the engine's file systems know) for reading; null when it cannot
    // be opened. The caller closes the result with Close.
    static LoadProgressStream *OpenFile(const char *path);
    // A stream over a copy of the bytes (tests, tools and fuzzing read levels from memory).
    static LoadProgressStream *OpenMemory(const void *bytes, size_t size);
    // The workspace link's next whole packet (workspace_link.h), or null. Its stream is marked
    // as coming from the workspace.
    static LoadProgressStream *OpenWorkspaceStream();
    // Closes the wrapped stream and deletes the wrapper.
    static void Close(LoadProgressStream *stream);

    // The stream came over the workspace link: the paths it names must be relative paths under
    // the data root.
    bool IsFromWorkspace() const { return m_fromWorkspace; }

    // Reads through this stream then report the loading progress: the first read measures
    // the stream's size and raises LoadStartedEvent; from then on LoadProgressEvent gets each
    // new whole percent (streams below kProgressMinimumSize report none).
    void EnableProgress() { m_progress = true; }
    bool IsProgressEnabled() const { return m_progress; }

    // The engine stream inside, for readers that take one. Its reads go through this wrapper,
    // so they are counted and bounded by the current limit.
    RwStream *GetRwStream() { return m_own; }

    // Bytes delivered (fewer than asked at a limit or the end, which marks the stream failed).
    uint32_t Read(void *buffer, uint32_t count);
    // False (and failed) when the skip would cross the limit or the end.
    bool Skip(uint32_t count);
    // The offset count bytes ahead of the current one.
    uint64_t OffsetAfter(uint32_t count) const { return uint64_t(m_offset) + count; }
    // Skips forward to the offset; an offset behind the current one skips nothing.
    bool SkipTo(uint64_t offset);
    // A zero-terminated text stored in 4-byte groups: groups are read until one holds a zero.
    // False (text so far in out, stream failed) when the limit or the end comes first.
    bool ReadString(std::string &out);
    // Little-endian 32-bit word; false when fewer than four bytes are left before the limit.
    bool ReadUInt32(uint32_t &out);

    bool IsAtEnd() const;
    uint32_t GetOffset() const { return m_offset; }
    // Bytes left before the current limit (or the stream's end when it comes first).
    uint64_t BytesAvailable() const;
    // Bytes left before the wrapped stream's end. A wrapped custom stream is asked with a read
    // of no bytes into no buffer, which it answers with the bytes it has left.
    uint64_t BytesRemaining() const;

    // Reads stop at the offset (or an earlier limit already set) until PopLimit.
    void PushLimit(uint64_t endOffset);
    void PopLimit();

    // A read or skip met a limit or the end of the stream since the last ClearFailed.
    bool HasFailed() const { return m_failed; }
    void ClearFailed() { m_failed = false; }

private:
    void UpdateProgress();
    static RwUInt32 ReadCallback(void *data, void *buffer, RwUInt32 length);
    static RwBool SkipCallback(void *data, RwUInt32 offset);

    uint64_t Limit() const;

    RwStream *m_wrapped;
    RwStream *m_own = nullptr;
    std::vector<uint8_t> m_memory;  // the bytes of OpenMemory
    std::vector<uint64_t> m_limits;
    uint32_t m_offset = 0;
    bool m_progress = false;
    bool m_failed = false;
    bool m_fromWorkspace = false;
};

// The loading progress of the level stream being read (one at a time): raised when a stream
// read with progress has been measured, and with the fraction loaded, 0.0 to 1.0, in whole
// percent steps that never repeat or go back within one stream.
extern CEvent<CVoid> LoadStartedEvent;
extern CEvent<float> LoadProgressEvent;
// Streams smaller than this load too fast for a progress bar.
constexpr uint32_t kProgressMinimumSize = 512000;
