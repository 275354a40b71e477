// The kit's stream readers and its typed archive reader. A reader reports how many bytes it
// delivered; the archive turns little-endian fields into numbers and remembers the first short
// read, after which every read gives zeros and IsOk answers false.
#pragma once

#include "host/physics/kit_base.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class pkStreamReader : public pkReferencedObject {
public:
    virtual bool IsOk() const = 0;
    // Bytes delivered, fewer only at the end of the stream or on an error.
    virtual size_t Read(void *buffer, size_t count) = 0;
    // Like Read, for readers that can look ahead; the default reads.
    virtual size_t Peek(void *buffer, size_t count) { return Read(buffer, count); }
    virtual bool SeekTellSupported() const { return false; }
    virtual void Seek(long) {}
};

// A reader over a file of the host.
class pkFileStreamReader final : public pkStreamReader {
public:
    // Null when the file cannot be opened.
    static pkFileStreamReader *Open(const char *path);

    bool IsOk() const override { return m_file && !std::ferror(m_file); }
    size_t Read(void *buffer, size_t count) override;

private:
    explicit pkFileStreamReader(FILE *file) : m_file(file) {}
    ~pkFileStreamReader() override;

    FILE *m_file;
};

// A reader over bytes in memory (not owned).
class pkMemoryStreamReader final : public pkStreamReader {
public:
    pkMemoryStreamReader(const void *data, size_t size) : m_data(static_cast<const uint8_t *>(data)), m_size(size) {}

    bool IsOk() const override { return true; }
    size_t Read(void *buffer, size_t count) override;

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_position = 0;
};

class pkIArchive {
public:
    // The archive keeps a reference to the reader. Byte swapping off reads little-endian fields.
    explicit pkIArchive(pkStreamReader *reader, bool byteSwap = false);
    ~pkIArchive();
    pkIArchive(const pkIArchive &) = delete;
    pkIArchive &operator=(const pkIArchive &) = delete;

    // False once a read came up short or the reader failed.
    bool IsOk() const { return m_ok && m_reader && m_reader->IsOk(); }

    int32_t Read32();
    uint32_t Read32u();
    float ReadFloat32();
    // Arrays of `count` elements; short reads fill the rest with zeros.
    void ReadArray16u(uint16_t *out, size_t count);
    void ReadArrayFloat32(float *out, size_t count);
    // Reads and drops `count` bytes; false when the stream ended first.
    bool Skip(size_t count);
    // Raw bytes; false on a short read.
    bool ReadRaw(void *out, size_t count);

private:
    pkStreamReader *m_reader;
    bool m_byteSwap;
    bool m_ok = true;
};
