// Wave dictionaries ("qelID_WAVEDICT" resources): named sound files for the wave table.
// Little-endian, no padding: "WaveDict", a 16-bit wave count, a 32-bit largest wave size, then
// per wave an 8-bit name length, the name, an 8-bit loop flag, a 32-bit data size (at most the
// largest size) and the sound file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WaveRecord {
    std::string name;  // as stored (the wave table keeps its first 15 characters)
    bool loop = false;
    const uint8_t *data = nullptr;  // points into the dictionary's bytes
    uint32_t size = 0;
};

constexpr char kWaveDictMagic[8] = {'W', 'a', 'v', 'e', 'D', 'i', 'c', 't'};
constexpr size_t kWaveDictHeaderSize = 14;

// Checks every length and count against the bytes before anything is used: the waves the count
// gives must fill the bytes exactly. On failure the result is false, `error` says why and
// `records` is empty.
bool ParseWaveDictionary(const uint8_t *data, size_t size, std::vector<WaveRecord> &records, std::string &error);

// Writes a dictionary (for the content tool and tests).
std::vector<uint8_t> WriteWaveDictionary(const std::vector<WaveRecord> &records);
