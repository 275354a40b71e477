/*
 * Each frame, Update clears the shared C2dOcclusionBsp, fills it through Insert with the occluder
 * polygons facing the eye, and only then tests the boxes, so each answer rests on the complete
 * set. The sphere tests called later in the frame read that same tree, together with the camera
 * and limits Update stored. Other code reaches the system through three hooks that the constructor
 * puts into the framework services and the destructor takes out again. Where there is nothing to
 * test against, the answers lean towards visible.
 */
#include "render/occlusion_system.h"

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "framework/diagnostics/realtime_profiler.h"
#include "framework/shared/framework_services.h"
#include "render/occlusion_bsp.h"

#include <cmath>

namespace {

CRealtimeProfilerItem g_occluders("Occluders");
CRealtimeProfilerItem g_occludees("Occludees");

float Dot(const RwV3d &a, const RwV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// True only when the whole sphere is outside the frustum; one that straddles a plane still counts
// as inside, so nothing partly on screen is dropped here.
bool Outside(RwCamera *camera, const RwV3d &centre, float radius)
{
    const RwSphere sphere = {centre, radius};
    return RwCameraFrustumTestSphere(camera, &sphere) == rwSPHEREOUTSIDE;
}

// Projects the offset from the box's centre onto each axis and counts only what exceeds the half
// extent, so a point inside gives 0. With h = 3, both t = 5 and t = -5 leave an excess of
// magnitude 2 and add 4. The axes must be perpendicular unit vectors for the sum to be a true
// squared distance.
float SquaredDistanceToBox(const RwV3d &v, const COccludee &box)
{
    const RwV3d d = {v.x - box.centre.x, v.y - box.centre.y, v.z - box.centre.z};
    float total = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float t = Dot(d, box.axes[k]), h = box.halfExtents[k];
        const float excess = t < -h ? t + h : (t > h ? t - h : 0.0f);
        total += excess * excess;
    }
    return total;
}

void SetRender(RpAtomic *atomic, bool visible)
{
    const RwUInt32 flags = RpAtomicGetFlags(atomic);
    // Only the render bit changes; the atomic's other flags are written back as they were read.
    RpAtomicSetFlags(atomic, visible ? (flags | rpATOMICRENDER) : (flags & ~RwUInt32(rpATOMICRENDER)));
}

void HookTree(COccluderNode *root)
{
    if (COcclusionSystem *const system = COcclusionSystem::GetExisting())
        system->SetOccluderTree(root);
}

void HookOccludees(COccludee *records, size_t count)
{
    if (COcclusionSystem *const system = COcclusionSystem::GetExisting())
        system->SetOccludees(records, count);
}

}  // namespace

COcclusionSystem::COcclusionSystem()
{
    // The tree exists before the hooks are published, so a hook cannot run ahead of it.
    C2dOcclusionBsp::Create();
    OcclusionHooks hooks;
    hooks.setOccluderTree = HookTree;
    hooks.setOccludees = HookOccludees;
    hooks.renderAtomic = OcclusionRenderAtomic;
    GetFrameworkServices().occlusion = hooks;
}

COcclusionSystem::~COcclusionSystem()
{
    // The hooks are cleared only while they are still this system's own; a set installed by
    // someone else since then stays.
    if (GetFrameworkServices().occlusion.setOccluderTree == HookTree)
        GetFrameworkServices().occlusion = OcclusionHooks();
    C2dOcclusionBsp::DestroyInstance();
}

