/*
 * Keeps registered messages as records on one global list and delivers events along each record's
 * priority-ordered list of links. RegisterMsg finds or creates the record and stores it in the
 * caller's handle, LinkMsg hangs a handler on it, and SendMsg walks the links, so a handle must be
 * registered before it can link or send. Registrations and links are counted separately, and
 * either kind keeps a record alive. Handlers may unlink or be destroyed during a delivery, because
 * the record's cursor is moved past a link before that link is freed.
 */
#include "framework/entities/messages.h"

#include "engine/core/random.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Until RegisterDeletionMessages runs these handles are unregistered: QueueDelete then only
// disables its handler, and the destructor sends no notice.
MessageId iMsgDeleteEventHandler;
MessageId iMsgDeleteEntity;
MessageId iMsgOnDeleteEntity;

namespace {

// Newest record first. A record that has lost its last registration but still has links stays
// here, so registering the same key again finds it with those links in place.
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

// LinkMsg counts repeated links instead of adding nodes, so a handler has at most one link per
// record and the first match is the only one.
CLinkedMsg *FindLink(const CRegisteredMsgs *record, const RWS::CEventHandler *handler)
{
    for (CLinkedMsg *link = record->sentinel.next; link; link = link->next)
        if (link->handler == handler)
            return link;
    return nullptr;
}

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
    // A delivery may be about to visit this link: move its cursor on first, or it would continue
    // from freed memory.
    if (record->cursor == link)
        record->cursor = link->next;
    link->prev->next = link->next;
    if (link->next)
        link->next->prev = link->prev;
    delete link;
}

// A record dies with its last registration and its last link; one that a delivery is
// walking stays until a later unlink or unregistration finds it idle.
void FreeRecordIfUnused(CRegisteredMsgs *record)
{
    if (record->registrations == 0 && !record->sentinel.next && !record->inDispatch)
        FreeRecord(record);
}

// Removes the handler's link from a record whatever its count; the handle that made the
// links (when known) forgets them too.
void RemoveLinkEntirely(CRegisteredMsgs *record, RWS::CEventHandler *handler, MessageId *handle)
{
    CLinkedMsg *const link = FindLink(record, handler);
    if (!link)
        return;
    // A link can hold counts from several handles, so the subtraction stops at zero: handle 3 and
    // link 2 leave 1, handle 1 and link 2 leave 0.
    if (handle)
        handle->linkCount = uint16_t(handle->linkCount > link->linkCount ? handle->linkCount - link->linkCount : 0);
    UnlinkAndFree(record, link);
}

void Deliver(EventMessage &message, CRegisteredMsgs *record)
{
    for (CLinkedMsg *link = record->sentinel.next; link; link = record->cursor) {
        // Step the cursor before the call, since the handler may unlink or destroy itself. A link
        // inserted directly after the current one during the call is therefore missed until the
        // next send.
        record->cursor = link->next;
        if (link->handler && link->handler->m_enabled) {
            link->handler->HandleEvents(message);
            if (message.result)
                break;
        }
    }
}

void DeliverToOneAtRandom(EventMessage &message, CRegisteredMsgs *record)
{
    // Two passes over the same links: the first counts enabled handlers, the second stops at the
    // drawn one. With three enabled and a random number of 7, 7 % 3 is 1, so the second enabled
    // handler gets the event.
    uint32_t count = 0;
    for (CLinkedMsg *link = record->sentinel.next; link; link = record->cursor) {
        record->cursor = link->next;
        if (link->handler && link->handler->m_enabled)
            ++count;
    }
    if (count == 0)
        return;
    uint32_t remaining = RwRandomNext() % count;
    for (CLinkedMsg *link = record->sentinel.next; link; link = record->cursor) {
        record->cursor = link->next;
        if (!link->handler || !link->handler->m_enabled)
            continue;
        if (remaining-- == 0) {
            link->handler->HandleEvents(message);
            return;
        }
    }
}

}  // namespace

// The copy starts with no links of its own. MessageId has no destructor, so the registration taken
// here lasts until UnRegisterMsg or DropRegistration gives it back.
MessageId::MessageId(const MessageId &other) : record(other.record), linkCount(0), registrations(0)
{
    if (record)
        AddRegistration();
}

MessageId &MessageId::operator=(const MessageId &other)
{
    if (this == &other)
        return *this;
    CRegisteredMsgs *const source = other.record;
    if (record != source) {
        // What this handle held on its old record would otherwise keep that record alive.
        while (record && registrations)
            DropRegistration();
        record = source;
        registrations = 0;
        linkCount = 0;
    }
    if (record)
        AddRegistration();
    return *this;
}

void MessageId::AddRegistration()
{
    if (!record)
        return;
    ++record->registrations;
    ++registrations;
}

void MessageId::DropRegistration() { UnRegisterMsg(*this); }

