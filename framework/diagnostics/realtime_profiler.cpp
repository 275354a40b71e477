/*
 * Times nested sections of a frame. Items chain themselves onto a global list when constructed;
 * BeginSection and EndSection work a stack and add the elapsed ticks to the item, and EndFrame
 * turns the sums into seconds and clears them. The rate counter works apart from this, publishing
 * its sums when a period ends.
 */
#include "framework/diagnostics/realtime_profiler.h"

#include "host/os/clock.h"

#include <cstring>

namespace {
CRealtimeProfilerItem *g_firstItem = nullptr;
}

CRealtimeProfilerItem::CRealtimeProfilerItem(const char *label) : m_next(g_firstItem)
{
    const size_t length = label ? strnlen(label, kNameCapacity) : 0;
    if (length)
        std::memcpy(m_name, label, length);
    m_name[length] = '\0';
    g_firstItem = this;
}

CRealtimeProfilerItem *CRealtimeProfilerItem::GetFirst() { return g_firstItem; }

CRealtimeProfiler::CRealtimeProfiler() : m_frameStart(OsGetTicks()) {}

uint64_t CRealtimeProfiler::Elapsed() const { return OsGetTicks() - m_frameStart; }

void CRealtimeProfiler::BeginSection(CRealtimeProfilerItem &item)
{
    if (m_depth >= kStackDepth) {
        ++m_overflow;
        ++m_dropped;
        return;
    }
    m_stack[m_depth] = {&item, Elapsed()};
    if (m_depth > 0)
        item.m_parent = m_stack[m_depth - 1].item;
    ++m_depth;
}

void CRealtimeProfiler::EndSection()
{
    // Sections beyond the stack are the innermost, so their ends arrive first and must be used up
    // before the stack is popped.
    if (m_overflow > 0) {
        --m_overflow;
        return;
    }
    if (m_depth <= 0)
        return;
    --m_depth;
    Entry &entry = m_stack[m_depth];
    entry.item->m_ticks += Elapsed() - entry.start;
}

void CRealtimeProfiler::EndFrame()
{
    const uint64_t perSecond = OsGetTicksPerSecond();
    // True for frame counts 0, 32, 64 and so on, so the first EndFrame already reports a peak.
    const bool reportPeaks = m_frameCount % 32 == 0;
    for (CRealtimeProfilerItem *item = g_firstItem; item; item = item->m_next) {
        item->m_seconds = perSecond ? float(double(item->m_ticks) / double(perSecond)) : 0.0f;
        if (item->m_seconds > item->m_peak)
            item->m_peak = item->m_seconds;
        if (reportPeaks) {
            item->m_reportedPeak = item->m_peak;
            item->m_peak = 0.0f;
        }
        item->m_lastSeconds = item->m_seconds;
        item->m_ticks = 0;
    }
    m_frameStart = OsGetTicks();
    ++m_frameCount;
}

void CRateCounter::Update(int frames, int ticks, uint32_t nowMs)
{
    m_frames += frames;
    m_ticks += ticks;
    // Unsigned subtraction stays right when the millisecond clock wraps past zero.
    const uint32_t elapsed = nowMs - m_periodStart;
    if (elapsed > 1000) {
        // Integer division gives whole seconds: 1016 ms becomes 1.0.
        m_lastSeconds = float(elapsed / 1000);
        m_lastFrames = m_frames;
        m_lastTicks = m_ticks;
        m_frames = 0;
        m_ticks = 0;
        m_periodStart = nowMs;
    }
}
