/*
 * Decides which polygons and boxes are hidden behind occluders by cutting the screen into convex
 * regions with a tree of lines. PrepPoly clips and projects a polygon into one shared vertex ring
 * and one shared depth plane; Insert or Test then pushes that ring down the tree, splitting it
 * where it straddles a line. Nodes, ring and depth plane are file-level state, so only one polygon
 * can be in work at a time. For each view the order is Reset and SetCamera, then the occluders
 * from near to far, then the visibility tests.
 */
#include "render/occlusion_bsp.h"

#include "engine/core/vector.h"
#include "framework/diagnostics/realtime_profiler.h"

#include <cmath>

// Takes three forms. An inner node holds a line a*x + b*y + c = 0, and a null child means open
// space on that side. A closed leaf has itself as negative child and stands for the area off the
// screen. A depth leaf has itself as both children, and its a, b, c give 1/z of the occluder at a
// screen point.
struct Node {
    Node *parent;
    Node *negative;
    Node *positive;
    float a, b, c;
};

namespace {

constexpr float kEpsilon = 0.0001f;
// Clipping a convex polygon at one plane adds at most one point, so 15 vertices need 16 places.
constexpr int kRingCapacity = 16;

struct Vertex {
    float x, y;
    Vertex *next;
    const Node *mark;  // the node whose line the edge from here to the next lies on
};

Node g_nodes[C2dOcclusionBsp::kMaxNodes];
int g_nodeCount = 0;
uint32_t g_classifications = 0;

Vertex g_ring[kRingCapacity];
Vertex *g_first = nullptr;
float g_depth[3] = {0.0f, 0.0f, 0.0f};

CRealtimeProfilerItem g_findCutPoints("FindCutPoints");
CRealtimeProfilerItem g_addNewNode("AddNewNode");
CRealtimeProfilerItem g_prepPoly("PrepPoly");
CRealtimeProfilerItem g_addPoly("AddPoly");
CRealtimeProfilerItem g_testPoly("TestPoly");

Node *NewNode()
{
    if (g_nodeCount >= C2dOcclusionBsp::kMaxNodes)
        return nullptr;
    Node *const node = &g_nodes[g_nodeCount++];
    *node = Node{};
    return node;
}

// The line through P and Q, scaled so that Value is a signed distance that can be compared with
// kEpsilon. From (0,0) to (1,0) it gives a = 0, b = 1, c = 0, so points with y below 0 are on the
// negative side. Coinciding points leave all three at zero.
void SetLine(Node *node, float px, float py, float qx, float qy)
{
    float a = -(qy - py), b = qx - px;
    float c = -(py * b + px * a);
    const float length = std::sqrt(a * a + b * b);
    if (length > 0.0f) {
        a /= length;
        b /= length;
        c /= length;
    }
    node->a = a;
    node->b = b;
    node->c = c;
}

Node *NewClosedLeaf()
{
    Node *const leaf = NewNode();
    if (leaf)
        leaf->negative = leaf;
    return leaf;
}

bool IsLeaf(const Node *node) { return node->negative == node; }
bool IsDepthLeaf(const Node *node) { return node->negative == node && node->positive == node; }

float Value(const Node *node, const Vertex *v) { return node->a * v->x + node->b * v->y + node->c; }

// Gives 1 for the negative side, 2 for the positive and 0 on the line, so that the classes of a
// ring can be combined as bits.
int Classify(const Node *node, const Vertex *v)
{
    const float value = Value(node, v);
    return value > kEpsilon ? 2 : (value < -kEpsilon ? 1 : 0);
}

// Returns the classes of the ring's vertices ORed together: 0 all on the line, 1 or 2 one side
// only, 3 straddling. For 3 all four cuts are set: [0] and [1] start the edges that enter and
// leave the negative side, [2] and [3] those of the positive side. The ring must be convex, so
// that each side is entered and left once.
int FindCutPoints(const Node *node, Vertex *first, Vertex *cut[4])
{
    ProfileSection section(g_findCutPoints);
    ++g_classifications;
    int flags = 0;
    Vertex *s = first;
    int classS = Classify(node, s);
    do {
        Vertex *const r = s->next;
        const int classR = Classify(node, r);
        flags |= classS;
        if (classS != classR) {
            // Class 1 maps to index 0 and class 2 to index 2 for entering; below, they map to 1
            // and 3 for leaving. An edge that crosses straight over sets one of each.
            if (classR != 0)
                cut[classR & 2] = s;
            if (classS != 0)
                cut[classS | 1] = s;
        }
        s = r;
        classS = classR;
    } while (s != first);
    return flags;
}

// Where the edge from a to its next vertex meets the node's line.
void Intersect(const Node *node, const Vertex *a, Vertex *out)
{
    const Vertex *const b = a->next;
    const float va = Value(node, a), vb = Value(node, b);
    // An end that already lies on the line is taken as it is, which avoids a division by a tiny
    // difference. Otherwise va = 0.3 and vb = -0.1 give t = 0.75.
    if (std::fabs(va) < std::fabs(vb) && std::fabs(va) < kEpsilon) {
        out->x = a->x;
        out->y = a->y;
    } else if (std::fabs(vb) <= std::fabs(va) && std::fabs(vb) < kEpsilon) {
        out->x = b->x;
        out->y = b->y;
    } else {
        const float t = -va / (vb - va);
        out->x = a->x + t * (b->x - a->x);
        out->y = a->y + t * (b->y - a->y);
    }
}

// One side's part of a ring that straddles the node's line: from the exit point X (on the edge
// that leaves the side) to the entry point Y (on the edge that enters it), then along the
// side's vertices back to X. Put back by Restore.
struct Part {
    Vertex x, y;
    Vertex *leave;
    Vertex *leaveNext;