// Walks the near child, then the node's own polygons, then the far child, which gives
// front-to-back order from the eye. False means the polygon pool refused one and ends the whole
// walk; a subtree that is merely skipped returns true, so its siblings are still visited.
bool COcclusionSystem::Insert(const COccluderNode *node, const RwV3d &eye, int depth)
{
    // A stream decides how deep the tree is: subtrees below the limit add no occluders (which
    // only culls less), rather than running the stack out.
    if (!node || depth > kMaxInsertDepth || Outside(m_camera, node->subtreeCentre, node->subtreeRadius))
        return true;
    C2dOcclusionBsp *const bsp = C2dOcclusionBsp::GetExisting();
    // With normal (0, 1, 0), distance 10 and the eye at y = 4 the result is -6: the eye is on the
    // negative side, so the negative child comes first and the negative polygons are used. An eye
    // exactly on the plane counts as positive.
    const bool negativeSide = Dot(node->normal, eye) - node->distance < 0.0f;
    const COccluderNode *const nearChild = negativeSide ? node->negativeChild : node->positiveChild;
    const COccluderNode *const farChild = negativeSide ? node->positiveChild : node->negativeChild;
    if (!Insert(nearChild, eye, depth + 1))
        return false;
    if (!Outside(m_camera, node->polygonCentre, node->polygonRadius)) {
        const COccluderPolygon *const polygons = negativeSide ? node->negative : node->positive;
        const uint32_t count = negativeSide ? node->negativeCount : node->positiveCount;
        // The node stores its plane as dot(n, p) = distance, while the tree takes the form dot(n,
        // p) + d = 0, hence the changed sign.
        const C2dOcclusionBsp::Plane plane = {node->normal.x, node->normal.y, node->normal.z, -node->distance};
        for (uint32_t i = 0; i < count && polygons; ++i) {
            if (!bsp->AddPoly({polygons[i].vertexCount, polygons[i].vertices}, plane))
                return false;  // the pool is spent: the nearer occluders already hide what they cover
            ++m_inserted;
        }
    }
    return Insert(farChild, eye, depth + 1);
}

void COcclusionSystem::Update(RwCamera *camera, const OcclusionLimits &limits)
{
    m_camera = camera;
    m_limits = limits;
    m_inserted = 0;
    C2dOcclusionBsp *const bsp = C2dOcclusionBsp::GetExisting();
    // The limits are passed on even when there is no camera. In that case the function then
    // returns with the render flags as the last frame left them.
    if (bsp)
        bsp->SetDepthLimits(limits.nearClip, limits.occluderRange);
    if (!camera || !bsp)
        return;
    // Cleared before the occluder tree is looked at, so a level without one does not keep the
    // polygons of an earlier frame.
    bsp->Reset();
    RwFrame *const frame = RwCameraGetFrame(camera);
    const RwV3d eye = frame ? RwFrameGetWorldMatrix(frame)->pos : RwV3d{0.0f, 0.0f, 0.0f};
    if (m_tree) {
        bsp->SetCamera(*RwCameraGetViewMatrix(camera));
        {
            ProfileSection section(g_occluders);
            // The result can be ignored: a walk cut short only leaves out farther occluders, and
            // fewer objects are hidden.
            Insert(m_tree, eye, 0);
        }
        ProfileSection section(g_occludees);
        // A box nearer to the eye than this is drawn without asking the tree. With a near clip of
        // 1.0 the reach is 1.1, compared squared as 1.21.
        const float reach = limits.nearClip + 0.1f;
        for (size_t i = 0; i < m_occludeeCount; ++i) {
            COccludee &occludee = m_occludees[i];
            if (!occludee.atomic)
                continue;
            const RwSphere *const sphere = RpAtomicGetWorldBoundingSphere(occludee.atomic);
            if (Outside(camera, sphere->center, sphere->radius)) {
                SetRender(occludee.atomic, false);
                continue;
            }
            bool visible = SquaredDistanceToBox(eye, occludee) < reach * reach;
            if (!visible) {
                C2dOcclusionBsp::Box box;
                box.centre = occludee.centre;
                for (int k = 0; k < 3; ++k) {
                    box.axes[k] = occludee.axes[k];
                    box.halfExtents[k] = occludee.halfExtents[k];
                }
                visible = bsp->TestPoly(box);
            }
            SetRender(occludee.atomic, visible);
        }
        return;
    }
    // Without occluders the frustum alone decides, which also turns back on whatever an earlier
    // tree had hidden.
    for (size_t i = 0; i < m_occludeeCount; ++i) {
        COccludee &occludee = m_occludees[i];
        if (!occludee.atomic)
            continue;
        const RwSphere *const sphere = RpAtomicGetWorldBoundingSphere(occludee.atomic);
        SetRender(occludee.atomic, !Outside(camera, sphere->center, sphere->radius));
    }
}

