/*
 * Turns a level's splines into a graph of sample nodes and follows one frame through it, one
 * tracking step after each physics step. AddSpline stores the splines and subscribes Update;
 * BuildSamples then makes the nodes and links, so it has to run after the splines are added.
 * Update moves m_current by a short search along the links and lets ComputeDirection refill
 * m_direction and m_directionValid, which the getters read. m_samples owns the nodes, while every
 * link, the ring start and the current node are plain pointers into it.
 */
#include "game/enemies/spline_manager.h"

#include "physics/physics_world.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace {

float DistanceSquared(const RwV3d &a, const RwV3d &b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const RwV3d &a, const RwV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The mean position of the node's successors (it has at least one).
RwV3d MeanOfSuccessors(const SSplineSample &node)
{
    RwV3d m = {0.0f, 0.0f, 0.0f};
    for (const SSplineSample *s : node.successors) {
        m.x += s->position.x;
        m.y += s->position.y;
        m.z += s->position.z;
    }
    const float inverse = 1.0f / float(node.successors.size());
    return {m.x * inverse, m.y * inverse, m.z * inverse};
}

}  // namespace

// NaN is tested first because it fails both comparisons and would reach the cast, which is
// undefined for it. The literal 2147483647.0f rounds to 2147483648, so the largest float that gets
// to the cast is 2147483520, which fits.
int32_t TruncateToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

CSplineManager::~CSplineManager()
{
    if (m_registered) {
        // The world it hung on may have gone: whatever world there is now holds no such
        // subscription then, and removing finds nothing.
        if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
            world->m_EventPostPhysicsStep.RemoveDelegate(this, &CSplineManager::Update);
    }
    // Only the splines need destroying by hand: the nodes carry copies of the control points and
    // go with m_samples.
    for (RpSpline *spline : m_splines)
        RpSplineDestroy(spline);
}

void CSplineManager::AddSpline(RpSpline *spline)
{
    if (!spline)
        return;
    m_splines.push_back(spline);
    // The subscription is tried on each added spline until a physics world exists, and
    // m_registered keeps it to a single one.
    if (!m_registered) {
        if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting()) {
            world->m_EventPostPhysicsStep.AddDelegate(this, &CSplineManager::Update, 0, "CSplineManager::Update");
            m_registered = true;
        }
    }
}

// Starting from the link distance makes it an exclusive limit: a node exactly 100 units away is
// not taken, and null means that none is nearer. The node's own spline is skipped, otherwise a
// chain end would link to its neighbour.
SSplineSample *CSplineManager::NearestOfOtherSpline(const SSplineSample &node) const
{
    SSplineSample *best = nullptr;
    float bestDistance = kLinkDistanceSquared;
    for (const auto &sample : m_samples) {
        if (sample->splineIndex == node.splineIndex)
            continue;
        const float d = DistanceSquared(sample->position, node.position);
        if (d < bestDistance) {
            best = sample.get();
            bestDistance = d;
        }
    }
    return best;
}

