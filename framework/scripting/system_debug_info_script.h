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

    // Publishes the existing instance as "SystemDebugInfo" (nothing when there is none), and
    // removes the global. The game's start-up publishes it once the scene manager is made and
    // removes it before deleting the scene manager; the binder keeps it for a script state that
    // opens meanwhile. An instance that goes while published removes it itself.
    static void PublishInstance();
    static void RemoveInstance();
};
