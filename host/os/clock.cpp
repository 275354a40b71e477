/*
 * Routes the free clock functions through two replaceable source pointers: one for the clock the
 * program runs by, one for real-time deadlines. Both start at the single system clock object and
 * return to it when null is installed, and replacing one leaves the other alone. The pointers own
 * nothing and have no lock, so a source must outlive its installation and be swapped while no
 * other thread reads the time.
 */
#include "host/os/clock.h"

#include <chrono>
#include <thread>

namespace {

class SystemClock final : public OsClockSource {
public:
    uint32_t Milliseconds() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // The cast keeps the low 32 bits: 4294967301 ms reads as 5. Compare times by unsigned
        // subtraction, not by order.
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    uint64_t Ticks() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    }
    uint64_t TicksPerSecond() override { return 1000000000; }
    void Sleep(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

SystemClock g_systemClock;
OsClockSource *g_source = &g_systemClock;
OsClockSource *g_wallSource = &g_systemClock;

}  // namespace

void OsManualClock::Sleep(uint32_t milliseconds)
{
    // Counted apart from the time, which other calls advance too: Sleep(5) adds 5 here and to the
    // milliseconds, and 5000 to the ticks.
    m_slept += milliseconds;
    AdvanceMilliseconds(milliseconds);
}

uint64_t OsStepClock::Ticks() { return g_systemClock.Ticks(); }
uint64_t OsStepClock::TicksPerSecond() { return g_systemClock.TicksPerSecond(); }
void OsStepClock::Sleep(uint32_t milliseconds) { g_systemClock.Sleep(milliseconds); }

OsClockSource *OsSetClockSource(OsClockSource *source)
{
    OsClockSource *const previous = g_source;
    g_source = source ? source : &g_systemClock;
    // The built-in clock is reported as null, so passing the result back in restores what was
    // there.
    return previous == &g_systemClock ? nullptr : previous;
}

OsClockSource &OsGetClockSource() { return *g_source; }
uint32_t OsGetMilliseconds() { return g_source->Milliseconds(); }
uint64_t OsGetTicks() { return g_source->Ticks(); }
uint64_t OsGetTicksPerSecond() { return g_source->TicksPerSecond(); }
void OsSleep(uint32_t milliseconds) { g_source->Sleep(milliseconds); }

OsClockSource *OsSetWallClockSource(OsClockSource *source)
{
    OsClockSource *const previous = g_wallSource;
    g_wallSource = source ? source : &g_systemClock;
    return previous == &g_systemClock ? nullptr : previous;
}

uint32_t OsGetWallMilliseconds() { return g_wallSource->Milliseconds(); }