// Works in two passes. While a spline is being built, only nodes of the splines before it exist,
// so a chain end that finds no partner is noted and tried again once all nodes are there. A link
// found in the first pass is kept, even if a later spline comes nearer.
void CSplineManager::BuildSamples()
{
    std::vector<SSplineSample *> openStarts, openEnds;
    for (size_t s = 0; s < m_splines.size(); ++s) {
        const RwInt32 n = RpSplineGetNumControlPoints(m_splines[s]);
        if (n <= 0)
            continue;
        std::vector<SSplineSample *> nodes;
        for (RwInt32 i = 0; i < n; ++i) {
            auto node = std::make_unique<SSplineSample>();
            RpSplineGetControlPoint(m_splines[s], i, &node->position);
            node->splineIndex = int32_t(s);
            node->pointIndex = i;
            nodes.push_back(node.get());
            if (i > 0) {
                // The links run both ways: the predecessor serves StepBack, the successors serve
                // the forward walks.
                node->predecessor = nodes[size_t(i) - 1];
                nodes[size_t(i) - 1]->successors.push_back(node.get());
            }
            if (s != 0 && i == 0) {
                // Linked to what exists so far; the open starts are tried again at the end.
                node->predecessor = NearestOfOtherSpline(*node);
                // The node joined onto gains a further successor, which makes it a fork; its own
                // predecessor does not change.
                if (node->predecessor)
                    node->predecessor->successors.push_back(node.get());
                else
                    openStarts.push_back(node.get());
            }
            // Moving the pointer leaves the node at its address, so the raw pointers in the links
            // and in the local lists stay good while m_samples grows.
            m_samples.push_back(std::move(node));
        }
        // Closes the ring. With a single control point the node becomes its own successor and
        // predecessor. If spline 0 has no points this is not reached, and no ring start is set.
        if (s == 0) {
            nodes.back()->successors.push_back(nodes.front());
            nodes.front()->predecessor = nodes.back();
            m_ringStart = nodes.front();
            continue;
        }
        // An end link goes forward only: the node it leads to keeps its own predecessor, so
        // stepping back from there does not enter this chain.
        SSplineSample *const last = nodes.back();
        if (SSplineSample *const next = NearestOfOtherSpline(*last))
            last->successors.push_back(next);
        else
            openEnds.push_back(last);
    }
    for (SSplineSample *end : openEnds)
        if (SSplineSample *const next = NearestOfOtherSpline(*end))
            end->successors.push_back(next);
    for (SSplineSample *start : openStarts) {
        if (SSplineSample *const previous = NearestOfOtherSpline(*start)) {
            start->predecessor = previous;
            previous->successors.push_back(start);
        }
    }
}

// With a null frame Update returns at once, so the current node and the direction stay as they
// are.
void CSplineManager::SetTrackedObject(RwFrame *frame)
{
    m_tracked = frame;
    if (frame)
        m_direction = RwFrameGetMatrix(frame)->at;
}

// The limit is compared squared and strictly, so the first of equally near samples wins. The ring
// start stands in when nothing is near enough, and with `remember` it becomes the current node
// too, however far away it is.
SSplineSample *CSplineManager::FindNearestSample(const RwV3d &position, bool remember)
{
    SSplineSample *best = m_ringStart;
    float limit = m_nearestLimit;
    for (const auto &sample : m_samples) {
        const float d = DistanceSquared(sample->position, position);
        if (d < limit) {
            best = sample.get();
            limit = d;
        }
    }
    if (remember)
        m_current = best;
    return best;
}

void CSplineManager::SetNearestByKey(int32_t splineIndex, int32_t pointIndex)
{
    for (const auto &sample : m_samples) {
        if (sample->splineIndex == splineIndex && sample->pointIndex == pointIndex) {
            m_current = sample.get();
            return;
        }
    }
}

