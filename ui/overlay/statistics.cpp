/*
 * Registers the type and its two script methods, and ties the global name to the object's life:
 * the constructor sets it and the destructor removes it, so the name does not outlive the
 * instance.
 */
#include "ui/overlay/statistics.h"

#include "framework/binder/script_binder.h"

void CStatistics::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CStatistics>(type, &CStatistics::GetNumPlayerPoints, "GetNumPlayerPoints");
    binder->AddMethod<CStatistics>(type, &CStatistics::Reset, "Reset");
}

CStatistics::CStatistics()
{
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetScriptGlobalName());
}

CStatistics::~CStatistics() { CScriptBinder::GetInstance()->RemoveGlobal(GetScriptGlobalName()); }
