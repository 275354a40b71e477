/*
 * Adapts stdio files and binary buffers to one pair of byte interfaces, so an encoder or decoder
 * need not know which it is using. The integer helpers sit on top of Put and Get and fix the byte
 * order, while Remaining lets a decoder reject an oversized count before allocating.
 */
#include "platform/aw_stream.h"

#include "platform/aw_binary_buffer.h"

#include <climits>

bool CAWFileSink::Put(const void *bytes, size_t n)
{
    return m_file && (n == 0 || std::fwrite(bytes, 1, n, m_file) == n);
}

bool CAWBufferSink::Put(const void *bytes, size_t n)
{
    // The buffer takes a signed 32-bit count, so a larger n is refused before the cast could
    // change it.
    return n <= size_t(INT32_MAX) && m_buffer.Write(bytes, int32_t(n));
}

CAWFileSource::CAWFileSource(std::FILE *file) : m_file(file)
{
    if (!m_file)
        return;
    const long here = std::ftell(m_file);
    if (here >= 0 && std::fseek(m_file, 0, SEEK_END) == 0) {
        m_end = std::ftell(m_file);
        // Measuring the end moved the file position; it is put back so that reading starts where
        // the caller left off.
        std::fseek(m_file, here, SEEK_SET);
    }
}

bool CAWFileSource::Get(void *bytes, size_t n) { return m_file && (n == 0 || std::fread(bytes, 1, n, m_file) == n); }

uint64_t CAWFileSource::Remaining() const
{
    if (!m_file)
        return 0;
    const long here = std::ftell(m_file);
    // An unknown size passes every count check; a short file then shows up in Get.
    if (m_end < 0 || here < 0)
        return UINT64_MAX;
    return here >= m_end ? 0 : uint64_t(m_end - here);
}

bool CAWFileSource::GetName(CAWString &name)
{
    std::string text;
    for (;;) {
        const int c = m_file ? std::fgetc(m_file) : EOF;
        if (c == EOF || c == 0)
            break;
        if (c == '\r') {
            std::fgetc(m_file);
            break;
        }
        // Tested before appending: 1023 characters pass, a 1024th fails and leaves name unchanged.
        if (text.size() == kMaxNameLength)
            return false;
        text += char(c);
    }
    name = CAWString(text);
    return true;
}

bool CAWBufferSource::Get(void *bytes, size_t n)
{
    if (n > size_t(INT32_MAX))
        return false;
    m_buffer.Read(bytes, int32_t(n));
    return true;
}

uint64_t CAWBufferSource::Remaining() const { return uint64_t(m_buffer.GetRemaining()); }

bool CAWBufferSource::GetName(CAWString &name)
{
    name = m_buffer.ReadString();
    return true;
}

bool PutU8(CAWByteSink &sink, uint8_t value) { return sink.Put(&value, 1); }

bool PutU32(CAWByteSink &sink, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return sink.Put(bytes, 4);
}

bool GetU8(CAWByteSource &source, uint8_t &value) { return source.Get(&value, 1); }

bool GetU32(CAWByteSource &source, uint32_t &value)
{
    uint8_t bytes[4];
    if (!source.Get(bytes, 4))
        return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}
