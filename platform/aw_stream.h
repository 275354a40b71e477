// Where the variant and settings-group encodings go to and come from: a stdio file or a binary
// buffer. Buffers raise CAWException when read past their end, as their readers do; files report
// a short read as a failure.
#pragma once

#include "platform/aw_string.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CAWBinaryBuffer;

class CAWByteSink {
public:
    virtual ~CAWByteSink() = default;
    virtual bool Put(const void *bytes, size_t n) = 0;
};

class CAWByteSource {
public:
    // Names read from a file stop at this many characters.
    static constexpr size_t kMaxNameLength = 1023;

    virtual ~CAWByteSource() = default;
    virtual bool Get(void *bytes, size_t n) = 0;
    // At most this many bytes are left (a count is checked against it before anything is made).
    virtual uint64_t Remaining() const = 0;
    // A zero-terminated name.
    virtual bool GetName(CAWString &name) = 0;
};

class CAWFileSink final : public CAWByteSink {
public:
    explicit CAWFileSink(std::FILE *file) : m_file(file) {}
    bool Put(const void *bytes, size_t n) override;

private:
    std::FILE *m_file;
};

class CAWBufferSink final : public CAWByteSink {
public:
    explicit CAWBufferSink(CAWBinaryBuffer &buffer) : m_buffer(buffer) {}
    bool Put(const void *bytes, size_t n) override;

private:
    CAWBinaryBuffer &m_buffer;
};

class CAWFileSource final : public CAWByteSource {
public:
    explicit CAWFileSource(std::FILE *file);
    bool Get(void *bytes, size_t n) override;
    uint64_t Remaining() const override;
    // Up to a zero byte, or up to a carriage return (the byte after it is skipped), or to the
    // end of the file; false for a name longer than kMaxNameLength.
    bool GetName(CAWString &name) override;

private:
    std::FILE *m_file;
    int64_t m_end = -1;  // the file's size when it can seek
};

class CAWBufferSource final : public CAWByteSource {
public:
    explicit CAWBufferSource(CAWBinaryBuffer &buffer) : m_buffer(buffer) {}
    bool Get(void *bytes, size_t n) override;
    uint64_t Remaining() const override;
    bool GetName(CAWString &name) override;

private:
    CAWBinaryBuffer &m_buffer;
};

// Little-endian helpers over a sink and a source.
bool PutU8(CAWByteSink &sink, uint8_t value);
bool PutU32(CAWByteSink &sink, uint32_t value);
bool GetU8(CAWByteSource &source, uint8_t &value);
bool GetU32(CAWByteSource &source, uint32_t &value);
