// What can be driven and what drives it. IVehicle is what a controller may ask of and tell a
// vehicle; IVehicleController is the driver (above all the player, which hands its input to
// its vehicle on every tick).
#pragma once

#include "engine/core/matrix.h"

#include <cstdint>

class IVehicleController;
struct scr_State;

class IVehicle {
public:
    static const char *GetScriptTypeName() { return "IVehicle*"; }

    virtual ~IVehicle() = default;
    // The vehicle's current world matrix.
    virtual RwMatrix *GetMatrix() = 0;
    // Places the vehicle.
    virtual void SetMatrix(const RwMatrix *matrix) = 0;
    virtual void GetVelocity(RwV3d *out) = 0;
    // The length of the linear velocity.
    virtual float GetSpeed() = 0;
    // The vehicle's driver; null for none.
    virtual void SetController(IVehicleController *controller) = 0;
    // Turns the input of one player into driving.
    virtual void ProcessInput(int inputIndex) = 0;
    // A word each vehicle defines for itself.
    virtual uint32_t GetVehicleState() = 0;

    // The class table "IVehicle*" (no methods: scripts pass vehicles to TakeControlOfVehicle).
    static void BindScript();
    // The vehicle behind the script object at the stack index; null when it is no vehicle.
    static IVehicle *FromScript(scr_State *L, int index);
};

class IVehicleController {
public:
    static const char *GetScriptTypeName() { return "IVehicleController*"; }
    // What the class tables of drivers link as a base, so that their objects offer
    // TakeControlOfVehicle.
    static const char *ScriptTypeName() { return GetScriptTypeName(); }

    virtual ~IVehicleController() = default;
    // Leaves the vehicle driven so far and drives this one (null: none).
    virtual void TakeControlOfVehicle(IVehicle *vehicle) = 0;
    virtual bool IsPlayer() { return false; }
    // The vehicle is going away: a driver still holding it lets go without calling it.
    virtual void ForgetVehicle(IVehicle *) {}

    // The hand-over a driver makes: the vehicle it drove gets no controller, the new one
    // becomes `current` and, when there is one, gets the driver as its controller. The same
    // vehicle taken again goes through both steps.
    static void HandOver(IVehicleController *driver, IVehicle *&current, IVehicle *next);

    // The class table "IVehicleController*" with "TakeControlOfVehicle" (a vehicle or nil).
    static void BindScript();
};