// Order matters, and a character is shifted out after 32 further steps, so different texts can
// share a hash. For "ab": 97, then 194 ^ 98 = 160; "ba" gives 165. Bytes from 0x80 up are
// sign-extended and so also flip the upper bits.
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
    // Null and an empty text both hash to 0; this keeps them apart, with null equal only to null.
    if (!text1 || !text2)
        return text1 == text2;
    return std::strcmp(text1, text2) == 0;
}

// Looks records up by name and type run together, so "Foo" with "Bar" and "FooBar" without a type
// reach the same record.
void RegisterMsg(MessageId &id, const char *name, const char *type)
{
    const size_t nameLength = name ? std::strlen(name) : 0;
    const size_t typeLength = type ? std::strlen(type) : 0;
    if (nameLength + typeLength == 0) {
        id.record = nullptr;
        return;
    }
    char *const key = new char[nameLength + typeLength + 1];
    if (nameLength)
        std::memcpy(key, name, nameLength);
    if (typeLength)
        std::memcpy(key + nameLength, type, typeLength);
    key[nameLength + typeLength] = '\0';
    const uint32_t a = HashString(key);
    const uint32_t b = HashString(type);

    CRegisteredMsgs *record = nullptr;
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
        // A record first registered without a type takes the type of the first later registration
        // that names one; LinkMsg can compare types from then on.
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
    if (id.registrations == 0) {
        id.record = nullptr;
        return;
    }
    if (record->registrations)
        --record->registrations;
    if (--id.registrations == 0)
        id.record = nullptr;
    FreeRecordIfUnused(record);
}

// Returns true for an unregistered handle although nothing is linked; false means that the types
// differ. A handler already linked keeps its old priority and only gains a count.
bool LinkMsg(RWS::CEventHandler *handler, MessageId &id, const char *type, uint16_t priority)
{
    CRegisteredMsgs *const record = id.record;
    if (!record)
        return true;
    ++id.linkCount;
    if (CLinkedMsg *existing = FindLink(record, handler)) {
        ++existing->linkCount;
        return true;
    }
    if (type && record->type && !HashedStringEquals(HashString(type), record->typeHash, type, record->type))
        return false;
    CLinkedMsg *const link = new CLinkedMsg{nullptr, nullptr, handler, 1, priority};
    CLinkedMsg *current = &record->sentinel;
    // Stops before the first link whose priority is not higher. With 0x9000 and 0x8000 in the
    // list, a new 0x8000 goes between them.
    while (current->next && !(current->priority >= priority && priority >= current->next->priority))
        current = current->next;
    link->next = current->next;
    link->prev = current;
    if (current->next)
        current->next->prev = link;
    current->next = link;
    return true;
}

// Undoes one link, and no more than this handle made: a copied handle starts at 0 and undoes none.
// A handler linked twice is still linked after the first call.
void UnLinkMsg(RWS::CEventHandler *handler, MessageId &id)
{
    CRegisteredMsgs *const record = id.record;
    if (!record || id.linkCount == 0 || !record->key)
        return;
    CLinkedMsg *const link = FindLink(record, handler);
    if (!link)
        return;
    --id.linkCount;
    if (--link->linkCount == 0) {
        UnlinkAndFree(record, link);
        FreeRecordIfUnused(record);
    }
}

bool IsLinked(const RWS::CEventHandler *handler, const MessageId &id)
{
    return id.record && FindLink(id.record, handler) != nullptr;
}

int GetLinkPriority(const RWS::CEventHandler *handler, const MessageId &id)
{
    if (!id.record)
        return -1;
    const CLinkedMsg *const link = FindLink(id.record, handler);
    return link ? int(link->priority) : -2;
}

uint32_t GetLinkCount(const RWS::CEventHandler *handler, const MessageId &id)
{
    const CLinkedMsg *const link = id.record ? FindLink(id.record, handler) : nullptr;
    return link ? link->linkCount : 0;
}

bool SendMsg(EventMessage &message, bool random)
{
    CRegisteredMsgs *const record = message.id;
    if (!record || !record->sentinel.next)
        return false;
    record->inDispatch = 1;
    if (random)
        DeliverToOneAtRandom(message, record);
    else
        Deliver(message, record);
    record->cursor = nullptr;
    record->inDispatch = 0;
    return true;
}

void SendMsgToHandler(EventMessage &message, RWS::CEventHandler *handler)
{
    CRegisteredMsgs *const record = message.id;
    if (!record || !handler || !handler->m_enabled)
        return;
    record->inDispatch = 1;
    record->cursor = nullptr;
    handler->HandleEvents(message);
    record->cursor = nullptr;
    record->inDispatch = 0;
}

void SendMsgToHandler(MessageId &id, RWS::CEventHandler *handler)
{
    EventMessage message;
    message.id = id.record;
    SendMsgToHandler(message, handler);
}

