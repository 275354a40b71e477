// System debug information: the names of the last four levels entered and the level-cycle
// run count that scripts set. Nothing in the game reads them back; they serve inspection.
#pragma once

#include "framework/shared/memory_category.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <array>
#include <vector>

class CSystemDebugInfo : public IObject, public CSingleton<CSystemDebugInfo, 20> {
public:
    static constexpr int kRecentLevelCount = 4;
    static constexpr int kLevelNameBytes = 14;  // 13 characters and the zero

    // Scripts see the instance as the global "SystemDebugInfo" once the game's start-up has
    // made the scene manager, until the start-up withdraws it before deleting that manager;
    // an instance that goes takes the global with it.
    ~CSystemDebugInfo() override;

    // Script type names.
    static const char *GetScriptTypeName() { return "CSystemDebugInfo*"; }
    // Binding: the class table with "SetLevelCycleRuns" (an integer). It lives with the
    // framework's script-facing code, above the class binder.
    static void BindScript();

    // Writes the name (cut to 13 characters) into the next entry of the ring.
    void AddRecentLevel(const char *name);
    void SetLevelCycleRuns(int runs) { m_levelCycleRuns = runs; }
    int GetLevelCycleRuns() const { return m_levelCycleRuns; }
    // The name in an entry of the ring; "" for an entry that does not exist.
    const char *GetRecentLevel(int entry) const;
    // The entry written last.
    int GetRingPosition() const { return m_ringPosition; }

    // Each recorded level, and every instance as it goes, are told through the framework's
    // services (levelRecorded, withdrawDebugInfo).

private:
    friend class CSingleton<CSystemDebugInfo, 20>;
    CSystemDebugInfo();

    using LevelName = std::array<char, kLevelNameBytes>;
    int m_levelCycleRuns = -1;
    std::vector<LevelName, qelAllocator<LevelName, 20>> m_recentLevels;
    int m_ringPosition = kRecentLevelCount - 1;  // the first name goes to entry 0
};
