// Keys made to share one hash, as an outsider would make them against the word hash that needs
// no key (scrString_fullhash): a prefix of 4,096 'y' bytes and a 16-byte tail whose second word
// cancels the state the first word left, so every key of 4,112 bytes ends the hash's loop in
// the same state and hashes alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test_support {

constexpr size_t kCraftedPrefixBytes = 4096;
constexpr size_t kCraftedTailBytes = 16;

// count different tails; each key is kCraftedPrefixBytes of 'y' followed by one of them.
inline std::vector<std::string> CraftedTails(int count)
{
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15u;
    const auto word = [](const char *bytes) {
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i)
            w |= uint64_t(uint8_t(bytes[i])) << (8 * i);
        return w;
    };
    const auto step = [kMul](uint64_t x, uint64_t w) {
        x = (x ^ w) * kMul;
        return x ^ (x >> 29);
    };
    // The state after the prefix: the same for every key.
    uint64_t prefix = uint64_t(kCraftedPrefixBytes + kCraftedTailBytes) << 32 ^ 0x243F6A88u;
    for (size_t i = 0; i < kCraftedPrefixBytes; i += 8)
        prefix = step(prefix, word("yyyyyyyy"));
    std::vector<std::string> tails;
    for (int i = 0; i < count; ++i) {
        const uint64_t first = 0x4142434445464748u + uint64_t(i) * 0x10001u;
        // The last word is mixed in without a step: it undoes what the first one did.
        const uint64_t second = step(prefix, first) ^ 0x0123456789ABCDEFu;
        std::string tail(kCraftedTailBytes, '\0');
        for (int b = 0; b < 8; ++b) {
            tail[size_t(b)] = char(first >> (8 * b));
            tail[size_t(8 + b)] = char(second >> (8 * b));
        }
        tails.push_back(tail);
    }
    return tails;
}

// The tail as a script's string literal, every byte escaped.
inline std::string ScriptLiteral(const std::string &bytes)
{
    std::string out = "\"";
    for (const char c : bytes)
        out += "\\" + std::to_string(unsigned(uint8_t(c)));
    return out + "\"";
}

}  // namespace test_support
