/*
 * Lets scripts read the rate counter. Binding the class and publishing the object are separate
 * steps, so the class table can exist without a counter.
 */
#include "framework/scripting/rate_counter_script.h"

#include "framework/binder/script_binder.h"
#include "framework/diagnostics/realtime_profiler.h"

void CRateCounterScript::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    // The methods are bound on CRateCounter because the published object is the counter itself,
    // not this class of static functions.
    binder->AddMethod<CRateCounter>(type, &CRateCounter::GetFPS, "GetFPS");
    binder->AddMethod<CRateCounter>(type, &CRateCounter::GetLPS, "GetLPS");
}

namespace {

const CScriptTypeRegistration g_scriptRegistration(CRateCounterScript::GetScriptTypeName(),
                                                   CRateCounterScript::BindScript);

}  // namespace

void CRateCounterScript::PublishInstance()
{
    // GetExisting keeps publishing from creating a counter.
    if (CRateCounter *const counter = CRateCounter::GetExisting())
        CScriptBinder::GetInstance()->SetGlobal(counter, GetScriptTypeName(), GetGlobalName());
}

// Removal goes by name alone, so no counter is looked up.
void CRateCounterScript::RemoveInstance() { CScriptBinder::GetInstance()->RemoveGlobal(GetGlobalName()); }
