/*
 * Keeps bytes in a reference-counted block, over which each CAWBinaryBuffer has its own read
 * position and written count. Writers encode their value and pass through Write to Append, which
 * asks Reserve for room. The fixed-size readers go through Peek to the bounds check in GetData,
 * and the position moves only after the copy has succeeded; ReadString, ReadBuffer and ReadVariant
 * also check the remaining bytes themselves. Loading, clearing and ReadBuffer install a new block
 * through Reset, which restarts reading at 0. A pointer from GetBytes can dangle once the block
 * grows or is replaced.
 */
#include "platform/aw_binary_buffer.h"

#include "host/os/path.h"
#include "host/os/whole_file.h"
#include "platform/aw_exception.h"
#include "platform/aw_variant.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

// The constructors throw this text too, for a length that is negative or too large.
const char *const kAWBufferExceedsContent = "CAWBinaryBufferData::GetData() : Requested size exceeds content";

CAWBinaryBufferData::CAWBinaryBufferData(int32_t length)
{
    // The upper limit keeps length + kGrowthStep within 32 bits.
    if (length < 0 || length > INT32_MAX - kGrowthStep)
        throw CAWException(kAWBufferExceedsContent);
    m_capacity = length + kGrowthStep;
    m_data = new uint8_t[size_t(m_capacity)]();
    m_size = length;
}

// Borrowed bytes must outlive this object, which keeps only the pointer. The const is cast away to
// fit the member's type; Append turns borrowed data away before it would write. A null source is
// accepted only with length 0.
CAWBinaryBufferData::CAWBinaryBufferData(const void *source, int32_t length, bool borrow)
{
    if (length < 0 || length > INT32_MAX - kGrowthStep || (!source && length))
        throw CAWException(kAWBufferExceedsContent);
    m_size = length;
    m_capacity = length + kGrowthStep;
    if (borrow) {
        m_borrowed = true;
        m_data = static_cast<uint8_t *>(const_cast<void *>(source));
        return;
    }
    m_data = new uint8_t[size_t(m_capacity)];
    if (length)
        std::memcpy(m_data, source, size_t(length));
}

CAWBinaryBufferData::~CAWBinaryBufferData()
{
    if (!m_borrowed)
        delete[] m_data;
}

bool CAWBinaryBufferData::Reserve(int32_t n)
{
    // The sum is formed in 64 bits, as two large 32-bit sizes would overflow before the
    // comparison.
    if (n < 0 || int64_t(m_size) + n > INT32_MAX - kGrowthStep)
        return false;
    // The comparison is strict, so a request that would fill the block exactly also grows it: size
    // 1000 and capacity 1024 with n = 24 leads to capacity 2048.
    if (m_size + n < m_capacity)
        return true;
    // Grows by the larger of n and the step, so one pass is enough: an empty block asked for 3000
    // bytes gets 3000, asked for 10 it gets 1024.
    const int32_t capacity = m_capacity + (n > m_growth ? n : m_growth);
    uint8_t *const data = new uint8_t[size_t(capacity)];
    if (m_size)
        std::memcpy(data, m_data, size_t(m_size));
    // The old block is freed only after its bytes were copied, and only if it was owned; the new
    // one always is.
    if (!m_borrowed)
        delete[] m_data;
    m_data = data;
    m_borrowed = false;
    m_capacity = capacity;
    return true;
}

// Zero bytes succeed even on borrowed data or with a null source. A negative n is refused by
// Reserve. The source must not lie inside this block, because Reserve may free the old bytes
// before they are copied.
bool CAWBinaryBufferData::Append(const void *source, int32_t n)
{
    if (n == 0)
        return true;
    if (m_borrowed || !source || !Reserve(n))
        return false;
    std::memcpy(m_data + m_size, source, size_t(n));
    m_size += n;
    return true;
}

void CAWBinaryBufferData::GetData(void *destination, int32_t position, int32_t n) const
{
    // Checked before the copy, so a failed read leaves the destination untouched: position 10 with
    // n = 5 throws when the size is 12.
    if (position < 0 || n < 0 || int64_t(position) + n > m_size)
        throw CAWException(kAWBufferExceedsContent);
    if (n)
        std::memcpy(destination, m_data + position, size_t(n));
}

CAWBinaryBuffer::CAWBinaryBuffer() : m_data(new CAWBinaryBufferData()) {}

CAWBinaryBuffer::CAWBinaryBuffer(const void *source, int32_t length, bool borrow)
    : m_data(new CAWBinaryBufferData(source, length, borrow)), m_written(length)
{}

CAWBinaryBuffer::CAWBinaryBuffer(CAWBinaryBufferData *data) : m_data(data ? data : new CAWBinaryBufferData())
{
    // A block made here already carries the one reference this buffer holds; only a block passed
    // in needs another.
    if (data)
        data->AddRef();
    m_written = m_data->GetSize();
}

CAWBinaryBuffer::~CAWBinaryBuffer() { m_data->Release(); }