    Vertex *Make(const Node *node, Vertex *enter, Vertex *leaveFrom)
    {
        leave = leaveFrom;
        leaveNext = leaveFrom->next;
        // Both intersections read the next pointers of the ring, so they must be computed before
        // leaveFrom is relinked below.
        Intersect(node, leaveFrom, &x);
        Intersect(node, enter, &y);
        // The new edge from x to y runs along the node's line and is marked so that it makes no
        // node of its own. The edge from y is the rest of the one cut, so it keeps that edge's
        // mark.
        x.mark = node;
        y.mark = enter->mark;
        y.next = enter->next;
        x.next = &y;
        leaveFrom->next = &x;
        return &x;
    }
    void Restore() { leave->next = leaveNext; }
};

bool Insert(Node *node, Vertex *ring);

// Passes the ring on if this side is already divided. Otherwise it turns the open region into a
// chain with one node per edge, each hanging on the negative side of the one before, and a depth
// leaf at the end. The positive sides stay null, so the area around the occluder remains open. A
// quad in the middle of an empty screen takes 4 + 1 = 5 nodes.
bool AddNewNode(Node *node, bool positive, Vertex *ring)
{
    Node *&slot = positive ? node->positive : node->negative;
    if (slot)
        return Insert(slot, ring);
    ProfileSection section(g_addNewNode);
    Node **current = &slot;
    Node *previous = node;
    Vertex *v = ring;
    do {
        Vertex *const next = v->next;
        // A marked edge lies on the line of a node above, and one shorter than kEpsilon in both
        // directions gives no usable line; neither needs a node.
        if (!v->mark && (std::fabs(next->x - v->x) >= kEpsilon || std::fabs(next->y - v->y) >= kEpsilon)) {
            Node *const made = NewNode();
            if (!made)
                return false;  // what was chained so far leaves open space behind it
            SetLine(made, v->x, v->y, next->x, next->y);
            made->parent = previous;
            *current = made;
            current = &made->negative;
            previous = made;
        }
        v = next;
    } while (v != ring);
    Node *const leaf = NewNode();
    if (!leaf)
        return false;
    leaf->parent = previous;
    leaf->negative = leaf->positive = leaf;
    leaf->a = g_depth[0];
    leaf->b = g_depth[1];
    leaf->c = g_depth[2];
    *current = leaf;
    return true;
}

bool Insert(Node *node, Vertex *ring)
{
    // The area is off the screen or already covered. The earlier occluder keeps it, which is why
    // the nearest must be inserted first.
    if (IsLeaf(node))
        return true;
    Vertex *cut[4] = {};
    switch (FindCutPoints(node, ring, cut)) {
    case 1: return AddNewNode(node, false, ring);
    case 2: return AddNewNode(node, true, ring);
    case 3: {
        Part part;
        bool ok = AddNewNode(node, false, part.Make(node, cut[0], cut[1]));
        // The first part has to be unlinked before the second is made, because both are cut from
        // the same original ring and Part lives on this stack frame.
        part.Restore();
        if (!ok)
            return false;
        ok = AddNewNode(node, true, part.Make(node, cut[2], cut[3]));
        part.Restore();
        return ok;
    }
    default: return true;
    }
}

// True as soon as any piece of the ring reaches open space or lies in front of the occluder that
// covers it.
bool Test(const Node *node, Vertex *ring)
{
    // Must come before the IsLeaf test, which is true for depth leaves as well.
    if (IsDepthLeaf(node)) {
        const float p = g_depth[0] - node->a, q = g_depth[1] - node->b, r = g_depth[2] - node->c;
        Vertex *v = ring;
        do {
            // The difference of the two 1/z planes is linear over the screen, so its largest value
            // lies at a vertex and testing the corners is enough. For an occluder at z = 10 and a
            // polygon at z = 5, both facing the eye squarely, it is 0.2 - 0.1 > 0: visible. At z =
            // 20 it is 0.05 - 0.1: hidden.
            if (p * v->x + q * v->y + r > 0.0f)
                return true;
            v = v->next;
        } while (v != ring);
        return false;
    }
    if (IsLeaf(node))
        return false;
    Vertex *cut[4] = {};
    switch (FindCutPoints(node, ring, cut)) {
    case 1: return !node->negative || Test(node->negative, ring);
    case 2: return !node->positive || Test(node->positive, ring);
    case 3: {
        if (!node->negative)
            return true;
        Part part;
        const bool negative = Test(node->negative, part.Make(node, cut[0], cut[1]));
        part.Restore();
        if (negative)
            return true;
        if (!node->positive)
            return true;
        const bool positive = Test(node->positive, part.Make(node, cut[2], cut[3]));
        part.Restore();
        return positive;
    }
    default: return false;
    }
}

float Dot(const RwV3d &a, const RwV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Clips (at the near clip), projects and links the polygon into the work ring with its depth
// plane; false when the polygon is rejected (with rejectFar, when a vertex lies beyond range).
bool PrepPoly(bool rejectFar, const C2dOcclusionBsp::Polygon &polygon, const C2dOcclusionBsp::Plane &plane,
              bool worldSpace, const RwMatrix &view, const RwMatrix &inverse, float nearClip, float range)
{
    ProfileSection section(g_prepPoly);
    if (!polygon.vertices || polygon.count < 3 || polygon.count > C2dOcclusionBsp::kMaxPolygonVertices)
        return false;
    const RwV3d n = {plane.x, plane.y, plane.z};
    if (worldSpace) {
        // Putting the view ray into the plane equation gives m + z * (x * n.right + y * n.up +
        // n.at) = 0, and solving for 1/z gives the three terms below. An m near zero would make
        // them explode.
        const float m = Dot(n, inverse.pos) + plane.w;
        if (!(std::fabs(m) >= kEpsilon))
            return false;  // the plane runs through the camera
        g_depth[0] = -Dot(n, inverse.right) / m;
        g_depth[1] = -Dot(n, inverse.up) / m;
        g_depth[2] = -Dot(n, inverse.at) / m;
    } else {
        // Here the plane is already given along the camera's axes and measured from the eye, so w
        // takes the place of m.
        if (!(std::fabs(plane.w) > 0.0f))
            return false;
        g_depth[0] = -plane.x / plane.w;
        g_depth[1] = -plane.y / plane.w;
        g_depth[2] = -plane.z / plane.w;
    }
    RwV3d points[C2dOcclusionBsp::kMaxPolygonVertices];
    for (uint32_t i = 0; i < polygon.count; ++i) {
        RwV3dTransformPoint(&points[i], &polygon.vertices[i], &view);
        if (rejectFar && points[i].z > range)
            return false;
    }
    int count = 0;
    auto add = [&](const RwV3d &p) {
        if (count >= kRingCapacity)
            return false;
        // The perspective division needs z above zero, so the near clip must be positive.
        g_ring[count].x = p.x / p.z;
        g_ring[count].y = p.y / p.z;
        g_ring[count].mark = nullptr;
        ++count;
        return true;
    };
    for (uint32_t i = 0; i < polygon.count; ++i) {
        const RwV3d &a = points[i];
        const RwV3d &b = points[i == 0 ? polygon.count - 1 : i - 1];
        // The edge from the previous vertex crosses the near clip. The cut point is added before
        // the vertex itself, which keeps the outline's order. With a.z = 0.5, b.z = 2.5 and a near
        // clip of 1, t is 0.25.
        if ((a.z >= nearClip) != (b.z >= nearClip)) {
            const float t = (nearClip - a.z) / (b.z - a.z);
            const RwV3d cut = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), nearClip};
            if (!add(cut))
                return false;
        }
        if (a.z >= nearClip && !add(a))
            return false;
    }
    if (count < 3)
        return false;
    for (int i = 0; i < count; ++i)
        g_ring[i].next = &g_ring[(i + 1) % count];
    g_first = &g_ring[0];
    return true;
}

}  // namespace

