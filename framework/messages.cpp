/*
 * Keeps a global list of message records and delivers events to the handlers linked to them. A
 * MessageId points to a shared record, found by the text of name plus type, so handles registered
 * alike reach the same receivers. Each record carries its links in priority order behind a
 * sentinel, and SendMsg walks them through the record's cursor, which unlinking adjusts so that
 * handlers can drop links during delivery. Registration has to come before linking or sending,
 * since a handle without a record makes both do nothing.
 */
#include "framework/messages.h"

#include <cstdio>
#include <cstring>

MessageId iMsgDeleteEventHandler;
MessageId iMsgDeleteEntity;
MessageId iMsgOnDeleteEntity;

namespace {

CRegisteredMsgs *g_head = nullptr;

char *CopyText(const char *text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char *const copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Starts behind the sentinel, which stands for no handler. A handler has at most one link per
// record, because LinkMsg searches here before it adds one.
CLinkedMsg *FindLink(const CRegisteredMsgs *record, const RWS::CEventHandler *handler)
{
    for (CLinkedMsg *link = record->sentinel.next; link; link = link->next)
        if (link->handler == handler)
            return link;
    return nullptr;
}

// Takes the record off the global list and frees its texts. Links are not freed here, so the
// caller first makes sure there are none.
void FreeRecord(CRegisteredMsgs *record)
{
    if (record->prev)
        record->prev->next = record->next;
    else
        g_head = record->next;
    if (record->next)
        record->next->prev = record->prev;
    delete[] record->key;
    delete[] record->type;
    delete record;
}

void UnlinkAndFree(CRegisteredMsgs *record, CLinkedMsg *link)
{
    // A handler may unlink itself or others while it handles a message. If the link delivery would
    // visit next goes away, the cursor has to move past it or SendMsg would follow freed memory.
    if (record->cursor == link)
        record->cursor = link->next;
    // The sentinel is in front of every real link, so prev is never null here.
    link->prev->next = link->next;
    if (link->next)
        link->next->prev = link->prev;
    delete link;
}

}  // namespace

// Shifts and xors one character at a time: "ab" gives (97 << 1) ^ 98 = 160. A character is shifted
// out completely after 32 more, so long texts with the same last 32 characters collide and equal
// hashes still need a text comparison. Characters are sign-extended, so the result doesn't depend
// on whether plain char is signed.
uint32_t HashString(const char *text)
{
    uint32_t hash = 0;
    if (!text)
        return 0;
    for (const char *p = text; *p; ++p)
        hash = (hash << 1) ^ uint32_t(int32_t(static_cast<signed char>(*p)));
    return hash;
}

bool HashedStringEquals(uint32_t hash1, uint32_t hash2, const char *text1, const char *text2)
{
    if (hash1 != hash2)
        return false;
    // Two missing texts count as equal, a missing and a present one do not; this also keeps null
    // away from strcmp.
    if (!text1 || !text2)
        return text1 == text2;
    return std::strcmp(text1, text2) == 0;
}

void RegisterMsg(MessageId &id, const char *name, const char *type)
{
    const size_t nameLength = name ? std::strlen(name) : 0;
    const size_t typeLength = type ? std::strlen(type) : 0;
    if (nameLength + typeLength == 0) {
        id.record = nullptr;
        return;
    }
    // The key is name and type run together, such as "iMsgOnDeleteEntityCEventHandler*";
    // nameLength later tells where the name ends.
    char *const key = new char[nameLength + typeLength + 1];
    if (nameLength)
        std::memcpy(key, name, nameLength);
    if (typeLength)
        std::memcpy(key + nameLength, type, typeLength);
    key[nameLength + typeLength] = '\0';
    const uint32_t a = HashString(key);
    const uint32_t b = HashString(type);

    CRegisteredMsgs *record = nullptr;
    // Shortcut for a handle that already holds this key and type: only the counts go up. A
    // registration without a type goes through the list search below instead, with the same effect
    // on the counts.
    if (id.registrations && id.record && HashedStringEquals(a, id.record->keyHash, key, id.record->key)) {
        if (id.record->type && type && HashedStringEquals(b, id.record->typeHash, type, id.record->type)) {
            ++id.record->registrations;
            ++id.registrations;
            delete[] key;
            return;
        }
    }
    for (CRegisteredMsgs *r = g_head; r; r = r->next) {
        if (r->key && r->keyHash == a && std::strcmp(r->key, key) == 0) {
            record = r;
            break;
        }
    }
    if (record) {
        // A record made without a type takes the first one given under the same key; a type
        // already set is kept.
        if (!record->type && type) {
            record->type = CopyText(type);
            record->typeHash = b;
        }
        delete[] key;
    } else {
        record = new CRegisteredMsgs{};
        record->sentinel.priority = 0xFFFF;
        record->sentinel.linkCount = 1;
        record->key = key;
        record->type = CopyText(type);
        record->nameLength = uint32_t(nameLength);
        record->keyHash = a;
        record->typeHash = b;
        record->next = g_head;
        if (g_head)
            g_head->prev = record;
        g_head = record;
    }
    id.record = record;
    ++record->registrations;
    ++id.registrations;
}

void UnRegisterMsg(MessageId &id)
{
    CRegisteredMsgs *const record = id.record;
    if (!record)
        return;
    // A handle with no registrations of its own just lets go of the record and leaves the shared
    // count alone.
    if (id.registrations == 0) {
        id.record = nullptr;
        return;
    }
    --record->registrations;
    if (--id.registrations == 0)
        id.record = nullptr;
    // The record outlives its last registration while handlers are still linked, so their links
    // stay valid.
    if (record->registrations == 0 && !record->sentinel.next)
        FreeRecord(record);
}

// Returns false only when the types differ. An unregistered handle returns true although nothing
// was linked, so use IsLinked to find out whether a link exists.
bool LinkMsg(RWS::CEventHandler *handler, MessageId &id, const char *type, uint16_t priority)
{
    CRegisteredMsgs *const record = id.record;
    if (!record)
        return true;
    ++id.linkCount;
    // Linking again only raises the count; the link keeps its first priority and place, and needs
    // as many UnLinkMsg calls to go away.
    if (CLinkedMsg *existing = FindLink(record, handler)) {
        ++existing->linkCount;
        return true;
    }
    if (type && record->type && !HashedStringEquals(HashString(type), record->typeHash, type, record->type))
        return false;
    CLinkedMsg *const link = new CLinkedMsg{nullptr, nullptr, handler, 1, priority};
    CLinkedMsg *current = &record->sentinel;
    // Stops at the first gap where the priority fits. With links 0x9000, 0x8000 and a new 0x8000,
    // the walk passes 0x9000 and stops in front of the old 0x8000, which puts the newest first
    // among equals.
    while (current->next && !(current->priority >= priority && priority >= current->next->priority))
        current = current->next;
    link->next = current->next;
    link->prev = current;
    if (current->next)
        current->next->prev = link;
    current->next = link;
    return true;
}

void UnLinkMsg(RWS::CEventHandler *handler, MessageId &id)
{
    CRegisteredMsgs *const record = id.record;
    if (!record || id.linkCount == 0 || !record->key)
        return;
    CLinkedMsg *const link = FindLink(record, handler);
    if (!link)
        return;
    --id.linkCount;
    if (--link->linkCount == 0)
        UnlinkAndFree(record, link);
}

bool IsLinked(const RWS::CEventHandler *handler, const MessageId &id)
{
    return id.record && FindLink(id.record, handler) != nullptr;
}

// The return value tells that links existed, not that a handler ran: disabled handlers are skipped
// and the answer is still true. Whether the message was consumed is in message.result.
bool SendMsg(EventMessage &message)
{
    CRegisteredMsgs *const record = message.id;
    if (!record || !record->sentinel.next)
        return false;
    record->inDispatch = 1;
    for (CLinkedMsg *link = record->sentinel.next; link; link = record->cursor) {
        // The next link is stored before the handler runs, because the handler may free its own
        // link. Afterwards the loop reads the cursor, which UnlinkAndFree has kept valid, and not
        // link->next.
        record->cursor = link->next;
        if (link->handler && link->handler->m_enabled) {
            link->handler->HandleEvents(message);
            if (message.result)
                break;
        }
    }
    record->cursor = nullptr;
    record->inDispatch = 0;
    return true;
}

bool SendMsgIfLinked(MessageId &id, uintptr_t data)
{
    if (!id.record || !id.record->sentinel.next)
        return false;
    // The message is local, so a result set by a handler stops delivery but doesn't reach the
    // caller.
    EventMessage message;
    message.id = id.record;
    message.data = data;
    return SendMsg(message);
}

void DeleteHandlersLinkedTo(MessageId &id)
{
    CRegisteredMsgs *const record = id.record;
    if (!record)
        return;
    // Each deletion unlinks the handler from this and other messages in its destructor, so
    // take the head afresh every time and drop the link ourselves when it is still there.
    while (CLinkedMsg *link = record->sentinel.next) {
        // Read before the link that holds the pointer is freed.
        RWS::CEventHandler *const handler = link->handler;
        UnlinkAndFree(record, link);
        // The count is unsigned and 16 bits wide, so taking one from 0 would wrap to 65535.
        if (id.linkCount)
            --id.linkCount;
        delete handler;
    }
}

void RWS::CEventHandler::LinkToMsg(MessageId &id, const char *type, uint16_t priority)
{
    if (id.record)
        LinkMsg(this, id, type, priority);
}

// Disabling stops deliveries at once, while the object stays alive, so a handler can call this
// from its own HandleEvents. The link to iMsgDeleteEntity serves as the queue entry, and
// DeleteHandlersLinkedTo on that handle does the deleting. Queuing twice only raises the link
// count. Before RegisterDeletionMessages has run, the handler is disabled but not queued.
void RWS::CEventHandler::QueueDelete()
{
    m_enabled = 0;
    LinkMsg(this, iMsgDeleteEntity, nullptr, kDefaultMsgPriority);
}

void RegisterDeletionMessages()
{
    RegisterMsg(iMsgDeleteEventHandler, "iMsgDeleteEventHandler", nullptr);
    RegisterMsg(iMsgDeleteEntity, "iMsgDeleteEntity", nullptr);
    RegisterMsg(iMsgOnDeleteEntity, "iMsgOnDeleteEntity", "CEventHandler*");
}

void UnRegisterDeletionMessages()
{
    UnRegisterMsg(iMsgDeleteEventHandler);
    UnRegisterMsg(iMsgDeleteEntity);
    UnRegisterMsg(iMsgOnDeleteEntity);
}

// Prints the first nameLength characters of the key, which leaves the type off: 18 characters for
// "iMsgOnDeleteEntity". Longer names are cut to fit the buffer with its terminator, and an unknown
// record gives an empty text.
const char *GetMessageName(const CRegisteredMsgs *record, char *buffer, unsigned size)
{
    if (!buffer || size == 0)
        return "";
    buffer[0] = '\0';
    if (record && record->key)
        std::snprintf(buffer, size, "%.*s", int(record->nameLength), record->key);
    return buffer;
}
