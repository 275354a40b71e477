/*
 * Runs the point pick-ups: each has a trigger box that, when the player touches it, adds points,
 * starts a hook line and a sound, and deactivates the pick-up. The models are shared templates
 * that the constructors fill from their packets and the last destructor frees; each pick-up shows
 * its own clone. SpinModels turns eight shared matrices before the physics step, and Update
 * combines one of them with the pick-up's stored position. LinkPickupClasses has to run for the
 * matrices to turn at all.
 */
#include "game/player/pickup_point.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/class_factory.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/model_resources.h"
#include "framework/maths/frame_helpers.h"
#include "game/flow/gameplay_flow.h"
#include "game/objects/clump_life.h"
#include "game/objects/game_classes.h"
#include "game/player/player.h"
#include "game/player/trigger_shapes.h"
#include "game/props/props_common.h"
#include "host/physics/kit_shapes.h"
#include "physics/physics_services.h"
#include "physics/physics_world.h"
#include "script/libraries.h"

#include <cmath>
#include <iterator>
#include <string>
#include <strings.h>

namespace {

struct Variant {
    const char *model;
    int32_t points;
};
// The position in this table is the variant number that the attributes give and the index into
// g_sharedModels, so reordering rows changes what existing levels show and pay.
constexpr Variant kVariantTable[CPickupPoint::kVariants] = {
    {"PointPickup1.dff", 50}, {"PointPickup2.dff", 100}, {"PointPickup3.dff", 200},
    {"PointPickup4.dff", 500}, {"PointPickup5.dff", 1000},
};

// Shared by every pick-up of the run: the level's five models and the eight spins.
RpClump *g_sharedModels[CPickupPoint::kVariants] = {};
// Counts living pick-ups; when it falls to zero the shared models are destroyed.
size_t g_instances = 0;
float g_spinAngles[CPickupPoint::kSpins] = {0.0f, 40.0f, 80.0f, 120.0f, 160.0f, 200.0f, 240.0f, 280.0f};
RwMatrix g_spinMatrices[CPickupPoint::kSpins];
bool g_spinMatricesMade = false;

void MakeSpinMatrices()
{
    if (g_spinMatricesMade)
        return;
    // Until SpinModels first runs the matrices are identities, so an early Update shows the model
    // unturned.
    for (RwMatrix &m : g_spinMatrices)
        RwMatrixSetIdentity(&m);
    g_spinMatricesMade = true;
}

void DestroySharedModels()
{
    // The loop takes the slots by reference so that they are nulled, and pick-ups made later can
    // fill them again.
    for (RpClump *&model : g_sharedModels)
        if (model) {
            RpClumpDestroy(model);
            model = nullptr;
        }
}

// The variant whose model the resource is (its name is the model's, in any case), or -1.
int32_t VariantOfResource(const char *name)
{
    if (!name)
        return -1;
    // The whole name has to match, apart from case: "pointpickup3.DFF" gives 2, while a name with
    // a folder in front gives -1.
    for (int32_t i = 0; i < CPickupPoint::kVariants; ++i)
        if (strcasecmp(name, kVariantTable[i].model) == 0)
            return i;
    return -1;
}

RWS::CAttributeHandler *CreatePickupPoint(const AttributePacket &packet) { return CreateEntityOf<CPickupPoint>(packet); }

const GameClassEntry kPickupClasses[] = {
    {"CPickupPoint", CreatePickupPoint, sizeof(CPickupPoint), true, CPickupPoint::BindScript},
};
const CGameClassTableRegistrar g_classes(kPickupClasses, std::size(kPickupClasses));

}  // namespace

const char *CPickupPoint::ModelName(int32_t variant)
{
    return variant >= 0 && variant < kVariants ? kVariantTable[variant].model : nullptr;
}

int32_t CPickupPoint::PointsOf(int32_t variant)
{
    // An unknown variant is worth 0 points; variant 3 is worth 500.
    return variant >= 0 && variant < kVariants ? kVariantTable[variant].points : 0;
}

void CPickupPoint::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->CreateClassTable(GetScriptTypeName());
    binder->LinkBase(GetScriptTypeName(), CScriptedGameObject::ScriptTypeName());
}

CPickupPoint::CPickupPoint(const AttributePacket &packet)
    : CScriptedGameObject(packet), m_collectSound(kCollectSound), m_soundOwner(NewAudioOwnerId())
{
    // MakeModel below copies m_stored into the clone's frame, so it needs a valid matrix first.
    // The shared models likewise have to be filled before it.
    RwMatrixSetIdentity(&m_stored);
    MakeSpinMatrices();
    ForEachClumpResource(packet, [](RpClump *clump, const char *name) {
        const int32_t variant = VariantOfResource(name);
        if (variant >= 0)
            ReplaceClumpWithClone(g_sharedModels[variant], clump);
    });
    ++g_instances;
    MakeModel();
    BuildTrigger();
    // The mask works as a remainder because the number of spins, eight, is a power of two;
    // pick-ups side by side thus mostly turn differently.
    m_spinIndex = ScriptRandom() & (kSpins - 1);
}