bool SendMsgIfLinked(MessageId &id, uintptr_t data)
{
    if (!id.record || !id.record->sentinel.next)
        return false;
    EventMessage message;
    message.id = id.record;
    message.data = data;
    return SendMsg(message);
}

void DeleteHandlersLinkedTo(MessageId &id)
{
    // The handle's registration must keep the record alive through the loop, as each destructor
    // calls FreeRecordIfUnused on the records it passes. The handlers must come from new, since
    // they are freed with delete.
    CRegisteredMsgs *const record = id.record;
    if (!record)
        return;
    // A destructor may queue or delete other handlers (through "iMsgOnDeleteEntity"), so take
    // the head afresh every time. The link goes first, whatever its count: a handler queued
    // twice is deleted once.
    while (CLinkedMsg *link = record->sentinel.next) {
        RWS::CEventHandler *const handler = link->handler;
        RemoveLinkEntirely(record, handler, &id);
        delete handler;
    }
}

RWS::CEventHandler::~CEventHandler()
{
    // The derived parts are already gone: the notice must not come back to this handler.
    m_enabled = 0;
    if (CRegisteredMsgs *const notice = iMsgOnDeleteEntity.record; notice && notice->sentinel.next) {
        EventMessage message;
        message.id = notice;
        message.data = reinterpret_cast<uintptr_t>(this);
        SendMsg(message);
    }
    // These two links are removed with their handles, so that the handles' link counts drop as
    // well; the loop below knows no handle for the others.
    if (iMsgDeleteEventHandler.record)
        RemoveLinkEntirely(iMsgDeleteEventHandler.record, this, &iMsgDeleteEventHandler);
    if (iMsgDeleteEntity.record)
        RemoveLinkEntirely(iMsgDeleteEntity.record, this, &iMsgDeleteEntity);
    // A handler freed while still linked elsewhere would be called from freed memory by the
    // next delivery of that message; its remaining links go with it.
    for (CRegisteredMsgs *record = g_head; record;) {
        CRegisteredMsgs *const next = record->next;
        RemoveLinkEntirely(record, this, nullptr);
        FreeRecordIfUnused(record);
        record = next;
    }
}

void RWS::CEventHandler::LinkToMsg(MessageId &id, const char *type, uint16_t priority)
{
    if (id.record)
        LinkMsg(this, id, type, priority);
}

// Unlinking comes first: UnRegisterMsg may clear the handle's record, and UnLinkMsg could not find
// the link any more. An empty name and type leave the handle unregistered and nothing linked.
void RWS::CEventHandler::RegisterAndLinkMsg(MessageId &id, const char *name, const char *type)
{
    UnLinkMsg(this, id);
    UnRegisterMsg(id);
    RegisterMsg(id, name, type);
    if (id.record)
        LinkMsg(this, id, type, kDefaultMsgPriority);
}

void RWS::CEventHandler::ReRegisterMsg(MessageId &id, const char *name, const char *type)
{
    UnRegisterMsg(id);
    RegisterMsg(id, name, type);
}

void RWS::CEventHandler::QueueDelete()
{
    m_enabled = 0;
    LinkMsg(this, iMsgDeleteEntity, nullptr, kDefaultMsgPriority);
}

void RWS::CEventHandler::QueueDeleteLinkedHandlers(MessageId &id)
{
    if (!id.record)
        return;
    // Queueing links to "iMsgDeleteEntity", which may be this very message: collect first.
    std::vector<RWS::CEventHandler *> handlers;
    for (const CLinkedMsg *link = id.record->sentinel.next; link; link = link->next)
        if (link->handler)
            handlers.push_back(link->handler);
    for (RWS::CEventHandler *const handler : handlers)
        handler->QueueDelete();
}

void RegisterDeletionMessages()
{
    RegisterMsg(iMsgDeleteEventHandler, "iMsgDeleteEventHandler", nullptr);
    RegisterMsg(iMsgDeleteEntity, "iMsgDeleteEntity", nullptr);
    // The type is part of the key: a listener that registers this name without "CEventHandler*"
    // gets another record and no notice.
    RegisterMsg(iMsgOnDeleteEntity, "iMsgOnDeleteEntity", "CEventHandler*");
}

void UnRegisterDeletionMessages()
{
    UnRegisterMsg(iMsgDeleteEventHandler);
    UnRegisterMsg(iMsgDeleteEntity);
    UnRegisterMsg(iMsgOnDeleteEntity);
}

// The precision cuts the type off the key: of "iMsgOnDeleteEntityCEventHandler*" the first 18
// characters are printed. A short buffer gets a shortened, terminated name; a null record gives an
// empty one.
const char *GetMessageName(const CRegisteredMsgs *record, char *buffer, unsigned size)
{
    if (!buffer || size == 0)
        return "";
    buffer[0] = '\0';
    if (record && record->key)
        std::snprintf(buffer, size, "%.*s", int(record->nameLength), record->key);
    return buffer;
}
