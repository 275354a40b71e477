/*
 * Keeps the recent level names in a ring of fixed-size entries and calls optional framework
 * services when a name is added or the instance is destroyed.
 */
#include "framework/diagnostics/system_debug_info.h"

#include "framework/shared/framework_services.h"

#include <cstring>

CSystemDebugInfo::CSystemDebugInfo() : m_recentLevels(kRecentLevelCount)
{
    for (LevelName &entry : m_recentLevels) {
        entry.fill('\0');
        std::memcpy(entry.data(), "none", 5);
    }
}

CSystemDebugInfo::~CSystemDebugInfo()
{
    if (const auto withdraw = GetFrameworkServices().withdrawDebugInfo)
        withdraw();
}

void CSystemDebugInfo::AddRecentLevel(const char *name)
{
    LevelName entry;
    entry.fill('\0');
    if (name)
        std::memcpy(entry.data(), name, strnlen(name, kLevelNameBytes - 1));
    // Steps first and writes second, so the position names the newest entry. From 3 it wraps to 0,
    // and the fifth name replaces the first.
    m_ringPosition = (m_ringPosition + 1) % kRecentLevelCount;
    m_recentLevels[size_t(m_ringPosition)] = entry;
    if (const auto recorded = GetFrameworkServices().levelRecorded)
        recorded();
}

const char *CSystemDebugInfo::GetRecentLevel(int entry) const
{
    if (entry < 0 || entry >= kRecentLevelCount)
        return "";
    return m_recentLevels[size_t(entry)].data();
}

