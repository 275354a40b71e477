// Framework messages: named broadcast channels. A message is registered by name (and the name
// of the data type it carries); receivers derived from RWS::CEventHandler link to it with a
// 16-bit priority (higher first, the newest first among equals) and get each EventMessage
// sent to it. A receiver that sets the result word stops delivery.
#pragma once

#include <cstdint>

namespace RWS {
class CEventHandler;
}

struct CRegisteredMsgs;

struct CLinkedMsg {
    CLinkedMsg *next;
    CLinkedMsg *prev;
    RWS::CEventHandler *handler;
    uint32_t linkCount;
    uint16_t priority;
};

struct CRegisteredMsgs {
    CLinkedMsg *cursor;   // the link delivery visits next
    CLinkedMsg sentinel;  // priority 0xFFFF: insertion at the head needs no special case
    char *key;            // name followed directly by the data type
    char *type;           // null when registered without one
    uint32_t nameLength;  // the name's part of the key
    uint32_t keyHash;
    uint32_t typeHash;
    CRegisteredMsgs *next;
    CRegisteredMsgs *prev;
    uint32_t registrations;
    uint32_t inDispatch;
};

struct MessageId {
    CRegisteredMsgs *record = nullptr;
    uint16_t linkCount = 0;
    uint16_t registrations = 0;

    bool IsRegistered() const { return record != nullptr; }
};

struct EventMessage {
    CRegisteredMsgs *id = nullptr;
    uintptr_t data = 0;  // a number or a pointer, by the message's data type
    uint32_t result = 0;
};

namespace RWS {

class CEventHandler {
public:
    CEventHandler() = default;
    virtual ~CEventHandler() = default;
    virtual void HandleEvents(const EventMessage &message) = 0;

    void LinkToMsg(MessageId &id, const char *type, uint16_t priority = 0x8000);
    // Disables the handler and queues it for deletion at the end of the current logic tick.
    void QueueDelete();

    uint32_t m_enabled = 1;
};

}  // namespace RWS

constexpr uint16_t kDefaultMsgPriority = 0x8000;

uint32_t HashString(const char *text);
bool HashedStringEquals(uint32_t hash1, uint32_t hash2, const char *text1, const char *text2);

void RegisterMsg(MessageId &id, const char *name, const char *type);
void UnRegisterMsg(MessageId &id);
bool LinkMsg(RWS::CEventHandler *handler, MessageId &id, const char *type, uint16_t priority = kDefaultMsgPriority);
void UnLinkMsg(RWS::CEventHandler *handler, MessageId &id);
bool IsLinked(const RWS::CEventHandler *handler, const MessageId &id);

// False only when the message has no link at all.
bool SendMsg(EventMessage &message);
// Sends with data 0 when the handle is registered and linked; false otherwise.
bool SendMsgIfLinked(MessageId &id, uintptr_t data = 0);
// Deletes every handler linked to the message.
void DeleteHandlersLinkedTo(MessageId &id);

// The handler-deletion messages, registered by the framework start.
extern MessageId iMsgDeleteEventHandler;
extern MessageId iMsgDeleteEntity;
extern MessageId iMsgOnDeleteEntity;
void RegisterDeletionMessages();
void UnRegisterDeletionMessages();

// The name a message was registered under (without its data type).
const char *GetMessageName(const CRegisteredMsgs *record, char *buffer, unsigned size);
