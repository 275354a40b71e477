// The navigator: steers one body through up to five numbered sets of navigation data without
// moving anything itself. Each logic tick the body's owner hands it the body's matrix and
// velocities for one set and gets back a target matrix, a desired linear and angular velocity
// (limited by the set's speeds and accelerations), the matrix those velocities would give after
// one tick, and a hold flag. A set's mode says where its target comes from: 1 a pose the owner
// writes every tick, 2 a looping chain of waypoints, 3 a chain of boxes inside which targets
// are drawn (optionally chasing or intercepting the board), 4 another navigator followed at an
// offset. Its arrival kind says when a target counts as reached and how home and target mix.
//
// Chain members, the leader and the board are entities found by instance name; one that has
// gone since counts as absent, and a set without a target source keeps its current target; one
// that never had a source holds its body where it was when it first steered.
#pragma once

#include "engine/core/matrix.h"
#include "engine/core/quat.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"
#include "game/enemies/entity_link.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class CWaypoint;
class IBoxVolume;

// What a body hands its navigator each tick.
struct SNavigatorState {
    RwMatrix matrix;
    RwV3d linearVelocity;
    RwV3d angularVelocity;
};

// What it gets back.
struct SNavigatorOutput {
    RwMatrix predicted;  // the body's matrix moved by the desired velocities for one tick
    RwMatrix target;
    uint8_t hold = 0;
    RwV3d linearVelocity;
    RwV3d angularVelocity;
};

class CNavigator : public RWS::CAttributeHandler, public IObject, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CNavigator"; }
    static const char *GetScriptTypeName() { return "CNavigator*"; }
    static void BindScript();

    enum Mode : uint32_t { kNone = 0, kExternal = 1, kWaypoints = 2, kBoxes = 3, kFollow = 4 };
    static constexpr uint32_t kSetCount = 5;
    // The commands of its attributes. Between them lie the eight fields of each set:
    // SetFieldCommand gives a field's command.
    enum Command : uint32_t {
        kCmdBoard = 0,          // u32: nonzero finds the board (for debug drawing)
        kCmdSet1Fields = 1,     // 1..8: the fields of set 1
        kCmdBoxTracking = 9,    // i32: set 1's box tracking
        kCmdLeaderName = 10,    // text: set 1's leader
        kCmdLeaderOffset = 11,  // three floats: set 1's offset from its leader
        kCmdSet2Fields = 12,    // 12..43: the fields of sets 2..5, eight a set
        kCmdLast = 43,
    };
    // The fields of a set, in their order among the commands.
    enum SetField : uint32_t {
        kSetMode = 0,
        kSetArrivalKind = 1,
        kSetMaxSpeed = 2,
        kSetAcceleration = 3,
        kSetMaxTurnSpeed = 4,
        kSetTurnAcceleration = 5,
        kSetCompensateGravity = 6,
        kSetHoldAtFirstWaypoint = 7,
        kSetFieldCount = 8,
    };
    // The command that writes a field of a set (1..kSetCount).
    static constexpr uint32_t SetFieldCommand(uint32_t set, SetField field)
    {
        return set <= 1 ? kCmdSet1Fields + field : kCmdSet2Fields + (set - 2) * kSetFieldCount + field;
    }
    static constexpr float kTick = 0.02f;
    // Chains are looked up as n = 1, 2, ... up to this many members.
    static constexpr uint32_t kMostChainMembers = 65535;

    // A rotation as an axis and an angle in radians, with its quaternion.
    class CAxisAnglePair {
    public:
        virtual ~CAxisAnglePair() = default;
        void FromQuaternion(const RtQuat &q);
        RtQuat ToQuaternion() const;

        RwV3d axis = {0.0f, 0.0f, 0.0f};
        float angle = 0.0f;
        RtQuat quaternion = {{0.0f, 0.0f, 0.0f}, 1.0f};
    };

    // Everything one set holds. A set read before anything was stored holds zeros.
    struct SSet {
        uint32_t mode = kNone;
        RwMatrix home = {};
        uint16_t currentWaypoint = 0;
        int32_t holdAtFirstWaypoint = 0;
        int32_t boxTracking = 0;
        RwMatrix boxTarget = {};
        CEntityLink leader;
        std::string leaderName;
        RwV3d leaderOffset = {0.0f, 0.0f, 0.0f};
        RwMatrix followTarget = {};
        uint16_t count = 0;
        int32_t arrivalKind = 0;
        bool compensateGravity = false;
        float maxSpeed = 0.0f;
        float acceleration = 0.0f;
        float maxTurnSpeed = 0.0f;
        float turnAcceleration = 0.0f;
        RwV3d positionError = {0.0f, 0.0f, 0.0f};
        CAxisAnglePair rotationError;
        SNavigatorState lastState = {};
        bool takeHome = false;
        SNavigatorOutput output = {};
        bool phase = false;
        // The output holds a target to keep: one the set's source gave, or the pose the body had
        // when the set first steered without a source.
        bool hasTarget = false;
    };

    explicit CNavigator(const AttributePacket &packet);
    ~CNavigator() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // What the owner calls each tick.
    uint32_t GetMode(uint32_t set) { return Set(set).mode; }
    void SetHomeMatrix(const RwMatrix &matrix, uint32_t set) { Set(set).home = matrix; }
    const SNavigatorOutput *Update(const SNavigatorState &state, uint32_t set);
    const SNavigatorOutput *GetOutput(uint32_t set) { return &Set(set).output; }

    // The set's whole record (created, zeroed, when it was not there).
    SSet &Set(uint32_t set) { return m_sets[set]; }
    // Chain members while they live; null otherwise.
    CWaypoint *GetWaypoint(uint32_t set, uint32_t n) const;
    IBoxVolume *GetBox(uint32_t set, uint32_t n) const;
    CNavigator *GetLeader(uint32_t set);
    bool IsDebugHookOn() const { return m_debugHook; }
    bool HasBoard() const { return m_board.IsSet(); }

    // Each returns the count the set had.
    uint16_t ClearHome(uint32_t set);
    uint16_t ClearWaypoints(uint32_t set);
    uint16_t ClearBoxes(uint32_t set);

    // Rebuilds the set's chain from its mode (the packet's leader names for mode 4).
    void BuildSet(const AttributePacket &packet, uint32_t set);

