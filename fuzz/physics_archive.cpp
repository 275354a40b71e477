// Arbitrary bytes read through the physics kit's typed archive reader, over each of the readers
// it is given: bytes in memory, a file opened by the kit's stream-buffer factory, and the engine
// stream of a resource (the reader the static world collision reads through, which must never
// read past the resource's own size). A script at the front of the input says which reader,
// whether fields are byte-swapped, the resource size the engine-stream reader is told, and a
// list of reads (numbers, arrays of 16-bit and float elements, raw blocks, skips); the rest is
// the archive. Every read is checked against what the bytes say: fields in the right byte
// order, short reads filled with zeros, and after the first short read only zeros and IsOk
// false.
//
// Input: byte 0 mode (bit 0 byte swap; bits 1-2 reader: 0 memory, 1 file, 2 engine stream),
// byte 1 the engine-stream reader's size in 1/255 of the archive, byte 2 the number of reads
// (at most 64), then one byte for each read (bits 0-2 the kind, bits 3-7 a count scaled by the
// kind), then the archive. Seeds (fuzz/corpus/physics_archive): written by hand, one per reader
// with numbers, arrays and a skip, one that reads past the end, one with byte swapping.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/mman.h>

#include "engine/core/stream.h"
#include "host/physics/kit_archive.h"
#include "host/physics/kit_base.h"
#include "physics/havok.h"
#include "physics/static_world_collision.h"

namespace {

// What the archive must give: the bytes from the position, zeros past the end, and nothing but
// zeros once a read came up short.
struct Expected {
    const uint8_t *bytes;
    size_t size;
    size_t position = 0;
    bool ok = true;

    std::vector<uint8_t> Take(size_t count)
    {
        std::vector<uint8_t> out(count, 0);
        if (!ok)
            return out;
        const size_t n = count < size - position ? count : size - position;
        if (n)
            std::memcpy(out.data(), bytes + position, n);
        position += n;
        if (n < count)
            ok = false;
        return out;
    }
};

uint32_t Field32(const uint8_t *b, bool swap)
{
    return swap ? uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24
                : uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t Field16(const uint8_t *b, bool swap) { return swap ? uint16_t(b[1] | b[0] << 8) : uint16_t(b[0] | b[1] << 8); }

void Check(bool fact)
{
    if (!fact)
        __builtin_trap();
}

// Bit-exact comparison: a field read as a float must keep its bits (NaNs included).
bool SameBits(float value, uint32_t bits)
{
    uint32_t got;
    std::memcpy(&got, &value, sizeof got);
    return got == bits;
}

// A file the factory's reader opens: one in-memory file for the run, rewritten for each input.
const std::string &ArchiveFile()
{
    static const std::string path = [] {
        const int fd = memfd_create("physics_archive", 0);
        if (fd < 0)
            __builtin_trap();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

int ArchiveFileDescriptor() { return std::atoi(ArchiveFile().c_str() + std::strlen("/proc/self/fd/")); }

void RunReads(pkIArchive &archive, Expected &expected, bool swap, const uint8_t *ops, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const unsigned kind = ops[i] & 7;
        const size_t n = ops[i] >> 3;  // 0..31
        switch (kind) {
        case 0: {
            const std::vector<uint8_t> b = expected.Take(4);
            Check(archive.Read32() == int32_t(Field32(b.data(), swap)));
            break;
        }
        case 1: {
            const std::vector<uint8_t> b = expected.Take(4);
            Check(archive.Read32u() == Field32(b.data(), swap));
            break;
        }
        case 2: {
            const std::vector<uint8_t> b = expected.Take(4);
            Check(SameBits(archive.ReadFloat32(), Field32(b.data(), swap)));
            break;
        }
        case 3: {
            std::vector<uint16_t> out(n, 0xBEEF);
            archive.ReadArray16u(out.data(), n);
            for (size_t e = 0; e < n; ++e) {
                const std::vector<uint8_t> b = expected.Take(2);
                Check(out[e] == Field16(b.data(), swap));
            }
            break;
        }
        case 4: {
            std::vector<float> out(n, -1.0f);
            archive.ReadArrayFloat32(out.data(), n);
            for (size_t e = 0; e < n; ++e) {
                const std::vector<uint8_t> b = expected.Take(4);
                Check(SameBits(out[e], Field32(b.data(), swap)));
            }
            break;
        }
        case 5: {  // a skip of up to 31 * 64 bytes: past the skipper's own buffer
            const bool wasOk = expected.ok;
            expected.Take(n * 64);
            Check(archive.Skip(n * 64) == (n == 0 || (wasOk && expected.ok)));
            break;
        }
        case 6: {
            std::vector<uint8_t> out(n * 8, 0xA5);
            const bool wasOk = expected.ok;
            const std::vector<uint8_t> b = expected.Take(n * 8);
            Check(archive.ReadRaw(out.data(), out.size()) == (wasOk && expected.ok));
            Check(out == b);
            break;
        }
        default:
            break;
        }
        Check(archive.IsOk() == expected.ok);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The kit's base system as the program starts it: its factory opens the files.
    static const bool started = [] {
        InitHavok();
        return pkStreambufFactory::GetInstance() != nullptr;
    }();
    if (!started)
        __builtin_trap();
    if (size < 3)
        return 0;
    const bool swap = data[0] & 1;
    const unsigned reader = (data[0] >> 1) & 3;
    const size_t opCount = data[2] < 64 ? data[2] : 64;
    if (size < 3 + opCount)
        return 0;
    const uint8_t *const ops = data + 3;
    // The archive's bytes copied, so that a read past them is caught.
    const std::vector<uint8_t> archiveBytes(data + 3 + opCount, data + size);
    Expected expected{archiveBytes.data(), archiveBytes.size()};

    pkStreamReader *stream = nullptr;
    RwMemory memory = {const_cast<uint8_t *>(archiveBytes.data()), RwUInt32(archiveBytes.size())};
    RwStream engineStream;
    if (reader == 1) {
        const int fd = ArchiveFileDescriptor();
        if (ftruncate(fd, 0) != 0 ||
            pwrite(fd, archiveBytes.data(), archiveBytes.size(), 0) != ssize_t(archiveBytes.size()))
            __builtin_trap();
        stream = pkStreambufFactory::GetInstance()->OpenReader(ArchiveFile().c_str());
    } else if (reader == 2) {
        // The resource may claim fewer bytes than the stream holds: the reader stops there.
        const size_t claimed = archiveBytes.size() * data[1] / 255;
        expected.size = claimed;
        RwStreamInitialize(&engineStream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        stream = new CHavokRWStreamTier(&engineStream, uint32_t(claimed));
    } else {
        stream = new pkMemoryStreamReader(archiveBytes.data(), archiveBytes.size());
    }
    if (!stream)
        __builtin_trap();
    {
        pkIArchive archive(stream, swap);
        stream->RemoveReference();  // the archive holds its own
        RunReads(archive, expected, swap, ops, opCount);
    }
    return 0;
}
