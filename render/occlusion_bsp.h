// The screen-space occlusion tree: a two-dimensional BSP over the screen (the square 0..1 on
// both axes of the camera's projected coordinates), rebuilt every frame. Occluder polygons,
// inserted nearest first, carve their screen area out of the open space and leave a leaf with
// their depth plane; occludee polygons are then pushed through: visible as soon as a part
// reaches open space or lies nearer than the occluder covering it.
//
// An occluder's projected outline must have its inside on the negative side of each edge line
// (edge P -> Q: a = -(Q.y - P.y), b = Q.x - P.x): in world terms, its vertices run so that the
// cross product of consecutive edges points towards the side it hides from.
#pragma once

#include "engine/core/matrix.h"
#include "framework/shared/singleton.h"

#include <cstdint>

class C2dOcclusionBsp : public CSingleton<C2dOcclusionBsp, 20> {
public:
    static constexpr int kMaxNodes = 200;
    // The prepared ring holds 16 points: longer polygons are refused.
    static constexpr uint32_t kMaxPolygonVertices = 15;

    struct Polygon {
        uint32_t count;
        const RwV3d *vertices;
    };
    // normal . p + w = 0
    struct Plane {
        float x, y, z, w;
    };
    // An oriented box: centre, three unit axes, three half extents.
    struct Box {
        RwV3d centre;
        RwV3d axes[3];
        float halfExtents[3];
    };

    // Empties the node pool and rebuilds the screen square.
    void Reset();
    // The camera's view matrix (world to projected camera space).
    void SetCamera(const RwMatrix &view);
    // The depths polygons are prepared within, from the renderer's settings: what lies nearer
    // the eye than the near clip is cut off, and an occluder with a vertex beyond the range is
    // left out.
    void SetDepthLimits(float nearClip, float occluderRange)
    {
        m_nearClip = nearClip;
        m_occluderRange = occluderRange;
    }
    // False only when the node pool ran out; a polygon that preparation rejects is skipped.
    bool AddPoly(const Polygon &polygon, const Plane &plane);
    bool IsPolygonVisible(const Polygon &polygon, const Plane &plane, bool worldSpace);
    bool TestPoly(const Box &box);

    int GetNodeCount() const;
    uint32_t GetClassifications() const;
    const RwMatrix &GetInverseView() const { return m_inverseView; }

private:
    friend class CSingleton<C2dOcclusionBsp, 20>;
    C2dOcclusionBsp();

    struct Node *m_root = nullptr;
    RwMatrix m_view;
    RwMatrix m_inverseView;
    float m_nearClip = 1.0f;
    float m_occluderRange = 125.0f;
};
