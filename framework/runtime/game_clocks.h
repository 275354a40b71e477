// Game clocks: the system clock advances on every logic tick, the game clock only while the
// game runs. Tick counts are 128-bit so that milliseconds are exact before the 32-bit cut.
#pragma once

#include <cstdint>

class CUInt128 {
public:
    CUInt128() = default;      // words left as they are
    CUInt128(uint32_t value);  // words 0 and 1; the carry word is not set
    CUInt128(const CUInt128 &other) = default;
    CUInt128 &operator=(const CUInt128 &other)
    {
        Assign(other);
        return *this;
    }
    virtual ~CUInt128() = default;

    void Assign(const CUInt128 &other);  // the eight words, not the carry word

    static CUInt128 Add(const CUInt128 &a, const CUInt128 &b);
    static CUInt128 AddUInt32(const CUInt128 &a, uint32_t b);
    static CUInt128 AddUInt32(uint32_t a, const CUInt128 &b);
    static CUInt128 Subtract(const CUInt128 &a, const CUInt128 &b);
    static CUInt128 SubtractUInt32(const CUInt128 &a, uint32_t b);
    static CUInt128 SubtractUInt32(uint32_t a, const CUInt128 &b);

    void MultiplyBy16(uint32_t m);  // by m mod 65536, result mod 2^128
    void DivideBy16(uint32_t d);    // by d mod 65536; a divisor of 0 leaves the value

    uint32_t GetLow32() const;
    uint16_t GetWord(int i) const { return m_words[i]; }
    void SetWord(int i, uint16_t w) { m_words[i] = w; }
    // Addition: 1 when it overflowed 128 bits. Subtraction: 1 when it did not borrow.
    uint32_t GetCarry() const { return m_carry; }

private:
    uint16_t m_words[8];
    uint32_t m_carry;
};

class CGameClocks {
public:
    static void AdvanceSystemClock();
    static void AdvanceGameClock();

    static uint32_t GetSystemClockTicks();
    static uint32_t GetSystemClockMs();
    static uint32_t GetGameClockTicks();
    static uint32_t GetGameClockMs();

    // Sets both clocks' tick counts (tests start near a wrap this way) and refreshes the caches.
    static void SetTickCounts(const CUInt128 &system, const CUInt128 &game);
};

// The real-time millisecond clock the frame turns into logic ticks: the host's monotonic clock,
// or the clock a test installs (host/os/clock.h). It runs whatever the game does; 32-bit, it
// wraps after about 49.7 days.
uint32_t GetMillisecondTime();

inline uint32_t GetSystemClockTicks() { return CGameClocks::GetSystemClockTicks(); }
inline uint32_t GetSystemClockMs() { return CGameClocks::GetSystemClockMs(); }
inline uint32_t GetGameClockTicks() { return CGameClocks::GetGameClockTicks(); }
inline uint32_t GetGameClockMs() { return CGameClocks::GetGameClockMs(); }
