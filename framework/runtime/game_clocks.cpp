/*
 * Counts logic ticks in 128 bits and derives 32-bit tick and millisecond values from them. The
 * arithmetic works on eight 16-bit words, lowest first, so that sums and products of words fit in
 * 32 bits. Each clock recomputes its cached values whenever its count changes, and the getters
 * only read these caches.
 */
#include "framework/runtime/game_clocks.h"

#include "host/os/clock.h"

CUInt128::CUInt128(uint32_t value)
{
    m_words[0] = static_cast<uint16_t>(value);
    m_words[1] = static_cast<uint16_t>(value >> 16);
    for (int i = 2; i < 8; ++i)
        m_words[i] = 0;
}

void CUInt128::Assign(const CUInt128 &other)
{
    if (&other == this)
        return;
    for (int i = 0; i < 8; ++i)
        m_words[i] = other.m_words[i];
}

CUInt128 CUInt128::Add(const CUInt128 &a, const CUInt128 &b)
{
    CUInt128 r(0u);
    uint32_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        // At most 0xFFFF + 0xFFFF + 1 = 0x1FFFF, so the carry is 0 or 1.
        const uint32_t sum = uint32_t(a.m_words[i]) + b.m_words[i] + carry;
        r.m_words[i] = static_cast<uint16_t>(sum);
        carry = sum >> 16;
    }
    r.m_carry = carry;
    return r;
}

CUInt128 CUInt128::AddUInt32(const CUInt128 &a, uint32_t b) { return Add(a, CUInt128(b)); }
CUInt128 CUInt128::AddUInt32(uint32_t a, const CUInt128 &b) { return Add(CUInt128(a), b); }

CUInt128 CUInt128::Subtract(const CUInt128 &a, const CUInt128 &b)
{
    // a + ~b + 1: the carry out of the top word is 1 exactly when no borrow was needed.
    CUInt128 r(0u);
    uint32_t carry = 1;
    for (int i = 0; i < 8; ++i) {
        // The cast cuts the complement back to 16 bits, since ~ works on a promoted int. For 5 - 3
        // the lowest word is 5 + 0xFFFC + 1 = 0x10002: word 2, carry 1.
        const uint32_t sum = uint32_t(a.m_words[i]) + uint16_t(~b.m_words[i]) + carry;
        r.m_words[i] = static_cast<uint16_t>(sum);
        carry = sum >> 16;
    }
    r.m_carry = carry;
    return r;
}

CUInt128 CUInt128::SubtractUInt32(const CUInt128 &a, uint32_t b) { return Subtract(a, CUInt128(b)); }
CUInt128 CUInt128::SubtractUInt32(uint32_t a, const CUInt128 &b) { return Subtract(CUInt128(a), b); }

void CUInt128::MultiplyBy16(uint32_t m)
{
    const uint32_t factor = m & 0xFFFFu;
    CUInt128 low(0u), high(0u);
    for (int i = 0; i < 8; ++i) {
        const uint32_t p = uint32_t(m_words[i]) * factor;
        // The low half of each product stays in its word and the high half goes one word up; the
        // two rows are added at the end. The top word's high half is dropped, which gives the
        // result mod 2^128.
        low.m_words[i] = static_cast<uint16_t>(p);
        if (i < 7)
            high.m_words[i + 1] = static_cast<uint16_t>(p >> 16);
    }
    Assign(Add(high, low));
}

void CUInt128::DivideBy16(uint32_t d)
{
    const uint32_t divisor = d & 0xFFFFu;
    if (divisor == 0)
        return;
    CUInt128 r(*this);
    CUInt128 q(0u);
    // Long division from the top word down, with r holding the remainder. For 0x10000 / 50, word 1
    // gives 0, then word 0 gives 65536 / 50 = 1310 and leaves 36. What remains above is smaller
    // than the divisor, so each digit fits in 16 bits.
    for (int i = 7; i >= 0; --i) {
        const uint32_t top = i == 7 ? 0u : r.m_words[i + 1];
        const uint32_t digit = ((top << 16) | r.m_words[i]) / divisor;
        CUInt128 t(0u);
        t.m_words[i] = static_cast<uint16_t>(digit);
        q = Add(q, t);
        t.MultiplyBy16(divisor);
        r = Subtract(r, t);
    }
    Assign(q);
}

uint32_t CUInt128::GetLow32() const { return uint32_t(m_words[0]) | (uint32_t(m_words[1]) << 16); }

namespace {

struct Clock {
    CUInt128 ticks{0u};
    uint32_t cachedTicks = 0;
    uint32_t cachedMs = 0;

    void Refresh()
    {
        // One tick is 20 ms: 3 ticks give 3 * 1000 / 50 = 60. Only the finished value is cut to 32
        // bits, so tick 214748365 reads as 4 ms, a clean wrap from 4294967300.
        CUInt128 ms(ticks);
        ms.MultiplyBy16(1000);
        ms.DivideBy16(50);
        cachedTicks = ticks.GetLow32();
        cachedMs = ms.GetLow32();
    }
    void Advance()
    {
        ticks = CUInt128::AddUInt32(ticks, 1);
        Refresh();
    }
};

Clock g_systemClock;
Clock g_gameClock;

}  // namespace

void CGameClocks::AdvanceSystemClock() { g_systemClock.Advance(); }
void CGameClocks::AdvanceGameClock() { g_gameClock.Advance(); }
uint32_t CGameClocks::GetSystemClockTicks() { return g_systemClock.cachedTicks; }
uint32_t CGameClocks::GetSystemClockMs() { return g_systemClock.cachedMs; }
uint32_t CGameClocks::GetGameClockTicks() { return g_gameClock.cachedTicks; }
uint32_t CGameClocks::GetGameClockMs() { return g_gameClock.cachedMs; }

void CGameClocks::SetTickCounts(const CUInt128 &system, const CUInt128 &game)
{
    g_systemClock.ticks = system;
    g_gameClock.ticks = game;
    // The getters would return the old times until the next advance without these refreshes.
    g_systemClock.Refresh();
    g_gameClock.Refresh();
}

uint32_t GetMillisecondTime() { return OsGetMilliseconds(); }
