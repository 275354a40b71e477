/*
 * Turns a wave dictionary's bytes into records and records back into bytes. The reader walks the
 * bytes once with a single offset, comparing what is left with what it needs before moving on, and
 * drops the records gathered so far when a check fails. The writer puts out the same layout, but
 * goes over the records twice, because the largest size stands in the header ahead of the waves.
 */
#include "audio/wave_dictionary.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::vector<uint8_t> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

bool ParseWaveDictionary(const uint8_t *data, size_t size, std::vector<WaveRecord> &records, std::string &error)
{
    records.clear();
    if (!data || size < kWaveDictHeaderSize) {
        error = "shorter than its header";
        return false;
    }
    if (std::memcmp(data, kWaveDictMagic, sizeof kWaveDictMagic) != 0) {
        error = "not a wave dictionary (no \"WaveDict\")";
        return false;
    }
    const uint32_t count = uint32_t(data[8]) | uint32_t(data[9]) << 8;
    const uint32_t largest = ReadU32(data + 10);
    size_t at = kWaveDictHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string which = "wave " + std::to_string(i) + ": ";
        // `at` never exceeds `size`, since each advance follows a check, so the unsigned `size -
        // at` cannot wrap.
        if (size - at < 1) {
            error = which + "name length past the end";
            records.clear();
            return false;
        }
        const size_t nameLength = data[at++];
        // The 5 is the loop flag's byte and the four bytes of the data size: a 3-byte name needs 8
        // bytes left here.
        if (size - at < nameLength + 5) {
            error = which + "name, loop flag or size past the end";
            records.clear();
            return false;
        }
        WaveRecord record;
        record.name.assign(reinterpret_cast<const char *>(data + at), nameLength);
        // Moves by the stored length, not that of the name as shortened below, or the loop flag
        // would be read from inside the name.
        at += nameLength;
        // A zero inside the stored name ends it, as the table sees names.
        record.name.resize(std::strlen(record.name.c_str()));
        record.loop = data[at++] != 0;
        record.size = ReadU32(data + at);
        at += 4;
        if (record.size > largest) {
            error = which + "size " + std::to_string(record.size) + " above the header's largest " +
                    std::to_string(largest);
            records.clear();
            return false;
        }
        if (size - at < record.size) {
            error = which + "data past the end";
            records.clear();
            return false;
        }
        // Borrowed, not copied: the dictionary's bytes must outlive the records.
        record.data = data + at;
        at += record.size;
        records.push_back(std::move(record));
    }
    if (at != size) {
        error = "its " + std::to_string(count) + " waves leave " + std::to_string(size - at) +
                " bytes of it unaccounted for";
        records.clear();
        return false;
    }
    return true;
}

std::vector<uint8_t> WriteWaveDictionary(const std::vector<WaveRecord> &records)
{
    std::vector<uint8_t> out(kWaveDictMagic, kWaveDictMagic + sizeof kWaveDictMagic);
    uint32_t largest = 0;
    for (const WaveRecord &record : records)
        largest = std::max(largest, record.size);
    out.push_back(uint8_t(records.size()));
    out.push_back(uint8_t(records.size() >> 8));
    PutU32(out, largest);
    for (const WaveRecord &record : records) {
        const size_t length = std::min<size_t>(record.name.size(), 255);
        out.push_back(uint8_t(length));
        out.insert(out.end(), record.name.begin(), record.name.begin() + std::ptrdiff_t(length));
        out.push_back(record.loop ? 1 : 0);
        PutU32(out, record.size);
        // An empty record may have a null `data`, which is then left alone.
        if (record.size)
            out.insert(out.end(), record.data, record.data + record.size);
    }
    return out;
}