C2dOcclusionBsp::C2dOcclusionBsp()
{
    RwMatrixSetIdentity(&m_view);
    RwMatrixSetIdentity(&m_inverseView);
    Reset();
}

int C2dOcclusionBsp::GetNodeCount() const { return g_nodeCount; }
uint32_t C2dOcclusionBsp::GetClassifications() const { return g_classifications; }

// Setting the count to zero gives up every node at once, so no node pointer may be kept across
// this call. The square takes 8 nodes: four edges, each with a closed leaf on its outer side. The
// last edge's positive child stays null and is the open screen.
void C2dOcclusionBsp::Reset()
{
    g_nodeCount = 0;
    g_classifications = 0;
    m_root = NewNode();
    SetLine(m_root, 0.0f, 0.0f, 1.0f, 0.0f);
    m_root->negative = NewClosedLeaf();
    Node *last = m_root;
    // Two points for each remaining edge, ordered so that the screen is on the positive side: 1 -
    // y, 1 - x and x.
    const float lines[3][4] = {{1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 0, 0}};
    for (const auto &line : lines) {
        Node *const node = NewNode();
        SetLine(node, line[0], line[1], line[2], line[3]);
        node->parent = last;
        node->negative = NewClosedLeaf();
        last->positive = node;
        last = node;
    }
}