CPickupPoint::~CPickupPoint()
{
    if (IsActive())
        Deactivate();
    DropModel();
    // With three pick-ups alive, the shared models go with the third destructor.
    if (g_instances > 0 && --g_instances == 0)
        DestroySharedModels();
    DropTrigger();
}

void CPickupPoint::MakeModel()
{
    // A variant whose model the level did not bring has none: the pick-up works unseen.
    if (RpClump *const shared = g_sharedModels[m_variant]) {
        ReplaceClumpWithClone(m_model, shared);
        if (RwFrame *const frame = m_model ? RpClumpGetFrame(m_model) : nullptr)
            RwFrameTransform(frame, &m_stored, rwCOMBINEREPLACE);
    }
    // A new model also clears the collected mark, but OnCollision still asks IsActive, so changing
    // the variant of a deactivated pick-up does not make it collectable.
    m_collected = false;
}

void CPickupPoint::DropModel()
{
    RemoveModelFromWorld();
    DestroyClumpOutOfWorld(m_model);
}

void CPickupPoint::AddModelToWorld()
{
    if (!m_model || m_inWorld)
        return;
    // The flag is set only when a level world took the clump, so a later Resume tries again if
    // there was none.
    if (RpWorld *const world = GetLevelSceneWorld()) {
        RpWorldAddClump(world, m_model);
        m_inWorld = true;
    }
}

void CPickupPoint::RemoveModelFromWorld()
{
    if (m_model && m_inWorld)
        if (RpWorld *const world = RpClumpGetWorld(m_model))
            RpWorldRemoveClump(world, m_model);
    m_inWorld = false;
}

void CPickupPoint::DropTrigger()
{
    if (!m_trigger)
        return;
    RemovePhantomFromWorld(m_trigger);
    m_trigger->RemoveReference();
    m_trigger = nullptr;
}

void CPickupPoint::BuildTrigger()
{
    RwMatrix orthonormal;
    // Orthonormalizing removes the placement's scale: a pick-up placed at scale 2 keeps a box of
    // exactly m_halfExtents.
    RwMatrixOrthoNormalize(&orthonormal, &m_placement);
    pkTransform transform = RwMatrixToHavokTransform(orthonormal);
    transform.translation.y += kTriggerLift;
    auto *const box = new pkBoxShape(pkVector4(m_halfExtents[0], m_halfExtents[1], m_halfExtents[2], 0.0f),
                                     kTriggerConvexRadius);
    auto *const trigger = new pkShapePhantom(box, transform, kCollisionLayer);
    box->RemoveReference();
    // The property holds the receiver base of this object, whose address can differ from the
    // object's own.
    trigger->AddProperty(0, static_cast<ICollisionEventReceiver *>(this));
    DropTrigger();
    m_trigger = trigger;
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        world->AddPhantom(m_trigger);
}

void CPickupPoint::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    if (m_model) {
        ApplySystemCommandsToClump(m_model, packet);
        // Update overwrites the frame with spin and position, so the placement is saved here,
        // right after the packet set it. Copying it without a transform command would store a spun
        // matrix. It also has to come before the variant command, whose new model takes m_stored.
        for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it)
            if (it.GetCommandId() == RWS::CSystemCommands::kCmdSetTransform)
                if (RwFrame *const frame = RpClumpGetFrame(m_model))
                    m_stored = *RwFrameGetMatrix(frame);
    } else {
        // Without a model the placement still has to reach a model a later variant brings.
        m_stored = m_placement;
    }
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        switch (it.GetCommandId()) {
        case kCmdHalfExtents: {
            float h[3] = {};
            bool valid = true;
            // All three extents are read into h first, so one bad value, as in 1, -1, 1, leaves
            // the whole earlier box.
            for (uint32_t i = 0; i < 3; ++i)
                valid = valid && command.ReadFloat(h[i], i) && std::isfinite(h[i]) && h[i] >= 0.0f;
            // A box that is no box (a missing, negative or endless extent) keeps the last one.
            if (valid) {
                m_halfExtents[0] = h[0];
                m_halfExtents[1] = h[1];
                m_halfExtents[2] = h[2];
                m_halfExtents[3] = 0.0f;
            }
            break;
        }
        case kCmdVariant: {
            int32_t variant = 0;
            if (command.ReadInt32(variant) && variant >= 0 && variant < kVariants)
                SetVariant(variant);
            break;
        }
        default:
            break;
        }
    }
    // The trigger stands at the placement this packet may have moved, with its box.
    BuildTrigger();
}

