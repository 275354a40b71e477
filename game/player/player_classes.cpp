#include "game/player/player_classes.h"

#include "framework/entities/class_factory.h"
#include "game/enemies/spline_manager.h"
#include "game/objects/game_classes.h"
#include "game/player/boost_board.h"
#include "game/player/pads.h"
#include "game/player/player.h"
#include "game/player/projectile.h"
#include "game/player/respawn_manager.h"
#include "physics/static_world_collision.h"
#include "render/camera_behavior_boat.h"
#include "render/camera_sight.h"
#include "render/render_services.h"

#include <iterator>

namespace {

RWS::CAttributeHandler *CreateRespawnManagerBehaviour(const AttributePacket &packet)
{
    return CreateEntityOf<CRespawnManagerBehaviour>(packet);
}

const GameClassEntry kGamePlayerClasses[] = {
    {"CPlayer", CreateEntityOf<CPlayer>, sizeof(CPlayer), true, CPlayer::BindScript},
    {"CBoostBoard", CreateEntityOf<CBoostBoard>, sizeof(CBoostBoard), true, CBoostBoard::BindScript},
    {"CPad", nullptr, 0, false, CPad::BindScript},
    {"CSpeedPad", CreateEntityOf<CSpeedPad>, sizeof(CSpeedPad), true, CSpeedPad::BindScript},
    {"CShieldPad", CreateEntityOf<CShieldPad>, sizeof(CShieldPad), true, CShieldPad::BindScript},
    {"CJumpPad", CreateEntityOf<CJumpPad>, sizeof(CJumpPad), true, CJumpPad::BindScript},
    {"CMachineGunPad", CreateEntityOf<CMachineGunPad>, sizeof(CMachineGunPad), true, CMachineGunPad::BindScript},
    {"CMissilePad", CreateEntityOf<CMissilePad>, sizeof(CMissilePad), true, CMissilePad::BindScript},
    {"CSmartBombPad", CreateEntityOf<CSmartBombPad>, sizeof(CSmartBombPad), true, CSmartBombPad::BindScript},
    {"CRespawnManagerBehaviour", CreateRespawnManagerBehaviour, sizeof(CRespawnManagerBehaviour), true, nullptr},
    {"CBullet", CreateEntityOf<CBullet>, sizeof(CBullet), true, nullptr},
    {"CMissile", CreateEntityOf<CMissile>, sizeof(CMissile), true, nullptr},
    {"CSmartBomb", CreateEntityOf<CSmartBomb>, sizeof(CSmartBomb), true, nullptr},
};
const CGameClassTableRegistrar g_classes(kGamePlayerClasses, std::size(kGamePlayerClasses));

bool PlayerVehicleMatrix(RwMatrix &matrix)
{
    CPlayer *const player = CPlayer::GetInstance();
    const RwMatrix *const m = player ? player->GetVehicleMatrix() : nullptr;
    if (!m)
        return false;
    matrix = *m;
    return true;
}

bool PlayerVehicleVelocity(RwV3d &velocity)
{
    CPlayer *const player = CPlayer::GetInstance();
    IVehicle *const vehicle = player ? player->GetVehicle() : nullptr;
    if (!vehicle)
        return false;
    vehicle->GetVelocity(&velocity);
    return true;
}

// The board and the rider standing on it, in the board's frame, each with a little room: what
// the camera looks at, never in its way. The deck is 2.4 long, 1 wide and 0.2 thick; the rider
// stands on its middle facing its nose, up to 2.1 over it, its arms within half a unit either
// side and its body within a quarter of a unit fore and aft. Two tight boxes rather than one
// round both: the lintel of an arch the board rides under lies within one box round both, over
// the deck's ends behind the rider, and so never counted, though from behind and above it hides
// the board as the board comes out under it.
constexpr RwBBox kDeckBox = {{0.6f, 0.2f, 1.3f}, {-0.6f, -0.2f, -1.3f}};
constexpr RwBBox kRiderBox = {{0.5f, 2.2f, 0.25f}, {-0.5f, 0.0f, -0.25f}};

bool PlayerSightBlocked(const RwV3d &eye)
{
    RwMatrix m;
    if (!PlayerVehicleMatrix(m))
        return false;
    SightIgnoredBox ride[2];
    RwMatrixOrthoNormalize(&ride[0].frame, &m);
    ride[0].box = kDeckBox;
    ride[1].frame = ride[0].frame;
    ride[1].box = kRiderBox;
    return SightLineBlocked(eye, m.pos, ride, std::size(ride));
}

// The main splines' samples near a point, handed to the camera one by one.
struct SampleVisit {
    void (*visit)(void *, const RwV3d &);
    void *context;
    void OnSample(const RwV3d *sample) { visit(context, *sample); }
};

bool NearbySplineSamples(const RwV3d &centre, float radius, void (*visit)(void *, const RwV3d &), void *context)
{
    const CSplineManagerCollection *const c = CSplineManagerCollection::GetExisting();
    const CSplineManager *const splines = c ? c->GetManager(0) : nullptr;
    if (!splines || !splines->HasSplines())
        return false;
    SampleVisit adapter{visit, context};
    CEvent<const RwV3d *> event;
    event.AddDelegate(&adapter, &SampleVisit::OnSample, 0);
    splines->CollectSamplesInSphere(event, centre, radius);
    event.RemoveDelegate(&adapter, &SampleVisit::OnSample);
    return true;
}

ICameraBehavior *CreateBoardCamera() { return new CCameraBehaviorBoat(); }

}  // namespace

size_t LinkGamePlayerClasses()
{
    // The board rides on the level's static collision: its handler is linked with the board.
    GetPhysicsResource();
    CameraWorldHooks &camera = GetRenderServices().camera;
    camera.followedObject = PlayerVehicleMatrix;
    camera.followedVelocity = PlayerVehicleVelocity;
    camera.nearbySplineSamples = NearbySplineSamples;
    camera.sightBlocked = PlayerSightBlocked;
    camera.createBoatBehavior = CreateBoardCamera;
    return std::size(kGamePlayerClasses);
}
