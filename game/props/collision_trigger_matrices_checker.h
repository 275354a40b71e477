// The trigger-box checker: a level entity without geometry or tick that groups a numbered
// series of trigger boxes (a checker named N uses N_Box1, N_Box2, ... up to the first missing
// number) and answers whether the player's board stands inside any of them. The test is a
// direct point-in-box test with a slack in height, not the boxes' own overlap events.
#pragma once

#include "engine/core/vector.h"
#include "framework/entities/attribute_handler.h"
#include "framework/shared/object.h"

#include <cstdint>
#include <map>
#include <string>

class CCollisionTriggerMatricesChecker;
class IBoxVolume;

// The board as the checker reaches it: the entity registered as "BoostBoard" implements it.
class ITriggerMatricesCheckerClient {
public:
    virtual ~ITriggerMatricesCheckerClient() = default;
    // The checker to ask from now on; null when the checker goes.
    virtual void SetTriggerMatricesChecker(CCollisionTriggerMatricesChecker *checker) = 0;
    // The point tested against the boxes.
    virtual RwV3d GetCheckerTestPosition() = 0;
};

// Inside a box of half extents e when e.x^2 > l.x^2, e.z^2 > l.z^2 and e.y^2 + 4 > l.y^2, with
// l the point in the box's axes relative to its centre (all strict).
bool IsPointInsideBoxVolume(const IBoxVolume &box, const RwV3d &point);

class CCollisionTriggerMatricesChecker : public RWS::CAttributeHandler, public IObject {
public:
    static const char *TypeName() { return "CCollisionTriggerMatricesChecker"; }
    static void BindScript();
    static constexpr const char *kBoardName = "BoostBoard";
    static constexpr float kHeightSlackSquared = 4.0f;

    enum Command : uint32_t {
        kCmdEnabled = 0,  // u32, stored
    };

    explicit CCollisionTriggerMatricesChecker(const AttributePacket &packet);
    ~CCollisionTriggerMatricesChecker() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // The board's position against the series; false without a board. The board asks once a
    // physics step; each time the answer changes the debug output says so.
    bool IsInsideAnyBox();
    // A point against the series, in ascending box order.
    bool IsInsideAnyBox(const RwV3d &point) const;
    // Finds the board and tells it about this checker, and reads the series anew.
    void CollectBoxes();

    bool IsEnabled() const { return m_enabled; }
    ITriggerMatricesCheckerClient *GetBoard() const { return m_board; }
    // The series by number: the boxes' instance names. Boxes are looked up by name at each
    // question, so one deleted before the checker is simply no longer met.
    const std::map<uint32_t, std::string> &GetBoxNames() const { return m_boxes; }

private:
    bool BoardIsLive() const;
    // The number of the first box holding the point; 0 for none.
    uint32_t BoxHolding(const RwV3d &point) const;

    bool m_enabled = true;
    ITriggerMatricesCheckerClient *m_board = nullptr;
    IObject *m_boardObject = nullptr;
    std::map<uint32_t, std::string> m_boxes;
    uint32_t m_boardBox = 0;  // the box the board stood in at its last question
};