// Takes over the caller's reference without adding one. The data must be a new block, not the
// current one, which Release may delete before the assignment.
void CAWBinaryBuffer::Reset(CAWBinaryBufferData *data)
{
    m_data->Release();
    m_data = data;
    m_readPosition = 0;
    m_written = data->GetSize();
}

// The file is read into a separate block that is installed only when complete, so a failure leaves
// the present contents and positions as they were.
bool CAWBinaryBuffer::LoadFromFile(const char *path)
{
    if (!path)
        return false;
    // Never waits for a FIFO or a device under the name.
    std::FILE *const file = OsOpenRegularFileStream(OsResolvePath(path));
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    // The same limit as the block's constructor, tested here so that it does not throw while the
    // file is open.
    ok = ok && length >= 0 && length <= INT32_MAX - CAWBinaryBufferData::kGrowthStep &&
         std::fseek(file, 0, SEEK_SET) == 0;
    CAWBinaryBufferData *data = nullptr;
    if (ok) {
        data = new CAWBinaryBufferData(int32_t(length));
        ok = length == 0 ||
             std::fread(const_cast<uint8_t *>(data->GetBytes()), 1, size_t(length), file) == size_t(length);
    }
    std::fclose(file);
    if (!ok) {
        // Drops the only reference, which deletes the block.
        if (data)
            data->Release();
        return false;
    }
    Reset(data);
    return true;
}

