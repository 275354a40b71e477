#include "game/enemies/enemy_classes.h"

#include "framework/entities/class_factory.h"
#include "game/enemies/navigation_mesh.h"
#include "game/enemies/navigator.h"
#include "game/enemies/rail_path.h"
#include "game/enemies/spline_box.h"
#include "game/enemies/spline_entities.h"
#include "game/enemies/spline_manager.h"
#include "game/enemies/waypoint.h"
#include "game/flow/game_manager.h"
#include "game/objects/game_classes.h"
#include "render/camera.h"
#include "render/render_services.h"

namespace {

// The navigation classes: the navigator and its waypoints, the rail path behaviour (the one
// instance its resource made), the spline entities and the level's spline assignment.
const GameClassEntry kGameEnemyClasses[] = {
    {"CNavigator", CreateEntityOf<CNavigator>, sizeof(CNavigator), true, CNavigator::BindScript},
    {"CRailPath", CRailPath::CreateFromPacket, sizeof(CRailPath), false, CRailPath::BindScript},
    {"CWaypoint", CreateEntityOf<CWaypoint>, sizeof(CWaypoint), true, CWaypoint::BindScript},
    {"CSplineNode", CreateEntityOf<CSplineNode>, sizeof(CSplineNode), true, nullptr},
    {"CSpline", CreateEntityOf<CSpline>, sizeof(CSpline), true, CSpline::BindScript},
    {"CSplineBox", CreateEntityOf<CSplineBox>, sizeof(CSplineBox), true, nullptr},
    {"CSplineManagerBehaviour", CreateEntityOf<CSplineManagerBehaviour>, sizeof(CSplineManagerBehaviour), true,
     nullptr},
};
const CGameClassTableRegistrar g_classes(kGameEnemyClasses, std::size(kGameEnemyClasses));

// The spline managers are game-wide; a level's spline assignment fills them and takes them with
// it when the level goes.
[[maybe_unused]] const bool g_slot = [] {
    SetGameManagerSlot(GameManager::SplineManagers, SingletonSlot<CSplineManagerCollection>());
    return true;
}();

}  // namespace

size_t LinkGameEnemyClasses()
{
    // The handlers live in their own files; naming them here links those in with the table.
    GetRailPathResourceHandler();
    GetSplineResourceHandler();
    GetNavigationMeshResource();
    return std::size(kGameEnemyClasses);
}

namespace {

bool WaypointPosition(IObject *object, RwV3d &position)
{
    const CWaypoint *const waypoint = dynamic_cast<CWaypoint *>(object);
    if (!waypoint)
        return false;
    position = waypoint->GetPosition();
    return true;
}

}  // namespace

void LendWaypointsToTheCamera()
{
    GetRenderServices().camera.waypointPosition = WaypointPosition;
}
