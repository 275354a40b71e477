// Path requests, as both navigation graphs (the rail path and the navigation mesh) answer them:
// a caller queues a request from one 2-D point to another with a priority; once per logic tick
// the graph takes the request at the head of its queue, searches it whole and writes the path
// into the request's point list. Everything a graph needs for that is made when the graph is:
// the node pool its point lists draw from, the queue with its own pool, and the open list of
// the search. A search allocates nothing.
#pragma once

#include "engine/core/vector.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Nodes made once and handed out from a free list; none is made afterwards.
template <class T>
class CListNodePool {
public:
    struct Node {
        T value{};
        Node *next = nullptr;
        Node *previous = nullptr;
    };

    explicit CListNodePool(size_t capacity) : m_nodes(new Node[capacity]), m_capacity(capacity)
    {
        for (size_t i = 0; i < capacity; ++i)
            m_nodes[i].next = i + 1 < capacity ? &m_nodes[i + 1] : nullptr;
        m_free = capacity ? &m_nodes[0] : nullptr;
        m_freeCount = capacity;
    }
    CListNodePool(const CListNodePool &) = delete;
    CListNodePool &operator=(const CListNodePool &) = delete;

    // Null when every node is in use.
    Node *Take()
    {
        Node *const node = m_free;
        if (!node)
            return nullptr;
        m_free = node->next;
        --m_freeCount;
        node->next = node->previous = nullptr;
        return node;
    }
    void Give(Node *node)
    {
        node->value = T{};
        node->previous = nullptr;
        node->next = m_free;
        m_free = node;
        ++m_freeCount;
    }
    size_t GetCapacity() const { return m_capacity; }
    size_t GetFreeCount() const { return m_freeCount; }

private:
    std::unique_ptr<Node[]> m_nodes;
    size_t m_capacity;
    Node *m_free = nullptr;
    size_t m_freeCount = 0;
};

// A doubly linked list round a sentinel whose nodes come from a pool that many lists may share
// (the fixed list of the framework owns its nodes; the point lists of one graph draw on one
// pool). An insertion into a list whose pool is empty is dropped (and answers false); a removal
// gives the node back.
template <class T>
class CPooledList {
public:
    using Pool = CListNodePool<T>;
    using Node = typename Pool::Node;

    explicit CPooledList(Pool *pool) : m_pool(pool)
    {
        m_sentinel.next = m_sentinel.previous = &m_sentinel;
    }
    ~CPooledList() { Clear(); }
    CPooledList(const CPooledList &) = delete;
    CPooledList &operator=(const CPooledList &) = delete;

    bool PushFront(const T &value) { return InsertBefore(m_sentinel.next, value); }
    bool PushBack(const T &value) { return InsertBefore(&m_sentinel, value); }
    // Before `position`, which is a node of this list or End().
    bool InsertBefore(Node *position, const T &value)
    {
        Node *const node = m_pool->Take();
        if (!node)
            return false;
        node->value = value;
        node->next = position;
        node->previous = position->previous;
        position->previous->next = node;
        position->previous = node;
        ++m_size;
        return true;
    }
    void Remove(Node *node)
    {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        --m_size;
        m_pool->Give(node);
    }
    void PopFront()
    {
        if (m_size)
            Remove(m_sentinel.next);
    }
    void Clear()
    {
        while (m_size)
            Remove(m_sentinel.next);
    }

    Node *First() { return m_sentinel.next; }
    Node *Last() { return m_sentinel.previous; }
    const Node *First() const { return m_sentinel.next; }
    const Node *Last() const { return m_sentinel.previous; }
    Node *End() { return &m_sentinel; }
    const Node *End() const { return &m_sentinel; }
    size_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    // The values in order (tests and scripts).
    std::vector<T> ToVector() const
    {
        std::vector<T> values;
        for (const Node *node = First(); node != End(); node = node->next)
            values.push_back(node->value);
        return values;
    }

private:
    Pool *m_pool;
    Node m_sentinel;
    size_t m_size = 0;
};

using CPointPool = CListNodePool<RwV2d>;
using CPointList = CPooledList<RwV2d>;

// A path request. The caller owns it from submission to release; the graph writes its status,
// points and time.
class CRailPathPath {
public:
    enum Status : int32_t {
        kQueued = 0,
        kSearching = 1,  // the rail path's, within the tick that serves the request
        kNoPath = 2,
        kDone = 3,
        kCreated = 4,
        // The search ran out of room, which is not "no path": the open list was full when a
        // vertex (a triangle of a navigation mesh) had to go on it, or the path's points did not
        // fit the shared point pool (which has room again once other paths are released). The
        // points stay as they were given.
        kOutOfRoom = 5,
    };

    explicit CRailPathPath(CPointPool *pool) : points(pool) {}

