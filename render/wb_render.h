// The render singleton: the order in which one frame is drawn and the level's render settings.
// Every frame the game camera hands it the engine camera, and DoRender draws the passes in a
// fixed sequence: sky, opaque world, transparent world with the particles, additive world,
// full-screen effects, 2-D, fader. Nothing draws on its own: every drawing class hangs a delegate on one of the
// render events, and the event's place in the sequence decides what it is drawn over and under.
// CWbRenderBehavior is the level entity whose packet carries the settings into the singleton.
#pragma once

#include "engine/core/types.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/scripting/debug_draw_target.h"
#include "framework/shared/event.h"
#include "framework/shared/singleton.h"

#include <cstdint>
#include <vector>

class ILevelScene;
struct RpAtomic;
struct RpWorld;
struct RwCamera;

class CWbRender : public CSingleton<CWbRender, 7>, public IDebugDrawTarget {
public:
    static constexpr uint32_t kSortedCapacity = 1024;
    static constexpr uint32_t kVisibleCapacity = 131072;

    ~CWbRender() override;

    // One frame onto the camera; not re-entered (a delegate must not call it).
    void DoRender(RwCamera *camera);
    // The design workspace updated an entity; rendering does not change.
    void NotifyAttributeUpdate() {}

    CEvent<CVoid> m_EventPreRender;
    CEvent<CVoid> m_EventPostRender;
    CEvent<RwCamera *> m_EventRender2d;
    CEvent<RwCamera *> m_EventRender2dOverlay;
    CEvent<RwCamera *> m_EventRenderAdditive;
    CEvent<RwCamera *> m_EventRenderWorld;
    CEvent<RwCamera *> m_EventRenderAdditiveWhileRunning;
    CEvent<RwCamera *> m_EventRenderTransparent;
    CEvent<RwCamera *> m_EventRenderSkyDome;
    CEvent<RwCamera *> m_EventRenderSkyObjects;
    CEvent<RwCamera *> m_EventRenderAfterParticles;
    CEvent<RwCamera *> m_EventRenderFader;
    // Never raised by DoRender: its subscribers stay silent.
    CEvent<RwCamera *> m_EventRenderDebug;
    CEvent<RwCamera *> m_EventRenderPostWorld;

    struct Settings {
        bool transparentBlending = false;
        float farClip = 500.0f;
        float nearClip = 1.0f;
        float occlusionDistance = 250.0f;
        float secondOcclusionDistance = 125.0f;
        int32_t cullMode = 2;  // cull back faces
        bool fogEnable = false;
        float fogDistance = 0.0f;
        float fogColour[3] = {0.0f, 0.0f, 0.0f};  // 0..255; also the frame's clear colour
        bool occlusionDebugStyle = false;
        // Stored from their commands and read by nothing.
        float storedA = 0.0f, storedB = 0.0f;
        float secondColour[3] = {0.0f, 0.0f, 0.0f};
        float boundaryNear = 1000.0f, boundaryFar = 300.0f;
    };
    Settings &GetSettings() { return m_settings; }
    const Settings &GetSettings() const { return m_settings; }

    // The scene whose worlds the frame draws: the scene that made the singleton gives itself
    // while it holds a level (null: none, the world passes draw nothing).
    void SetLevelScene(const ILevelScene *scene) { m_levelScene = scene; }
    const ILevelScene *GetLevelScene() const { return m_levelScene; }

    // Which render behaviour draws its camera's transparent and additive extras: the game camera
    // installs its own while it exists (null for none).
    using BehaviorRender = void (*)(void *owner, RwCamera *camera);
    void SetBehaviorRender(BehaviorRender render, void *owner);

    // The steps of a frame as they open are told to the render services' stepObserver.

    // Whether a full list has dropped atomics since the singleton was made.
    bool HasReportedOverflow() const { return m_overflowReported; }

    // The debug-draw operations, the framework's debug-draw target while the singleton exists:
    // scripts, navigators, jump pads and hulls call them, and the game draws nothing for them.
    void DebugSphere3d(const RwV3d &, float, uint32_t, int, int) override {}
    void DebugRay3d(const RwV3d &, const RwV3d &, uint32_t, int, int) override {}
    void DebugLine3d(const RwV3d &, const RwV3d &, uint32_t, int, int) override {}
    void DebugSegment3d(const RwV3d &, const RwV3d &, uint32_t, int, int) override {}
    void DebugObject3d(const RwMatrix &, uint32_t, int, int) override {}
    void DebugBeginLineStrip(uint32_t, int, int) override {}
    void DebugLineStripPoint(const RwV3d &) override {}

private:
    friend class CSingleton<CWbRender, 7>;
    CWbRender();

    // Appends the flagged, not yet taken, not wholly outside atomics of the camera's visible
    // sectors; stops at the capacity.
    void Collect(RwCamera *camera, RpAtomic **list, uint32_t capacity, uint32_t &count);
    void RenderSorted(RwCamera *camera);
    void ReportOverflow();

    Settings m_settings;
    const ILevelScene *m_levelScene = nullptr;
    BehaviorRender m_behaviorRender = nullptr;
    void *m_behaviorOwner = nullptr;
    IDebugDrawTarget *m_previousDebugTarget = nullptr;
    bool m_overflowReported = false;

    std::vector<RpAtomic *> m_sorted;  // kSortedCapacity entries
    uint32_t m_sortedCount = 0;
    std::vector<RpAtomic *> m_visible;  // kVisibleCapacity entries
    uint32_t m_visibleCount = 0;
};

// The level entity that carries the render settings into the singleton.
class CWbRenderBehavior : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CWbRenderBehavior"; }
    // The commands of its attributes: the render singleton's settings.
    enum Command : uint32_t {
        kCmdTransparentBlending = 0,      // u32 flag
        kCmdFarClip = 1,                  // float, above 0
        kCmdOcclusionDistance = 2,        // float
        kCmdSecondOcclusionDistance = 3,  // float
        kCmdNearClip = 4,                 // float, above 0
        kCmdUnused9 = 9,                  // accepted, no effect
        kCmdOcclusionDebugStyle = 10,     // u32: zero for the debug style
        kCmdFogEnable = 11,               // u32 flag
        kCmdFogColour = 12,               // u32, 0xRRGGBB
        kCmdFogDistance = 13,             // float
        kCmdBoundaryNear = 14,            // float
        kCmdBoundaryFar = 15,             // float
        kCmdSecondColour = 16,            // u32, 0xRRGGBB
        kCmdStoredA = 17,                 // float, stored
        kCmdStoredB = 18,                 // float, stored
    };
    explicit CWbRenderBehavior(const AttributePacket &packet) : CAttributeHandler(packet) {}
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
};
