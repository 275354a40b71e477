/*
 * Owns the path requests of one graph and keeps the waiting ones in a queue sorted by priority. A
 * submission draws two points and one queue node from fixed pools, so both are checked before the
 * request is made. The queue holds bare pointers to the owned requests, so a release unlinks a
 * request before freeing it.
 */
#include "game/enemies/path_request.h"

#include "framework/runtime/debug_stream.h"

#include <algorithm>

void CRailPathPath::RanOutOfOpenList(const char *nodes)
{
    status = kOutOfRoom;
    GetDebugStream() << "path search ran out of room: the open list of " << COpenList<int32_t>::kCapacity << " "
                     << nodes << " was full" << std::endl;
}

void CRailPathPath::RanOutOfPoints(size_t needed, size_t room)
{
    status = kOutOfRoom;
    GetDebugStream() << "path search ran out of room: a path of " << needed << " points does not fit the " << room
                     << " points left of the pool" << std::endl;
}

CPathRequests::~CPathRequests()
{
    m_queue.Clear();
    // The requests' point lists go back to the pool before the pool goes.
    m_requests.clear();
}

CRailPathPath *CPathRequests::Submit(const RwV2d &from, const RwV2d &to, int32_t priority, float radius, int32_t time)
{
    if (m_queueNodes.GetFreeCount() == 0) {
        GetDebugStream() << "path request refused: " << kQueueSize << " requests are queued already" << std::endl;
        return nullptr;
    }
    // A push into a list whose pool is empty is silently dropped; after these two checks the
    // pushes below all find a node.
    if (m_points.GetFreeCount() < 2) {
        GetDebugStream() << "path request refused: the point pool of " << kPointPoolSize << " points is used up"
                         << std::endl;
        return nullptr;
    }
    auto request = std::make_unique<CRailPathPath>(&m_points);
    request->points.PushBack(from);
    request->points.PushBack(to);
    request->status = CRailPathPath::kQueued;
    request->time = time;
    request->priority = priority;
    request->radius = radius;
    // Before the first request of strictly lower priority: equal priorities keep their order.
    auto *position = m_queue.First();
    // With 5, 3, 3, 1 queued, a new 3 passes the first three and lands before the 1. In an empty
    // queue First() is End(), and it goes in there.
    while (position != m_queue.End() && position->value->priority >= priority)
        position = position->next;
    m_queue.InsertBefore(position, request.get());
    // Moving the unique_ptr leaves the request where it is, so the pointer just queued stays
    // valid.
    m_requests.push_back(std::move(request));
    return m_requests.back().get();
}

bool CPathRequests::SetEnds(CRailPathPath *request, const RwV2d &from, const RwV2d &to)
{
    // Owns compares addresses only, so a pointer to a released request is not read through; the
    // status is looked at afterwards.
    if (!Owns(request) || request->status != CRailPathPath::kQueued)
        return false;
    // Clearing first returns the old points, which makes room for the new ones even when the pool
    // is otherwise used up.
    request->points.Clear();
    request->points.PushBack(from);
    request->points.PushBack(to);
    return true;
}

void CPathRequests::Release(CRailPathPath *request)
{
    if (!request)
        return;
    const auto found = std::find_if(m_requests.begin(), m_requests.end(),
                                    [request](const std::unique_ptr<CRailPathPath> &r) { return r.get() == request; });
    if (found == m_requests.end())
        return;
    for (auto *node = m_queue.First(); node != m_queue.End(); node = node->next) {
        if (node->value == request) {
            m_queue.Remove(node);
            // Remove has relinked the node into the pool's free list, so its `next` no longer
            // leads through the queue.
            break;
        }
    }
    // The last takes its place: the order of the owned requests means nothing.
    std::swap(*found, m_requests.back());
    m_requests.pop_back();
}

bool CPathRequests::Owns(const CRailPathPath *request) const
{
    return request && std::any_of(m_requests.begin(), m_requests.end(),
                                  [request](const std::unique_ptr<CRailPathPath> &r) { return r.get() == request; });
}
