// Critical sections of the utility library, and the two that the whole process shares: one
// guards GUID creation, the other the shared formatting buffer of CAWString::Format. Both exist
// before any code of the game runs and live until the process ends.
#pragma once

#include <mutex>

class CAWCriticalSection {
public:
    CAWCriticalSection() = default;
    CAWCriticalSection(const CAWCriticalSection &) = delete;
    CAWCriticalSection &operator=(const CAWCriticalSection &) = delete;

    // The same thread may enter again; it leaves as often as it entered.
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a section from construction to destruction; a lock without a section does nothing.
class CAWCriticalSectionLock {
public:
    explicit CAWCriticalSectionLock(CAWCriticalSection *section) : m_section(section)
    {
        if (m_section)
            m_section->Enter();
    }
    ~CAWCriticalSectionLock()
    {
        if (m_section)
            m_section->Leave();
    }
    CAWCriticalSectionLock(const CAWCriticalSectionLock &) = delete;
    CAWCriticalSectionLock &operator=(const CAWCriticalSectionLock &) = delete;

private:
    CAWCriticalSection *m_section;
};

CAWCriticalSection &GetGuidLock();
CAWCriticalSection &GetFormatLock();
