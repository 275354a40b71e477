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

void Publish(CSystemDebugInfo *info)
{
    CScriptBinder::GetInstance()->SetGlobal(info, CSystemDebugInfoScript::GetScriptTypeName(),
                                            CSystemDebugInfoScript::GetGlobalName());
}

// The instance is published from the moment the shell makes it; the binder hands it to the
// game's script state whenever that opens.
[[maybe_unused]] const bool g_hooksInstalled = [] {
    FrameworkServices &services = GetFrameworkServices();
    services.publishDebugInfo = Publish;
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
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(GetGlobalName());
}
