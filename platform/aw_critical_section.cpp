#include "platform/aw_critical_section.h"

// Built on first use, which any static initialiser may be; never destroyed, so that code that
// runs at exit still finds them.
CAWCriticalSection &GetGuidLock()
{
    static CAWCriticalSection *const section = new CAWCriticalSection();
    return *section;
}

CAWCriticalSection &GetFormatLock()
{
    static CAWCriticalSection *const section = new CAWCriticalSection();
    return *section;
}

namespace {
// Both exist before main, as the start-up expects.
const bool g_sectionsBuilt = (GetGuidLock(), GetFormatLock(), true);
}  // namespace