// The tree is left alone, so occluders inserted before a camera change still cover the screen area
// of the old view.
void C2dOcclusionBsp::SetCamera(const RwMatrix &view)
{
    m_view = view;
    RwMatrixInvert(&m_inverseView, &view);
}

bool C2dOcclusionBsp::AddPoly(const Polygon &polygon, const Plane &plane)
{
    ProfileSection section(g_addPoly);
    if (!PrepPoly(true, polygon, plane, true, m_view, m_inverseView, m_nearClip, m_occluderRange))
        return true;
    return Insert(m_root, g_first);
}

bool C2dOcclusionBsp::IsPolygonVisible(const Polygon &polygon, const Plane &plane, bool worldSpace)
{
    // A polygon that cannot be prepared is not shown to be hidden, so it counts as visible.
    if (!PrepPoly(false, polygon, plane, worldSpace, m_view, m_inverseView, m_nearClip, m_occluderRange))
        return true;
    return Test(m_root, g_first);
}

// Tests only the faces turned to the camera and stops at the first visible one.
bool C2dOcclusionBsp::TestPoly(const Box &box)
{
    ProfileSection section(g_testPoly);
    const RwMatrix &inv = m_inverseView;
    bool facing = false;
    for (int face = 0; face < 6; ++face) {
        // Face 3, for example, gives k = 1, sign -1, j = 0 and i = 2: the face against axis 1,
        // spanned by axes 0 and 2.
        const int k = face / 2, j = (k + 2) % 3, i = (k + 1) % 3;
        const float sign = (face & 1) ? -1.0f : 1.0f;
        const RwV3d n = {sign * box.axes[k].x, sign * box.axes[k].y, sign * box.axes[k].z};
        const RwV3d toCamera = {inv.pos.x - box.centre.x, inv.pos.y - box.centre.y, inv.pos.z - box.centre.z};
        // The face's plane along the camera's axes, as PrepPoly expects when worldSpace is false.
        // Its w is the camera's distance in front of the face, so zero or less means the face is
        // turned away.
        const Plane plane = {Dot(n, inv.right), Dot(n, inv.up), Dot(n, inv.at), Dot(n, toCamera) - box.halfExtents[k]};
        if (!(plane.w > 0.0f))
            continue;
        facing = true;
        // The sign also flips hj, which reverses the corner order, so that opposite faces both
        // wind the same way about their outward normals.
        const float hk = sign * box.halfExtents[k], hj = sign * box.halfExtents[j], hi = box.halfExtents[i];
        const RwV3d f = {box.centre.x + hk * box.axes[k].x, box.centre.y + hk * box.axes[k].y,
                         box.centre.z + hk * box.axes[k].z};
        const RwV3d w = {hj * box.axes[j].x, hj * box.axes[j].y, hj * box.axes[j].z};
        const RwV3d e = {hi * box.axes[i].x, hi * box.axes[i].y, hi * box.axes[i].z};
        const RwV3d corners[4] = {{f.x + w.x + e.x, f.y + w.y + e.y, f.z + w.z + e.z},
                                  {f.x + w.x - e.x, f.y + w.y - e.y, f.z + w.z - e.z},
                                  {f.x - w.x - e.x, f.y - w.y - e.y, f.z - w.z - e.z},
                                  {f.x - w.x + e.x, f.y - w.y + e.y, f.z - w.z + e.z}};
        if (IsPolygonVisible({4, corners}, plane, false))
            return true;
    }
    // With no face turned to the camera, the eye is inside the box or on its surface, and the box
    // counts as visible.
    return !facing;
}
