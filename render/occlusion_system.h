// The occlusion system: culls hidden level geometry before the world is drawn. Once a frame it
// walks the level's occluder tree from the camera outwards, inserting the camera-facing occluder
// polygons nearest first into the screen-space tree, then tests every world atomic's box and
// switches its render flag. It also answers sphere tests for moving objects, as their atomics'
// render callback and as the test that lets them suspend while hidden. The renderer runs it
// once a frame and hands it the limits its settings give.
#pragma once

#include "engine/core/types.h"
#include "framework/levels/level_scene.h"
#include "framework/shared/singleton.h"

#include <cstddef>

struct RpAtomic;
struct RwCamera;
struct RwMatrix;

// What the renderer's settings say of culling, handed over with every frame.
struct OcclusionLimits {
    float nearClip = 1.0f;
    // Spheres farther than this from the eye count as too far.
    float sphereRange = 250.0f;
    // Occluders with a vertex farther than this are left out.
    float occluderRange = 125.0f;
};

class COcclusionSystem : public CSingleton<COcclusionSystem, 20> {
public:
    // The deepest occluder node walked (the root at 0): a stream decides how deep its tree nests.
    static constexpr int kMaxInsertDepth = 256;

    ~COcclusionSystem() override;

    // Borrowed from the world geometry while it is loaded; null when it goes.
    void SetOccluderTree(COccluderNode *root) { m_tree = root; }
    void SetOccludees(COccludee *records, size_t count)
    {
        m_occludees = count ? records : nullptr;
        m_occludeeCount = records ? count : 0;
    }
    // The frame's culling, from the world pass before the world atomics are collected; the
    // limits stay for the sphere tests until the next frame.
    void Update(RwCamera *camera, const OcclusionLimits &limits);

    RwCamera *GetCamera() const { return m_camera; }
    const OcclusionLimits &GetLimits() const { return m_limits; }
    const COccluderNode *GetOccluderTree() const { return m_tree; }
    // Occluder polygons that went into the screen-space tree in the last Update.
    int GetInsertedPolygons() const { return m_inserted; }

private:
    friend class CSingleton<COcclusionSystem, 20>;
    COcclusionSystem();

    bool Insert(const COccluderNode *node, const RwV3d &eye, int depth);

    COccluderNode *m_tree = nullptr;
    COccludee *m_occludees = nullptr;
    size_t m_occludeeCount = 0;
    RwCamera *m_camera = nullptr;
    OcclusionLimits m_limits;
    int m_inserted = 0;
};

// 0 visible, 1 too far (beyond the occludee range), 2 occluded.
int OcclusionTestSphere(const RwMatrix &camera, const RwV3d &centre, float radius);
bool OcclusionIsSphereVisible(const RwMatrix &camera, const RwV3d &centre, float radius);
// Draws the atomic when its bounding sphere is visible from the camera of the last Update
// (nothing before the first); returns the atomic.
RpAtomic *OcclusionRenderAtomic(RpAtomic *atomic);
