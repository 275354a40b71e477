#include "framework/scripting/system_debug_info_script.h"

#include "framework/system_debug_info.h"
#include "script/binder/script_binder.h"

void CSystemDebugInfo::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CSystemDebugInfo>(type, &CSystemDebugInfo::SetLevelCycleRuns, "SetLevelCycleRuns");
}

namespace {

const CScriptTypeRegistration g_scriptRegistration(CSystemDebugInfo::GetScriptTypeName(), CSystemDebugInfo::BindScript);

}  // namespace

void CSystemDebugInfoScript::PublishInstance()
{
    if (CSystemDebugInfo *const info = CSystemDebugInfo::GetExisting())
        CScriptBinder::GetInstance()->SetGlobal(info, GetScriptTypeName(), GetGlobalName());
}

void CSystemDebugInfoScript::RemoveInstance() { CScriptBinder::GetInstance()->RemoveGlobal(GetGlobalName()); }
