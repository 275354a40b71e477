// Basic types shared by every engine module: fixed-width integers, reals, colours and the
// intrusive circular lists the engine keeps its records in.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t RwInt8;
typedef uint8_t RwUInt8;
typedef int16_t RwInt16;
typedef uint16_t RwUInt16;
typedef int32_t RwInt32;
typedef uint32_t RwUInt32;
typedef int64_t RwInt64;
typedef uint64_t RwUInt64;
typedef float RwReal;
typedef char RwChar;
typedef RwInt32 RwBool;

static_assert(sizeof(RwReal) == 4, "stored reals are 4-byte IEEE floats");

// A colour of four unsigned 8-bit values in this order.
struct RwRGBA {
    RwUInt8 red;
    RwUInt8 green;
    RwUInt8 blue;
    RwUInt8 alpha;
};

// Circular doubly linked list: a link lives inside the record it chains, the list head is
// a link whose neighbours are itself when the list is empty.
struct RwLLLink {
    RwLLLink *next;
    RwLLLink *prev;
};

struct RwLinkList {
    RwLLLink link;
};

inline void rwLinkListInitialize(RwLinkList *list)
{
    list->link.next = &list->link;
    list->link.prev = &list->link;
}

inline bool rwLinkListEmpty(const RwLinkList *list) { return list->link.next == &list->link; }
inline RwLLLink *rwLinkListGetFirstLLLink(RwLinkList *list) { return list->link.next; }
inline RwLLLink *rwLinkListGetLastLLLink(RwLinkList *list) { return list->link.prev; }
inline RwLLLink *rwLinkListGetTerminator(RwLinkList *list) { return &list->link; }

inline void rwLLLinkInitialize(RwLLLink *link)
{
    link->next = nullptr;
    link->prev = nullptr;
}

inline bool rwLLLinkAttached(const RwLLLink *link) { return link->next != nullptr; }

// Puts the link first in the list.
inline void rwLinkListAddLLLink(RwLinkList *list, RwLLLink *link)
{
    link->next = list->link.next;
    link->prev = &list->link;
    list->link.next->prev = link;
    list->link.next = link;
}

// Puts the link last in the list.
inline void rwLinkListAppendLLLink(RwLinkList *list, RwLLLink *link)
{
    link->prev = list->link.prev;
    link->next = &list->link;
    list->link.prev->next = link;
    list->link.prev = link;
}

inline void rwLLLinkRemove(RwLLLink *link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = nullptr;
    link->prev = nullptr;
}

// The record that holds a link, from the link's address.
#define rwLLLinkGetData(linkPtr, type, member)                                                                         \
    (reinterpret_cast<type *>(reinterpret_cast<char *>(linkPtr) - offsetof(type, member)))