bool CAWBinaryBuffer::SaveToFile(const char *path) const
{
    if (!path)
        return false;
    // Only a regular file is written (or made): a FIFO would wait for a reader for ever.
    const int descriptor = OsOpenRegularFileWith(OsResolvePath(path), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    std::FILE *const file = descriptor >= 0 ? ::fdopen(descriptor, "wb") : nullptr;
    if (!file) {
        // Without a stream the descriptor is still ours to close; otherwise fclose closes it.
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    const size_t size = size_t(GetSize());
    bool ok = size == 0 || std::fwrite(GetBytes(), 1, size, file) == size;
    // fclose stands first so that it runs even after a failed write. Its result counts because
    // buffered bytes may reach the file only then.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// Installs a fresh block instead of emptying the old one, so other buffers that share the old
// block keep their bytes.
void CAWBinaryBuffer::Clear() { Reset(new CAWBinaryBufferData()); }

bool CAWBinaryBuffer::Write(const void *source, int32_t n)
{
    if (n < 0 || !m_data->Append(source, n))
        return false;
    m_written += n;
    return true;
}

// A null text is written as "", a single zero byte; "ab" takes three bytes.
bool CAWBinaryBuffer::WriteString(const char *text)
{
    const char *const t = text ? text : "";
    const size_t length = std::strlen(t) + 1;
    return length <= size_t(INT32_MAX) && Write(t, int32_t(length));
}

namespace {

// Emits the lowest byte first: the 16-bit value 0x1234 becomes 34 12. The copy through memcpy
// takes a float's bit pattern instead of converting its value.
template <class T>
void Encode(T value, uint8_t *bytes)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    for (size_t i = 0; i < sizeof value; ++i)
        bytes[i] = uint8_t(bits >> (8 * i));
}

// The reverse of Encode: 34 12 gives 0x1234. Each byte is widened to 64 bits before its shift, so
// the top bytes of an int64 are not lost.
template <class T>
T Decode(const uint8_t *bytes)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits |= uint64_t(bytes[i]) << (8 * i);
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

bool CAWBinaryBuffer::WriteByte(uint8_t value) { return Write(&value, 1); }

bool CAWBinaryBuffer::WriteShort(int16_t value)
{
    uint8_t bytes[2];
    Encode(value, bytes);
    return Write(bytes, 2);
}

bool CAWBinaryBuffer::WriteInt(int32_t value)
{
    uint8_t bytes[4];
    Encode(value, bytes);
    return Write(bytes, 4);
}

bool CAWBinaryBuffer::WriteDWord(uint32_t value)
{
    uint8_t bytes[4];
    Encode(value, bytes);
    return Write(bytes, 4);
}

bool CAWBinaryBuffer::WriteFloat(float value)
{
    uint8_t bytes[4];
    Encode(value, bytes);
    return Write(bytes, 4);
}

bool CAWBinaryBuffer::WriteInt64(int64_t value)
{
    uint8_t bytes[8];
    Encode(value, bytes);
    return Write(bytes, 8);
}

// The variant is encoded into a scratch buffer first, because its length must precede it: a 5-byte
// encoding takes 9 bytes here. If encoding fails, nothing has been written to this buffer.
bool CAWBinaryBuffer::WriteVariant(const CAWVariant &variant)
{
    if (m_data->IsBorrowed())
        return false;
    CAWBinaryBuffer scratch;
    if (!variant.WriteTo(scratch))
        return false;
    return WriteDWord(uint32_t(scratch.GetSize())) && Write(scratch.GetBytes(), scratch.GetSize());
}

bool CAWBinaryBuffer::WriteWideString(const std::u16string &text) { return WriteString(WideToAnsi(text).c_str()); }

void CAWBinaryBuffer::Peek(void *destination, int32_t n) const { m_data->GetData(destination, m_readPosition, n); }

void CAWBinaryBuffer::Read(void *destination, int32_t n)
{
    // Peek throws before the position moves, which is why a failed read consumes nothing.
    Peek(destination, n);
    m_readPosition += n;
}

uint8_t CAWBinaryBuffer::ReadByte()
{
    uint8_t value;
    Read(&value, 1);
    return value;
}

uint16_t CAWBinaryBuffer::ReadWord()
{
    uint8_t bytes[2];
    Read(bytes, 2);
    return Decode<uint16_t>(bytes);
}

int32_t CAWBinaryBuffer::ReadInt()
{
    uint8_t bytes[4];
    Read(bytes, 4);
    return Decode<int32_t>(bytes);
}

uint32_t CAWBinaryBuffer::ReadDWord()
{
    uint8_t bytes[4];
    Read(bytes, 4);
    return Decode<uint32_t>(bytes);
}

int64_t CAWBinaryBuffer::ReadInt64()
{
    uint8_t bytes[8];
    Read(bytes, 8);
    return Decode<int64_t>(bytes);
}

float CAWBinaryBuffer::ReadFloat()
{
    uint8_t bytes[4];
    Read(bytes, 4);
    return Decode<float>(bytes);
}

CAWString CAWBinaryBuffer::ReadString()
{
    // The search for the zero byte stays within both the unread bytes and kMaxStringBytes, so a
    // text of 1024 characters or more is refused even if its terminator follows.
    const int32_t limit = GetRemaining() < kMaxStringBytes ? GetRemaining() : kMaxStringBytes;
    const uint8_t *const start = GetBytes() + m_readPosition;
    const void *const zero = limit > 0 ? std::memchr(start, 0, size_t(limit)) : nullptr;
    if (!zero)
        throw CAWException(kAWBufferExceedsContent);
    const int32_t length = int32_t(static_cast<const uint8_t *>(zero) - start);
    CAWString text(reinterpret_cast<const char *>(start), size_t(length));
    // Steps over the terminator as well: "ab" read at position 4 leaves the position at 7.
    m_readPosition += length + 1;
    return text;
}

void CAWBinaryBuffer::ReadBuffer(CAWBinaryBuffer &target, int32_t n)
{
    if (n < 0 || n > GetRemaining())
        throw CAWException(kAWBufferExceedsContent);
    // The bytes are copied before any Reset, which could free the block they come from.
    CAWBinaryBufferData *const data = new CAWBinaryBufferData(GetBytes() + m_readPosition, n, false);
    // Advanced before Reset, so that when the target is this buffer the restart at 0 has the last
    // word.
    m_readPosition += n;
    if (&target == this) {
        Reset(data);
        return;
    }
    target.Reset(data);
}

bool CAWBinaryBuffer::ReadVariant(CAWVariant &variant)
{
    const uint32_t length = PeekDWord();
    // PeekDWord has already thrown if fewer than 4 bytes remain, so the subtraction cannot go
    // negative. Comparing unsigned also catches lengths above INT32_MAX. With 10 bytes remaining,
    // a length of 6 passes and 7 throws.
    if (length > uint32_t(GetRemaining() - 4))
        throw CAWException(kAWBufferExceedsContent);
    m_readPosition += 4;
    // A borrowed view confines the decoder to the variant's own bytes without copying them.
    CAWBinaryBuffer view(GetBytes() + m_readPosition, int32_t(length), true);
    // Moved on before decoding, so the next read starts after this variant even when decoding
    // returns false.
    m_readPosition += int32_t(length);
    // Bytes left over in the view make the variant malformed.
    return variant.ReadFrom(view) && view.GetRemaining() == 0;
}

uint8_t CAWBinaryBuffer::PeekByte() const
{
    uint8_t value;
    Peek(&value, 1);
    return value;
}

uint16_t CAWBinaryBuffer::PeekWord() const
{
    uint8_t bytes[2];
    Peek(bytes, 2);
    return Decode<uint16_t>(bytes);
}

int32_t CAWBinaryBuffer::PeekInt() const
{
    uint8_t bytes[4];
    Peek(bytes, 4);
    return Decode<int32_t>(bytes);
}

uint32_t CAWBinaryBuffer::PeekDWord() const
{
    uint8_t bytes[4];
    Peek(bytes, 4);
    return Decode<uint32_t>(bytes);
}

float CAWBinaryBuffer::PeekFloat() const
{
    uint8_t bytes[4];
    Peek(bytes, 4);
    return Decode<float>(bytes);
}

// Searches the whole block from its start, whatever the read position. The terminator is not part
// of the match, and a null text counts as empty.
int32_t CAWBinaryBuffer::Find(const char *text) const
{
    const size_t length = text ? std::strlen(text) : 0;
    const size_t size = size_t(GetSize());
    if (length == 0 || length > size)
        return -1;
    // Every start position, the one whose match ends on the last byte included.
    for (size_t position = 0; position + length <= size; ++position)
        if (std::memcmp(GetBytes() + position, text, length) == 0)
            return int32_t(position);
    return -1;
}