// The whole graph is searched only while there is no current node. After that the search covers
// just the surroundings of the current one, so a frame that jumps far is followed over several
// steps, or not at all, until ResetNearestNode or SetNearestByKey intervenes.
void CSplineManager::Update()
{
    if (m_splines.empty() || !m_tracked)
        return;
    const RwV3d position = RwFrameGetMatrix(m_tracked)->pos;
    if (!m_current)
        FindNearestSample(position, true);
    if (!m_current)
        return;
    // The current node's own distance is the mark to beat, so it is kept unless another node is
    // strictly nearer.
    m_bestDistance = DistanceSquared(m_current->position, position);
    SSplineSample *start = StepBack(m_current, m_backSteps);
    // The nodes within the depth's successor steps of the start are visited depth first, each
    // successor in order, so that of two nodes exactly as near the first visited is kept. A node
    // is gone into again only with more steps left than before: what lies within fewer steps of
    // it was reached then, so a ring or a web of links costs no more than its size times the
    // depths it is met at, and no call goes deeper than one frame, whatever the depth.
    const int64_t depth = int64_t(m_backSteps < 0 ? 0 : m_backSteps) + m_searchDepth;
    std::unordered_map<const SSplineSample *, int64_t> mostLeft;
    std::vector<std::pair<SSplineSample *, int64_t>> stack = {{start, depth}};
    while (!stack.empty()) {
        const auto [node, left] = stack.back();
        stack.pop_back();
        const auto [seen, first] = mostLeft.try_emplace(node, left);
        if (!first) {
            if (seen->second >= left)
                continue;
            seen->second = left;
        }
        const float d = DistanceSquared(node->position, position);
        if (d < m_bestDistance) {
            m_current = node;
            m_bestDistance = d;
        }
        // Tested after the distance, so the start node is compared even with a depth of 0 or less.
        if (left <= 0)
            continue;
        // Pushed in reverse because the stack hands back the last one first; the first successor
        // is thus visited first.
        for (auto successor = node->successors.rbegin(); successor != node->successors.rend(); ++successor)
            stack.emplace_back(*successor, left - 1);
    }
    ComputeDirection(position);
}

// In a ring of 5 nodes, 12 steps back take 5 single steps, measure a loop of 5 and then move (12 -
// 5) % 5 = 2 more. Having a predecessor left after as many steps as there are nodes proves that
// the node is on a loop.
SSplineSample *CSplineManager::StepBack(SSplineSample *node, int64_t steps) const
{
    // More steps than there are nodes go round a loop of predecessors: only the steps beyond
    // whole rounds of it move the node.
    const int64_t most = int64_t(m_samples.size());
    int64_t taken = 0;
    for (; taken < steps && taken < most && node->predecessor; ++taken)
        node = node->predecessor;
    if (taken < steps && node->predecessor) {
        int64_t loop = 1;
        for (const SSplineSample *n = node->predecessor; n != node && loop <= most; n = n->predecessor)
            ++loop;
        for (int64_t rest = (steps - taken) % loop; rest > 0; --rest)
            node = node->predecessor;
    }
    return node;
}

// Blends the segment e into the node with the segment f out of it, by where the point projects.
// With the predecessor at (0, 0, 0), the node at (0, 0, 10), the successor at (10, 0, 10) and the
// point at (-2, 0, 5), t is -0.2 and u is 0.5, so v is (5, 0, 5). Each early return leaves the
// direction invalid, and GetTrackedDirection then gives the default vector.
void CSplineManager::ComputeDirection(const RwV3d &p)
{
    m_directionValid = false;
    const SSplineSample *const n = m_current;
    if (!n || !n->predecessor || n->successors.empty())
        return;
    const RwV3d &a = n->predecessor->position;
    const RwV3d m = MeanOfSuccessors(*n);
    const RwV3d e = Sub(n->position, a);
    const RwV3d f = Sub(m, n->position);
    const float ee = Dot(e, e), ff = Dot(f, f);
    if (ff <= 0.0f || ee <= 0.0f)
        return;
    const float t = Dot(Sub(p, n->position), f) / ff;
    RwV3d v;
    if (t < 0.0f) {
        const float u = Dot(Sub(p, a), e) / ee;
        v = {u * f.x + (1.0f - u) * e.x, u * f.y + (1.0f - u) * e.y, u * f.z + (1.0f - u) * e.z};
    } else if (t <= 1.0f) {
        // The successor after next; a chain that ends at the successor has none.
        const SSplineSample *const next = n->successors.front();
        if (next->successors.empty())
            return;
        // Here the outgoing segment fades into the one after it: at t = 0.25 the result is three
        // quarters f and one quarter g.
        const RwV3d g = Sub(next->successors.front()->position, m);
        v = {t * g.x + (1.0f - t) * f.x, t * g.y + (1.0f - t) * f.y, t * g.z + (1.0f - t) * f.z};
    } else {
        // Past the successors, the direction is simply from the node to the point.
        v = Sub(p, n->position);
    }
    const float length = std::sqrt(Dot(v, v));
    // Written as a negation so that a NaN length is turned away as well.
    if (!(length > 0.0f))
        return;
    m_direction = {v.x / length, v.y / length, v.z / length};
    m_directionValid = true;
}

