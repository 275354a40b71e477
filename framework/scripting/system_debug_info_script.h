// The script class "CSystemDebugInfo*" with "SetLevelCycleRuns" (an integer), and the global
// "SystemDebugInfo" through which scripts reach the one instance.
#pragma once

#include "framework/diagnostics/system_debug_info.h"

// The class table itself is made by CSystemDebugInfo::BindScript, defined with this module.
class CSystemDebugInfoScript {
public:
    // Script type names.
    static const char *GetScriptTypeName() { return CSystemDebugInfo::GetScriptTypeName(); }
    static const char *GetGlobalName() { return "SystemDebugInfo"; }

    // Publishes the existing instance as "SystemDebugInfo" (nothing when there is none); the
    // global goes before the instance is deleted. Every instance does both itself, as it is
    // made and as it goes.
    static void PublishInstance();
    static void RemoveInstance();
};
