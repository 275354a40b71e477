/*
 * Lets scripts call the debug information's method and reach its one instance. Two static
 * initialisers do the wiring before the game starts: one registers the type name with BindScript,
 * the other puts RemoveInstance in the framework services record, so the instance's own code can
 * withdraw the global without depending on the script layer. Publishing stays an explicit call.
 */
#include "framework/scripting/system_debug_info_script.h"

#include "framework/binder/script_binder.h"
#include "framework/diagnostics/system_debug_info.h"
#include "framework/shared/framework_services.h"

void CSystemDebugInfo::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CSystemDebugInfo>(type, &CSystemDebugInfo::SetLevelCycleRuns, "SetLevelCycleRuns");
}

namespace {

const CScriptTypeRegistration g_scriptRegistration(CSystemDebugInfo::GetScriptTypeName(), CSystemDebugInfo::BindScript);

// An instance that goes while it is published takes its global with it.
[[maybe_unused]] const bool g_hooksInstalled = [] {
    FrameworkServices &services = GetFrameworkServices();
    services.withdrawDebugInfo = CSystemDebugInfoScript::RemoveInstance;
    return true;
}();

}  // namespace

void CSystemDebugInfoScript::PublishInstance()
{
    if (CSystemDebugInfo *const info = CSystemDebugInfo::GetExisting())
        CScriptBinder::GetInstance()->SetGlobal(info, GetScriptTypeName(), GetGlobalName());
}

void CSystemDebugInfoScript::RemoveInstance()
{
    // Without a binder there is no global to remove, so a withdrawal that comes this late does
    // nothing.
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(GetGlobalName());
}