private:
    // A chain set without its source that has no target yet takes the body's pose as its target.
    void HoldWithoutSource(const SNavigatorState &state, SSet &s, uint32_t set);
    void ComputeErrors(const SNavigatorState &state, SSet &s);
    void Steer(const SNavigatorState &state, SSet &s, uint32_t set);
    void Step(const SNavigatorState &state, SSet &s, uint32_t set, SNavigatorOutput &output);
    void AdvanceWaypoint(SSet &s, uint32_t set);
    void AdvanceBox(const SNavigatorState &state, SSet &s, uint32_t set, bool reached);
    void AdvanceFollow(SSet &s, uint32_t set);
    void UpdateFollowTarget(SSet &s, uint32_t set);
    void PickRandomBoxTarget(SSet &s, const IBoxVolume &box);
    void PickNearestBoxTarget(const SNavigatorState &state, SSet &s, const IBoxVolume &box);
    void PickInterceptBoxTarget(const SNavigatorState &state, SSet &s, const IBoxVolume &box);
    bool IsBoardInBox(const SSet &s, uint32_t set) const;
    // The target pose of a chain mode; false when its source is missing.
    bool GetModeTarget(SSet &s, uint32_t set, RwMatrix &out);
    void FindChain(uint32_t set, bool boxes);

    bool m_debugHook = false;
    CEntityLink m_board;
    std::map<uint32_t, SSet> m_sets;
    std::map<std::pair<uint32_t, uint32_t>, CEntityLink> m_waypoints;
    std::map<std::pair<uint32_t, uint32_t>, CEntityLink> m_boxes;
};

// A box target's pose: at position p facing f (unit), with the box's up.
RwMatrix NavigatorBoxPose(const RwMatrix &box, const RwV3d &position, const RwV3d &facing);