RwV3d CSplineManager::DefaultVector() const
{
    return m_tracked ? RwFrameGetMatrix(m_tracked)->at : RwV3d{0.0f, 0.0f, 1.0f};
}

void CSplineManager::GetTrackedDirection(RwV3d &out) const { out = m_directionValid ? m_direction : DefaultVector(); }

void CSplineManager::GetNearestPoint(RwV3d &out) const
{
    if (m_current)
        out = m_current->position;
    else if (m_tracked)
        out = RwFrameGetMatrix(m_tracked)->pos;
    else
        out = {0.0f, 0.0f, 0.0f};
}

void CSplineManager::GetDirectionAtNode(RwV3d &out, const SSplineSample *node) const
{
    const RwV3d fallback = DefaultVector();
    out = fallback;
    if (!node)
        node = m_current;
    if (!node || node->successors.empty())
        return;
    const RwV3d m = node->successors.size() >= 2 ? MeanOfSuccessors(*node) : node->successors.front()->position;
    const RwV3d v = Sub(m, node->position);
    const float vv = Dot(v, v);
    // The comparison is with the squared length, so successors within 0.01 units of the node count
    // as giving no direction. The fallback is normalised here, unlike in the return above.
    if (vv <= 0.0001f) {
        const float length = std::sqrt(Dot(fallback, fallback));
        if (length > 0.0f)
            out = {fallback.x / length, fallback.y / length, fallback.z / length};
        return;
    }
    const float length = std::sqrt(vv);
    out = {v.x / length, v.y / length, v.z / length};
}

void CSplineManager::GetDirectionNearest(RwV3d &out, const RwV3d &position)
{
    // Does not remember the sample, so a query leaves the tracking alone. If no sample is found,
    // the null makes GetDirectionAtNode use the current node.
    GetDirectionAtNode(out, FindNearestSample(position, false));
}

// The walk follows successors only and starts at the current node: if that one lies outside the
// sphere nothing is raised, even when other nodes are inside. The handlers receive a pointer to
// the node's own position.
void CSplineManager::CollectSamplesInSphere(CEvent<const RwV3d *> &event, const RwV3d &centre, float radius) const
{
    if (!m_current)
        return;
    const float r2 = radius * radius;
    std::unordered_set<const SSplineSample *> visited;
    std::vector<const SSplineSample *> stack = {m_current};
    while (!stack.empty()) {
        const SSplineSample *const node = stack.back();
        stack.pop_back();
        if (!visited.insert(node).second)
            continue;
        if (!(DistanceSquared(node->position, centre) < r2))
            continue;
        event.Raise(&node->position);
        for (auto it = node->successors.rbegin(); it != node->successors.rend(); ++it)
            stack.push_back(*it);
    }
}

// All four managers exist from here on, so GetManager gives null only for an index out of range.
CSplineManagerCollection::CSplineManagerCollection()
{
    for (auto &manager : m_managers)
        manager = std::make_unique<CSplineManager>();
}

void CSplineManagerCollection::SetSearchDepth(int32_t depth)
{
    for (auto &manager : m_managers)
        manager->SetSearchDepth(depth);
}

void CSplineManagerCollection::SetBackSteps(int32_t steps)
{
    for (auto &manager : m_managers)
        manager->SetBackSteps(steps);
}

void CSplineManagerCollection::SetNearestLimit(float distance)
{
    for (auto &manager : m_managers)
        manager->SetNearestLimit(distance);
}

void CSplineManagerCollection::BuildAllSamples()
{
    for (auto &manager : m_managers)
        manager->BuildSamples();
}
