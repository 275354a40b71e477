#include "framework/diagnostics/system_debug_info.h"

#include <cstring>

namespace {

void (*g_levelRecordedHook)() = nullptr;
void (*g_publishHook)(CSystemDebugInfo *) = nullptr;
void (*g_withdrawHook)() = nullptr;

}  // namespace

CSystemDebugInfo::CSystemDebugInfo() : m_recentLevels(kRecentLevelCount)
{
    for (LevelName &entry : m_recentLevels) {
        entry.fill('\0');
        std::memcpy(entry.data(), "none", 5);
    }
    if (g_publishHook)
        g_publishHook(this);
}

CSystemDebugInfo::~CSystemDebugInfo()
{
    if (g_withdrawHook)
        g_withdrawHook();
}

void CSystemDebugInfo::AddRecentLevel(const char *name)
{
    LevelName entry;
    entry.fill('\0');
    if (name)
        std::memcpy(entry.data(), name, strnlen(name, kLevelNameBytes - 1));
    m_ringPosition = (m_ringPosition + 1) % kRecentLevelCount;
    m_recentLevels[size_t(m_ringPosition)] = entry;
    if (g_levelRecordedHook)
        g_levelRecordedHook();
}

const char *CSystemDebugInfo::GetRecentLevel(int entry) const
{
    if (entry < 0 || entry >= kRecentLevelCount)
        return "";
    return m_recentLevels[size_t(entry)].data();
}

void CSystemDebugInfo::SetLevelRecordedHook(void (*hook)()) { g_levelRecordedHook = hook; }

void CSystemDebugInfo::SetScriptHooks(void (*publish)(CSystemDebugInfo *info), void (*withdraw)())
{
    g_publishHook = publish;
    g_withdrawHook = withdraw;
}
