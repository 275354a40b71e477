// The stopwatch: a level entity that counts seconds of game time up or down from a start value
// and raises one of four events, with its instance name, in the tick the reading passes each of
// four marks. It draws nothing; scripts read it and react to its events. It advances on running
// ticks only, so a paused or frozen game stops it.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"

#include <cstdint>

class CStopWatch : public RWS::CAttributeHandler, public IObject, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CStopWatch"; }
    static const char *GetScriptTypeName() { return "CStopWatch*"; }
    static void BindScript();

    static constexpr int kMarkCount = 4;
    enum Command : uint32_t {
        kCmdStartValue = 0,  // f32: seconds counted from, and the reading
        kCmdMark0 = 1,       // f32 each, commands 1 to 4: marks 0 to 3
        kCmdCountDown = 5,   // i32: non-zero counts down
    };

    // Publishes the script object under the instance name and subscribes the update.
    explicit CStopWatch(const AttributePacket &packet);
    ~CStopWatch() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // Reads only its own section; other command ids are skipped.
    void HandleAttributes(const AttributePacket &packet) override;

    // The running tick: the reading from the clock, then the marks it crossed.
    void Update();
    // Restarts the count from the start value (also while running).
    void Start();
    void Stop() { m_running = false; }
    void Reset() { m_time = m_startValue; }
    float GetTime() const { return m_time; }
    // A running watch overwrites it at the next tick.
    void SetTime(float seconds) { m_time = seconds; }
    // The mark's time; 0 for an index outside 0..3 (scripts name it).
    float GetEventTime(int32_t mark) const;

    bool IsRunning() const { return m_running; }
    bool IsCountingDown() const { return m_countDown; }
    float GetStartValue() const { return m_startValue; }

    CEvent<const char *> m_Events[kMarkCount];

private:
    uint32_t m_startTime = 0;
    float m_time = 120.0f;
    float m_startValue = 120.0f;
    float m_marks[kMarkCount] = {10.0f, 10.0f, 10.0f, 10.0f};
    bool m_countDown = true;
    bool m_running = false;
};
