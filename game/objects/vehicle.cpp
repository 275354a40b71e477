#include "game/objects/vehicle.h"

#include "game/objects/game_classes.h"

#include "framework/binder/script_binder.h"
#include "framework/binder/object_script.h"
#include "script/auxlib.h"

// Whoever has these classes has the library's class table too: scripts see them through it.
[[maybe_unused]] static const size_t g_classTableLinked = LinkGameObjectClasses();

void IVehicleController::HandOver(IVehicleController *driver, IVehicle *&current, IVehicle *next)
{
    if (current)
        current->SetController(nullptr);
    current = next;
    if (next)
        next->SetController(driver);
}

void IVehicle::BindScript() { CScriptBinder::GetInstance()->CreateClassTable(GetScriptTypeName()); }

IVehicle *IVehicle::FromScript(scr_State *L, int index) { return ScriptObjectOf<IVehicle>(L, index); }

namespace {

// controller:TakeControlOfVehicle(vehicle): anything that is no vehicle hands the controller
// none, and the controller then drives nothing.
int ScriptTakeControlOfVehicle(scr_State *L)
{
    IVehicleController *const controller = ScriptObjectOf<IVehicleController>(L, 1);
    if (!controller)
        return scrL_error(L, "IVehicleController:TakeControlOfVehicle: the object is not a driver");
    controller->TakeControlOfVehicle(IVehicle::FromScript(L, 2));
    return 0;
}

}  // namespace

void IVehicleController::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->CreateClassTable(GetScriptTypeName());
    binder->AddFunction(GetScriptTypeName(), ScriptTakeControlOfVehicle, "TakeControlOfVehicle");
}
