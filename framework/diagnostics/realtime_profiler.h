// Real-time profiler: named sections of the frame timed on the fine tick counter, with the
// last frame's seconds and a peak over 32 frames. Rate counter: frames and ticks per second.
#pragma once

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <cstdint>

class CRealtimeProfilerItem {
public:
    static constexpr int kNameCapacity = 255;

    // Items are statics, one per label, linked into one global list (newest first).
    explicit CRealtimeProfilerItem(const char *label);
    CRealtimeProfilerItem(const CRealtimeProfilerItem &) = delete;
    CRealtimeProfilerItem &operator=(const CRealtimeProfilerItem &) = delete;

    static CRealtimeProfilerItem *GetFirst();
    CRealtimeProfilerItem *GetNext() const { return m_next; }
    CRealtimeProfilerItem *GetParent() const { return m_parent; }
    const char *GetName() const { return m_name; }
    uint64_t GetTicks() const { return m_ticks; }
    float GetSecondsThisFrame() const { return m_seconds; }
    float GetSecondsLastFrame() const { return m_lastSeconds; }
    float GetPeak() const { return m_peak; }
    float GetReportedPeak() const { return m_reportedPeak; }

private:
    friend class CRealtimeProfiler;

    CRealtimeProfilerItem *m_next;
    CRealtimeProfilerItem *m_parent = nullptr;
    uint64_t m_ticks = 0;
    float m_seconds = 0.0f;
    float m_lastSeconds = 0.0f;
    float m_peak = 0.0f;
    float m_reportedPeak = 0.0f;
    char m_name[kNameCapacity + 1];
};

class CRealtimeProfiler : public CSingleton<CRealtimeProfiler, 20> {
public:
    static constexpr int kStackDepth = 64;

    // A section deeper than the stack is counted but not timed, and an unbalanced
    // EndSection is ignored, so a mistake costs a figure, not memory.
    void BeginSection(CRealtimeProfilerItem &item);
    void EndSection();
    void EndFrame();

    int GetDepth() const { return m_depth; }
    int GetFrameCount() const { return m_frameCount; }
    int GetDroppedSections() const { return m_dropped; }

private:
    friend class CSingleton<CRealtimeProfiler, 20>;
    CRealtimeProfiler();

    uint64_t Elapsed() const;

    struct Entry {
        CRealtimeProfilerItem *item;
        uint64_t start;
    };

    int m_depth = 0;
    int m_frameCount = 0;
    int m_overflow = 0;  // sections open beyond the stack
    int m_dropped = 0;
    uint64_t m_frameStart = 0;
    Entry m_stack[kStackDepth] = {};
};

// Times the enclosing block as one section when the profiler exists.
class ProfileSection {
public:
    explicit ProfileSection(CRealtimeProfilerItem &item) : m_profiler(CRealtimeProfiler::GetExisting())
    {
        if (m_profiler)
            m_profiler->BeginSection(item);
    }
    ~ProfileSection()
    {
        if (m_profiler && m_profiler == CRealtimeProfiler::GetExisting())
            m_profiler->EndSection();
    }
    ProfileSection(const ProfileSection &) = delete;
    ProfileSection &operator=(const ProfileSection &) = delete;

private:
    CRealtimeProfiler *m_profiler;
};

// Frames and logic ticks counted over periods of a little more than a second.
class CRateCounter : public CSingleton<CRateCounter, 20>, public IObject {
public:
    void Update(int frames, int ticks, uint32_t nowMs);
    int GetFPS() const { return m_lastFrames; }
    int GetLPS() const { return m_lastTicks; }
    float GetPeriodSeconds() const { return m_lastSeconds; }

private:
    friend class CSingleton<CRateCounter, 20>;
    CRateCounter() = default;

    float m_lastSeconds = 0.0f;
    int m_lastFrames = 0;
    int m_lastTicks = 0;
    int m_frames = 0;
    int m_ticks = 0;
    uint32_t m_periodStart = 0;
};
