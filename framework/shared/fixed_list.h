// A doubly linked list whose nodes all come from one array allocated at construction.
#pragma once

#include "framework/shared/memory_category.h"

#include <cstddef>
#include <new>

// Holds a bounded number of values in insertion order without allocating per element. One block of
// nodes is shared between a ring closed by m_sentinel and a singly linked free list headed by
// m_free: an insert moves a node from the free list into the ring, and Unlink destroys its value
// and gives it back. As the sentinel stays in the ring, linking and unlinking need no special case
// for an empty list. N is the memory category of the block, not the capacity.
template <class T, int N>
class CFixedList {
    struct Node {
        Node *next;
        Node *previous;
        // Raw bytes, so T needs no default constructor; a value exists here only between
        // InsertBefore and Unlink.
        alignas(T) unsigned char storage[sizeof(T)];
        T &Value() { return *std::launder(reinterpret_cast<T *>(storage)); }
    };

public:
    explicit CFixedList(int capacity) : m_capacity(capacity > 0 ? capacity : 0)
    {
        m_sentinel.next = m_sentinel.previous = &m_sentinel;
        if (m_capacity > 0) {
            const MemoryCategoryScope scope(N);
            m_nodes = static_cast<Node *>(::operator new(sizeof(Node) * static_cast<size_t>(m_capacity)));
        }
        // Chains the nodes through next alone: a capacity of 3 gives 0, 1, 2, then null.
        for (int i = 0; i < m_capacity; ++i)
            m_nodes[i].next = i + 1 < m_capacity ? &m_nodes[i + 1] : nullptr;
        m_free = m_capacity > 0 ? m_nodes : nullptr;
    }
    virtual ~CFixedList()
    {
        // The values must be destroyed first, since operator delete only releases the raw block.
        Clear();
        ::operator delete(m_nodes);
    }
    CFixedList(const CFixedList &) = delete;
    CFixedList &operator=(const CFixedList &) = delete;

    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    // Also true of a list of capacity zero, which has no nodes.
    bool IsFull() const { return m_free == nullptr; }

    // Both refuse (return false) when every node is in use; the list never allocates.
    bool PushBack(const T &value) { return InsertBefore(&m_sentinel, value); }
    bool PushFront(const T &value) { return InsertBefore(m_sentinel.next, value); }

    // The list must not be empty: the ring then leads back to the sentinel, which holds no value.
    T &Front() { return m_sentinel.next->Value(); }
    T &Back() { return m_sentinel.previous->Value(); }

    void PopFront()
    {
        if (m_count > 0)
            Unlink(m_sentinel.next);
    }
    // Removes the first element equal to the value; false when there is none.
    bool Remove(const T &value)
    {
        for (Node *node = m_sentinel.next; node != &m_sentinel; node = node->next) {
            if (node->Value() == value) {
                Unlink(node);
                return true;
            }
        }
        return false;
    }
    void Clear()
    {
        while (m_count > 0)
            Unlink(m_sentinel.next);
    }

    template <class F>
    void ForEach(F &&visit)
    {
        // The visitor must not remove the element it is given, because Unlink points that node's
        // next into the free list.
        for (Node *node = m_sentinel.next; node != &m_sentinel; node = node->next)
            visit(node->Value());
    }

private:
    bool InsertBefore(Node *position, const T &value)
    {
        Node *const node = m_free;
        if (!node)
            return false;
        m_free = node->next;
        new (node->storage) T(value);
        node->next = position;
        node->previous = position->previous;
        // Goes before the next line, which overwrites the position->previous it reads.
        position->previous->next = node;
        position->previous = node;
        ++m_count;
        return true;
    }
    void Unlink(Node *node)
    {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        node->Value().~T();
        node->next = m_free;
        m_free = node;
        --m_count;
    }

    int m_count = 0;
    Node m_sentinel{};
    int m_capacity;
    Node *m_nodes = nullptr;
    Node *m_free = nullptr;
};