void CPickupPoint::SetVariant(int32_t variant)
{
    if (variant < 0 || variant >= kVariants)
        return;
    // DropModel clears m_inWorld, so it is remembered here; a suspended pick-up gets its new model
    // without appearing in the world.
    const bool wasInWorld = m_inWorld;
    DropModel();
    m_variant = variant;
    MakeModel();
    if (wasInWorld)
        AddModelToWorld();
}

void CPickupPoint::RegisterScriptInstance()
{
    if (!*GetInstanceName())
        return;
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

void CPickupPoint::GetPosition3d(RwV3d &out)
{
    if (!m_trigger) {
        out = m_placement.pos;
        return;
    }
    // The trigger's position includes kTriggerLift, so it lies higher than the placement returned
    // above when there is no trigger.
    const pkVector4 p = m_trigger->GetTransform().translation;
    out = {p.x, p.y, p.z};
}

void CPickupPoint::Activate()
{
    CScriptedGameObject::Activate();
    m_collected = false;
}

void CPickupPoint::Deactivate()
{
    CScriptedGameObject::Deactivate();
    // Deactivation by any route counts as collected; Activate makes the pick-up collectable again.
    m_collected = true;
}

void CPickupPoint::Update()
{
    RwFrame *const frame = m_model ? RpClumpGetFrame(m_model) : nullptr;
    if (!frame)
        return;
    // The shared matrix is copied, since other pick-ups use it too. Translating after the rotation
    // keeps the model turning about its own origin; only the position of m_stored is used here.
    RwMatrix m = g_spinMatrices[m_spinIndex & (kSpins - 1)];
    RwMatrixTranslate(&m, &m_stored.pos, rwCOMBINEPOSTCONCAT);
    RwFrameTransform(frame, &m, rwCOMBINEREPLACE);
}

void CPickupPoint::Resume()
{
    CScriptedGameObject::Resume();
    AddModelToWorld();
}

void CPickupPoint::Suspend()
{
    CScriptedGameObject::Suspend();
    RemoveModelFromWorld();
}

void CPickupPoint::OnPrePhysicsStep()
{
    if (IsRunning())
        ReportPhantomOverlaps(m_trigger);
}

void CPickupPoint::OnCollision(ICollisionEventReceiver *other)
{
    if (m_collected || !IsActive() || !other || !other->IsPlayer())
        return;
    // Marked before anything is paid out, so a further contact reported in the same step can't add
    // the points twice.
    m_collected = true;
    if (CGameplayFlow *const goal = CGameplayFlow::GetExisting())
        goal->AddPointCount(PointsOf(m_variant));
    if (CPlayer *const player = CPlayer::GetInstance())
        player->PlayHooklineFromEvent(kCollectHookline, true);
    if (CAudioObject *const sound = m_collectSound.Get())
        sound->Play(m_soundOwner, nullptr);
    Deactivate();
}

void CPickupPoint::SpinModels()
{
    MakeSpinMatrices();
    for (int32_t i = 0; i < kSpins; ++i) {
        // The spins advance by 1.5 to 2.2 degrees per call, so they drift apart. Taking off 360
        // keeps the angle small: 359.5 + 1.5 becomes 1.
        g_spinAngles[i] += 1.5f + 0.1f * float(i);
        if (g_spinAngles[i] > 360.0f)
            g_spinAngles[i] -= 360.0f;
    }
    static const RwV3d kYAxis = {0.0f, 1.0f, 0.0f}, kXAxis = {1.0f, 0.0f, 0.0f};
    // A second loop is needed because each matrix also uses the angle four places on (matrix 6
    // takes angle 2 for its x turn), and all angles must have advanced by then.
    for (int32_t i = 0; i < kSpins; ++i) {
        RwMatrixRotate(&g_spinMatrices[i], &kYAxis, g_spinAngles[i], rwCOMBINEREPLACE);
        RwMatrixRotate(&g_spinMatrices[i], &kXAxis, g_spinAngles[(i + 4) % kSpins], rwCOMBINEPOSTCONCAT);
    }
}

// The mask wraps any index into range: 9 reads spin 1 and -1 reads spin 7.
float CPickupPoint::GetSpinAngle(int32_t index) { return g_spinAngles[index & (kSpins - 1)]; }

const RwMatrix &CPickupPoint::GetSpinMatrix(int32_t index)
{
    MakeSpinMatrices();
    return g_spinMatrices[index & (kSpins - 1)];
}

RpClump *CPickupPoint::GetSharedModel(int32_t variant)
{
    return variant >= 0 && variant < kVariants ? g_sharedModels[variant] : nullptr;
}

size_t CPickupPoint::GetInstanceCount() { return g_instances; }

size_t LinkPickupClasses()
{
    // This is a plain assignment to a single hook, so it replaces whatever preStep held before,
    // and a later assignment would stop the spinning.
    GetPhysicsServices().preStep = &CPickupPoint::SpinModels;
    return std::size(kPickupClasses);
}
