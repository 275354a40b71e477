// Spline boxes: trigger volumes along the main guide spline. The model a box names carries in
// its resource name the spline ("_S2_") and the control point ("_V17_") it stands for; when the
// player's board enters the box, spline manager 0 moves its current sample there. The volume
// is a phantom of the model's collision shape on the trigger layer, at the entity's transform.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/linear_allocation_policy.h"
#include "game/objects/game_object.h"
#include "physics/collision_receiver.h"

#include <cstdint>
#include <string>

class pkShapePhantom;

// The largest i in 0..most whose "_<letter><i>_" the upper-cased name holds; `previous` when
// none does. Names of any length are looked at.
int32_t SplineBoxNameIndex(const std::string &name, char letter, int32_t most, int32_t previous);

class CSplineBox : public CGameObject, public ICollisionEventReceiver, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CSplineBox"; }
    static constexpr uint32_t kCollisionLayer = 14;

    explicit CSplineBox(const AttributePacket &packet);
    ~CSplineBox() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void GetPosition2d(RwV2d &out) override { out = {m_matrix.pos.x, m_matrix.pos.z}; }
    // The phantom joins the physics world with the activation and leaves it with the
    // deactivation.
    void Activate() override;
    void Deactivate() override;
    // The bodies the phantom overlaps go to the world's collision handler.
    void OnPrePhysicsStep() override;

    uint32_t GetCollisionLayer() override { return kCollisionLayer; }
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *) override {}

    int32_t GetSplineIndex() const { return m_splineIndex; }
    int32_t GetControlPointIndex() const { return m_controlPointIndex; }
    pkShapePhantom *GetPhantom() const { return m_phantom; }
    bool IsPhantomInWorld() const { return m_phantomInWorld; }

private:
    void AddPhantom();
    void RemovePhantom();

    pkShapePhantom *m_phantom = nullptr;
    bool m_phantomInWorld = false;
    // -1 until a model's name gives one: a box that names none moves nothing.
    int32_t m_splineIndex = -1;
    int32_t m_controlPointIndex = -1;
    RwMatrix m_matrix;
};