int OcclusionTestSphere(const RwMatrix &m, const RwV3d &s, float r)
{
    const RwV3d d = {m.pos.x - s.x, m.pos.y - s.y, m.pos.z - s.z};
    // Negative when the eye is inside the sphere, which then counts as visible at once.
    const float f = Dot(d, d) - r * r;
    if (f < 0.0f)
        return 0;
    COcclusionSystem *const system = COcclusionSystem::GetExisting();
    const float range = system ? system->GetLimits().sphereRange : OcclusionLimits{}.sphereRange;
    // Both sides are squared, so the radius does not simply extend the range: with range 250 and
    // radius 10 the limit is the root of 62600, about 250.2. This check comes before the one for a
    // tree, so distant spheres are refused in levels without occluders too.
    if (f > range * range)
        return 1;
    C2dOcclusionBsp *const bsp = C2dOcclusionBsp::GetExisting();
    if (!system || !system->GetOccluderTree() || !bsp)
        return 0;
    const float length = std::sqrt(Dot(d, d));
    // The length can be 0 here only for a radius of 0, since otherwise the eye would have been
    // inside the sphere.
    const float scale = length > 0.0f ? r / length : 0.0f;
    // The sphere is replaced by a square of side 2r along the camera's up and right axes, moved by
    // r towards the eye so that its centre lies on the sphere's nearest point.
    const RwV3d U = {m.up.x * r, m.up.y * r, m.up.z * r}, R = {m.right.x * r, m.right.y * r, m.right.z * r},
                n = {d.x * scale, d.y * scale, d.z * scale};
    const RwV3d square[4] = {{s.x + U.x + R.x + n.x, s.y + U.y + R.y + n.y, s.z + U.z + R.z + n.z},
                             {s.x - U.x + R.x + n.x, s.y - U.y + R.y + n.y, s.z - U.z + R.z + n.z},
                             {s.x - U.x - R.x + n.x, s.y - U.y - R.y + n.y, s.z - U.z - R.z + n.z},
                             {s.x + U.x - R.x + n.x, s.y + U.y - R.y + n.y, s.z + U.z - R.z + n.z}};
    // The plane through the first three corners.
    const RwV3d e1 = {square[1].x - square[0].x, square[1].y - square[0].y, square[1].z - square[0].z};
    const RwV3d e2 = {square[2].x - square[0].x, square[2].y - square[0].y, square[2].z - square[0].z};
    RwV3d normal = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float nl = std::sqrt(Dot(normal, normal));
    // A radius of 0 collapses the square and leaves no normal to divide by; written this way, the
    // test catches a NaN length as well.
    if (!(nl > 0.0f))
        return 0;
    normal = {normal.x / nl, normal.y / nl, normal.z / nl};
    const C2dOcclusionBsp::Plane plane = {normal.x, normal.y, normal.z, -Dot(normal, square[0])};
    return bsp->IsPolygonVisible({4, square}, plane, true) ? 0 : 2;
}

bool OcclusionIsSphereVisible(const RwMatrix &camera, const RwV3d &centre, float radius)
{
    return OcclusionTestSphere(camera, centre, radius) == 0;
}

RpAtomic *OcclusionRenderAtomic(RpAtomic *atomic)
{
    const COcclusionSystem *const system = COcclusionSystem::GetExisting();
    RwCamera *const camera = system ? system->GetCamera() : nullptr;
    RwFrame *const frame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (!frame)
        return atomic;
    const RwSphere *const sphere = RpAtomicGetWorldBoundingSphere(atomic);
    // Too far and occluded both skip the draw.
    if (OcclusionTestSphere(*RwFrameGetWorldMatrix(frame), sphere->center, sphere->radius) == 0)
        RpAtomicDefaultRenderCallBack(atomic);
    return atomic;
}
