// Spline managers: a level's guide splines as a graph of sample nodes, one per control point,
// and the tracking of which node is nearest to a followed frame and which way the track runs
// there. Spline 0's nodes form a closed ring; every further spline's nodes form a chain whose
// ends link to the nearest node of another spline within 100 units. Four managers live in the
// collection: 0 holds the main splines, 1 to 3 one "_ALT" spline each. The board makes manager
// 0 follow its frame; the camera, missiles and moving enemies ask for nearby samples and for
// the track direction at a point.
//
// A chain end that found no partner has no link: walks treat it as a dead end, and a node
// without successors has no direction of its own.
#pragma once

#include "engine/core/frame.h"
#include "engine/core/vector.h"
#include "engine/world/spline.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/event.h"
#include "framework/shared/singleton.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SSplineSample {
    SSplineSample *predecessor = nullptr;
    std::vector<SSplineSample *> successors;
    RwV3d position = {0.0f, 0.0f, 0.0f};
    int32_t splineIndex = 1000;
    int32_t pointIndex = 1000;
};

class CSplineManager {
public:
    // Chains link to nodes of other splines nearer than this (squared: 100 units).
    static constexpr float kLinkDistanceSquared = 10000.0f;

    CSplineManager() = default;
    virtual ~CSplineManager();
    CSplineManager(const CSplineManager &) = delete;
    CSplineManager &operator=(const CSplineManager &) = delete;

    // The manager takes the spline over (it destroys it). The first one hangs the tracking on
    // the physics world's post-step event.
    void AddSpline(RpSpline *spline);
    bool HasSplines() const { return !m_splines.empty(); }
    // Appends the nodes of every assigned spline; nodes of an earlier build stay.
    void BuildSamples();

    void SetTrackedObject(RwFrame *frame);
    // One tracking step.
    void Update();
    void ResetNearestNode() { m_current = nullptr; }
    // The nearest sample within the nearest limit, else the ring start (null without samples);
    // remembered as the current node when asked.
    SSplineSample *FindNearestSample(const RwV3d &position, bool remember);
    // The current node := the first with both indices; unchanged when none has them.
    void SetNearestByKey(int32_t splineIndex, int32_t pointIndex);

    // The direction when it is valid, else the tracked frame's forward vector (else (0, 0, 1)).
    void GetTrackedDirection(RwV3d &out) const;
    // The current node's position, else the tracked frame's (else the origin).
    void GetNearestPoint(RwV3d &out) const;
    // Towards the node's successors (null: the current node); the default vector where there
    // is no direction.
    void GetDirectionAtNode(RwV3d &out, const SSplineSample *node) const;
    void GetDirectionNearest(RwV3d &out, const RwV3d &position);
    // Raises the event once with the position of each node the walk from the current node
    // meets inside the sphere; a node outside ends its branch, a node met before is not
    // walked again.
    void CollectSamplesInSphere(CEvent<const RwV3d *> &event, const RwV3d &centre, float radius) const;

    void SetSearchDepth(int32_t depth) { m_searchDepth = depth; }
    void SetBackSteps(int32_t steps) { m_backSteps = steps; }
    // Given as a distance, kept squared.
    void SetNearestLimit(float distance) { m_nearestLimit = distance * distance; }

    int32_t GetSearchDepth() const { return m_searchDepth; }
    int32_t GetBackSteps() const { return m_backSteps; }
    float GetNearestLimit() const { return m_nearestLimit; }
    SSplineSample *GetRingStart() const { return m_ringStart; }
    SSplineSample *GetCurrentNode() const { return m_current; }
    RwFrame *GetTrackedFrame() const { return m_tracked; }
    bool IsDirectionValid() const { return m_directionValid; }
    bool IsRegistered() const { return m_registered; }
    size_t GetSplineCount() const { return m_splines.size(); }
    const std::vector<std::unique_ptr<SSplineSample>> &GetSamples() const { return m_samples; }

private:
    // The nearest node of another spline strictly within 100 units; the first on ties.
    SSplineSample *NearestOfOtherSpline(const SSplineSample &node) const;
    // The node `steps` predecessors back (fewer where the predecessors end).
    SSplineSample *StepBack(SSplineSample *node, int64_t steps) const;
    void ComputeDirection(const RwV3d &position);
    RwV3d DefaultVector() const;

    std::vector<RpSpline *> m_splines;
    SSplineSample *m_ringStart = nullptr;
    RwFrame *m_tracked = nullptr;
    SSplineSample *m_current = nullptr;
    std::vector<std::unique_ptr<SSplineSample>> m_samples;
    int32_t m_searchDepth = 2;
    int32_t m_backSteps = 1;
    float m_nearestLimit = 1000000.0f;
    float m_bestDistance = 0.0f;
    bool m_directionValid = false;
    RwV3d m_direction = {0.0f, 0.0f, 1.0f};
    bool m_registered = false;
};

class CSplineManagerCollection : public CSingleton<CSplineManagerCollection, 20> {
public:
    static constexpr int kManagerCount = 4;

    ~CSplineManagerCollection() override = default;

    // Null for an index outside 0..3.
    CSplineManager *GetManager(int index) const
    {
        return index >= 0 && index < kManagerCount ? m_managers[index].get() : nullptr;
    }
    void SetSearchDepth(int32_t depth);
    void SetBackSteps(int32_t steps);
    void SetNearestLimit(float distance);
    void BuildAllSamples();

private:
    friend class CSingleton<CSplineManagerCollection, 20>;
    CSplineManagerCollection();

    std::unique_ptr<CSplineManager> m_managers[kManagerCount];
};

// The level's assignment of its splines to the managers: each "rwID_SPLINE" resource its
// packet names goes (as a copy) to manager 0, or, when its name holds "_ALT", to the next of
// managers 1 to 3; the search tuning of its section applies to all four. The collection, which
// it makes when there is none, goes with the level: when the behaviour is deleted.
class CSplineManagerBehaviour : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CSplineManagerBehaviour"; }

    enum Command : uint32_t {
        kCmdSearchDepth = 0,   // float, truncated
        kCmdBackSteps = 1,     // float, truncated
        kCmdNearestLimit = 2,  // float distance
    };

    explicit CSplineManagerBehaviour(const AttributePacket &packet);
    ~CSplineManagerBehaviour() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
};

// A float of a level packet as a whole number: truncated, NaN 0, the ends of int32 beyond.
int32_t TruncateToInt32(float value);