    // Status 5, with the reason on the debug stream: the search's open list was full when one of
    // its `nodes` (vertices, triangles) had to go on it; a path of `needed` points did not fit
    // the `room` points the pool had left.
    void RanOutOfOpenList(const char *nodes);
    void RanOutOfPoints(size_t needed, size_t room);

    // At submission the start point and the target point; when done, the path.
    CPointList points;
    int32_t status = kCreated;
    // Game-clock milliseconds at submission; the rail path writes the completion time.
    int32_t time = 0;
    // The rail path's goal vertex; -1 otherwise.
    int32_t goal = -1;
    int32_t priority = 0;
    // The navigation mesh's agent radius.
    float radius = 0.0f;
};

// The requests of one graph: the shared point pool, the queue (with its own node pool) in
// priority order, and the requests themselves.
class CPathRequests {
public:
    static constexpr size_t kPointPoolSize = 10000;
    static constexpr size_t kQueueSize = 200;

    CPathRequests() : m_points(kPointPoolSize), m_queueNodes(kQueueSize), m_queue(&m_queueNodes) {}
    ~CPathRequests();
    CPathRequests(const CPathRequests &) = delete;
    CPathRequests &operator=(const CPathRequests &) = delete;

    // A new request [from, to] with status 0 at the given time, queued before the first queued
    // request of strictly lower priority. Null, with a line on the debug stream, when all the
    // queue's nodes are in use or the point pool cannot hold both points: a request left out of
    // the queue would never be served.
    CRailPathPath *Submit(const RwV2d &from, const RwV2d &to, int32_t priority, float radius, int32_t time);
    // While the request is queued and not yet served: its points become [from, to].
    bool SetEnds(CRailPathPath *request, const RwV2d &from, const RwV2d &to);
    // Out of the queue when it is there, then freed with its points. Null and requests this
    // graph did not make are left alone.
    void Release(CRailPathPath *request);

    // The head of the queue, or null.
    CRailPathPath *Head() { return m_queue.IsEmpty() ? nullptr : m_queue.First()->value; }
    // The head leaves the queue (it stays the caller's).
    void PopHead() { m_queue.PopFront(); }
    size_t GetQueueLength() const { return m_queue.Size(); }
    CPointPool &GetPointPool() { return m_points; }
    bool Owns(const CRailPathPath *request) const;

private:
    CPointPool m_points;
    CListNodePool<CRailPathPath *> m_queueNodes;
    CPooledList<CRailPathPath *> m_queue;
    std::vector<std::unique_ptr<CRailPathPath>> m_requests;
};

// The open list of a search: a binary min-heap of node indices by cost so far + estimate, of
// fixed capacity; a push into a full heap is refused.
template <class Index>
class COpenList {
public:
    static constexpr size_t kCapacity = 1000;

    COpenList() { m_heap.reserve(kCapacity); }

    void Clear() { m_heap.clear(); }
    bool IsEmpty() const { return m_heap.empty(); }
    size_t Size() const { return m_heap.size(); }
    Index At(size_t position) const { return m_heap[position]; }

    // key(index) gives the index's cost so far + estimate.
    template <class Key>
    bool Push(Index index, const Key &key)
    {
        if (m_heap.size() >= kCapacity)
            return false;
        m_heap.push_back(index);
        SiftUp(m_heap.size() - 1, key);
        return true;
    }
    template <class Key>
    Index PopMin(const Key &key)
    {
        const Index root = m_heap.front();
        m_heap.front() = m_heap.back();
        m_heap.pop_back();
        if (!m_heap.empty())
            SiftDown(0, key);
        return root;
    }
    // The heap place of the index, found by a linear scan; Size() when it is not there.
    size_t Find(Index index) const
    {
        for (size_t i = 0; i < m_heap.size(); ++i)
            if (m_heap[i] == index)
                return i;
        return m_heap.size();
    }
    // After the key of the entry at that place went down.
    template <class Key>
    void SiftUp(size_t position, const Key &key)
    {
        while (position > 0) {
            const size_t parent = (position + 1) / 2 - 1;
            if (!(key(m_heap[parent]) > key(m_heap[position])))
                break;
            std::swap(m_heap[parent], m_heap[position]);
            position = parent;
        }
    }

private:
    template <class Key>
    void SiftDown(size_t position, const Key &key)
    {
        for (;;) {
            const size_t left = 2 * position + 1;
            if (left >= m_heap.size())
                return;
            size_t child = left;
            if (left + 1 < m_heap.size() && key(m_heap[left + 1]) < key(m_heap[left]))
                child = left + 1;
            if (!(key(m_heap[child]) < key(m_heap[position])))
                return;
            std::swap(m_heap[child], m_heap[position]);
            position = child;
        }
    }

    std::vector<Index> m_heap;
};
