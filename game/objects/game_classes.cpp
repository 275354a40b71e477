/*
 * Lists three classes with their script binding functions and registers that table while static
 * objects are constructed; LinkGameObjectClasses only returns the number of entries and does no
 * registering itself.
 */
#include "game/objects/game_classes.h"

#include "game/objects/damage.h"
#include "game/objects/vehicle.h"

namespace {

// The classes of the game-object library.
const GameClassEntry kGameObjectClasses[] = {
    {"CDamageableObject", nullptr, 0, false, CDamageableObject::BindScript},
    {"IVehicle", nullptr, 0, false, IVehicle::BindScript},
    {"IVehicleController", nullptr, 0, false, IVehicleController::BindScript},
};

const CGameClassTableRegistrar g_registration(kGameObjectClasses, std::size(kGameObjectClasses));

}  // namespace

size_t LinkGameObjectClasses() { return std::size(kGameObjectClasses); }
