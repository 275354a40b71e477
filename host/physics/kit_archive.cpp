/*
 * Bytes come from a reader over a file or over memory, and the archive turns them into numbers.
 * The typed reads and Skip all go through ReadRaw, which fills whatever did not arrive with zeros
 * and clears m_ok for good. Callers can therefore read a whole record and ask IsOk once at the
 * end.
 */
#include "host/physics/kit_archive.h"

#include "host/os/whole_file.h"

#include <cstring>

pkFileStreamReader *pkFileStreamReader::Open(const char *path)
{
    if (!path)
        return nullptr;
    // Never waits for a FIFO or a device under the name.
    FILE *const file = OsOpenRegularFileStream(path);
    return file ? new pkFileStreamReader(file) : nullptr;
}

pkFileStreamReader::~pkFileStreamReader()
{
    if (m_file)
        std::fclose(m_file);
}

size_t pkFileStreamReader::Read(void *buffer, size_t count)
{
    return m_file ? std::fread(buffer, 1, count, m_file) : 0;
}

size_t pkMemoryStreamReader::Read(void *buffer, size_t count)
{
    // m_position never passes m_size, so this cannot wrap. With 10 bytes and position 8, a read of
    // 4 delivers 2, and the next delivers 0.
    const size_t left = m_size - m_position;
    const size_t n = count < left ? count : left;
    if (n)
        std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return n;
}

pkIArchive::pkIArchive(pkStreamReader *reader, bool byteSwap) : m_reader(reader), m_byteSwap(byteSwap)
{
    if (m_reader)
        m_reader->AddReference();
    else
        m_ok = false;
}

pkIArchive::~pkIArchive()
{
    if (m_reader)
        m_reader->RemoveReference();
}

bool pkIArchive::ReadRaw(void *out, size_t count)
{
    if (!m_ok || !m_reader) {
        if (count > 0)  // a read of nothing may name no buffer
            std::memset(out, 0, count);
        return false;
    }
    const size_t got = m_reader->Read(out, count);
    if (got != count) {
        // Keeps the bytes that did arrive: 3 of 4 leaves only the last one zero. Later reads no
        // longer reach the reader.
        std::memset(static_cast<uint8_t *>(out) + got, 0, count - got);
        m_ok = false;
        return false;
    }
    return true;
}

uint32_t pkIArchive::Read32u()
{
    // Built by shifts, so the host's own byte order does not matter: bytes 01 02 00 00 give
    // 0x00000201, or 0x01020000 with swapping on. The result of ReadRaw can be ignored because b
    // is filled either way.
    uint8_t b[4];
    ReadRaw(b, 4);
    if (m_byteSwap)
        return uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

int32_t pkIArchive::Read32() { return int32_t(Read32u()); }

float pkIArchive::ReadFloat32()
{
    const uint32_t bits = Read32u();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void pkIArchive::ReadArray16u(uint16_t *out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint8_t b[2];
        ReadRaw(b, 2);
        out[i] = m_byteSwap ? uint16_t(b[1] | b[0] << 8) : uint16_t(b[0] | b[1] << 8);
    }
}

void pkIArchive::ReadArrayFloat32(float *out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = ReadFloat32();
}

bool pkIArchive::Skip(size_t count)
{
    uint8_t buffer[256];
    // Reads in pieces instead of seeking, which a reader need not support: 600 bytes go as 256,
    // 256 and 88. A count of 0 succeeds even on a failed archive.
    while (count > 0) {
        const size_t n = count < sizeof buffer ? count : sizeof buffer;
        if (!ReadRaw(buffer, n))
            return false;
        count -= n;
    }
    return true;
}
