// The millisecond clock and the fine tick counter, behind an interface so that tests can
// drive time by hand. The default source is the monotonic system clock.
#pragma once

#include <cstdint>

class OsClockSource {
public:
    virtual ~OsClockSource() = default;
    virtual uint32_t Milliseconds() = 0;  // wraps after 2^32 ms
    virtual uint64_t Ticks() = 0;         // fine counter for profiling
    virtual uint64_t TicksPerSecond() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// A clock that moves only when told to; sleeping advances it.
class OsManualClock final : public OsClockSource {
public:
    uint32_t Milliseconds() override { return m_ms; }
    uint64_t Ticks() override { return m_ticks; }
    uint64_t TicksPerSecond() override { return 1000000; }
    void Sleep(uint32_t milliseconds) override;

    void SetMilliseconds(uint32_t ms) { m_ms = ms; }
    void AdvanceMilliseconds(uint32_t ms)
    {
        m_ms += ms;
        m_ticks += uint64_t(ms) * 1000;
    }
    void AdvanceTicks(uint64_t ticks) { m_ticks += ticks; }
    uint64_t GetTotalSlept() const { return m_slept; }

private:
    uint32_t m_ms = 0;
    uint64_t m_ticks = 0;
    uint64_t m_slept = 0;
};

// A clock whose milliseconds move only when its owner steps them (runs that must come out the
// same every time step it once per frame); its fine counter and its sleeps are the system
// clock's, so profiling and pacing still see real time.
class OsStepClock final : public OsClockSource {
public:
    explicit OsStepClock(uint32_t startMs = 0) : m_ms(startMs) {}
    uint32_t Milliseconds() override { return m_ms; }
    uint64_t Ticks() override;
    uint64_t TicksPerSecond() override;
    void Sleep(uint32_t milliseconds) override;

    void Step(uint32_t milliseconds) { m_ms += milliseconds; }

private:
    uint32_t m_ms;
};

// Installs a source (null: the system clock again); returns the previous one.
OsClockSource *OsSetClockSource(OsClockSource *source);
OsClockSource &OsGetClockSource();

uint32_t OsGetMilliseconds();
uint64_t OsGetTicks();
uint64_t OsGetTicksPerSecond();
void OsSleep(uint32_t milliseconds);

// The monotonic wall clock in milliseconds: real time whatever source the clock above reads (a
// stepped one in runs that must come out the same every time), for deadlines that wait on other
// programs. Tests may install a source of their own (null: the system clock again); the
// previous one is returned.
OsClockSource *OsSetWallClockSource(OsClockSource *source);
uint32_t OsGetWallMilliseconds();
