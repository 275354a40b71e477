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
    uint16_t linkCount = 0;      // links made through this handle and not yet undone
    uint16_t registrations = 0;  // registrations this handle holds on its record

    MessageId() = default;
    // A copy holds one registration of its own on the record (none when unregistered).
    MessageId(const MessageId &other);
    // Drops what this handle held on another record first, then holds one registration on
    // the source's record; links made through the old handle are not carried over.
    MessageId &operator=(const MessageId &other);

    bool IsRegistered() const { return record != nullptr; }

    // One registration more or less on the handle and its record. Dropping the last one
    // forgets the record (and frees it when nothing else holds or links it).
    void AddRegistration();
    void DropRegistration();
    void AddLinkCount() { ++linkCount; }
    void DropLinkCount()
    {
        if (linkCount)
            --linkCount;
    }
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
    CEventHandler(const CEventHandler &) = delete;
    CEventHandler &operator=(const CEventHandler &) = delete;
    // Tells the listeners of "iMsgOnDeleteEntity" (data: this handler) that it goes, then
    // removes every link it still has, so no message reaches it after it is freed.
    virtual ~CEventHandler();
    virtual void HandleEvents(const EventMessage &message) = 0;

    // LinkMsg on this handler when the handle is registered.
    void LinkToMsg(MessageId &id, const char *type, uint16_t priority = 0x8000);
    // Moves the handle to the message of the new name and type and links this handler to it
    // at the default priority (after unlinking from and unregistering the old one).
    void RegisterAndLinkMsg(MessageId &id, const char *name, const char *type);
    // Moves the handle to the message of the new name and type; links nothing.
    static void ReRegisterMsg(MessageId &id, const char *name, const char *type);
    // Disables the handler and queues it for deletion at the end of the current logic tick.
    void QueueDelete();
    // Disables every handler linked to the message and queues each for deletion.
    static void QueueDeleteLinkedHandlers(MessageId &id);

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
// The handler's link priority; -1 when the handle is unregistered, -2 when not linked.
int GetLinkPriority(const RWS::CEventHandler *handler, const MessageId &id);
// How many times the handler is linked to the message (0 when not linked).
uint32_t GetLinkCount(const RWS::CEventHandler *handler, const MessageId &id);

// False only when the message has no link at all. Random delivery calls one enabled handler
// drawn from the engine's random generator and ignores the result word.
bool SendMsg(EventMessage &message, bool random = false);
// Delivers to that one handler when it is non-null and enabled and the message registered.
void SendMsgToHandler(EventMessage &message, RWS::CEventHandler *handler);
void SendMsgToHandler(MessageId &id, RWS::CEventHandler *handler);
// Sends with data 0 when the handle is registered and linked; false otherwise.
bool SendMsgIfLinked(MessageId &id, uintptr_t data = 0);
// Deletes every handler linked to the message, each once however often it was linked.
void DeleteHandlersLinkedTo(MessageId &id);

// The handler-deletion messages, registered by the framework start.
extern MessageId iMsgDeleteEventHandler;
extern MessageId iMsgDeleteEntity;
extern MessageId iMsgOnDeleteEntity;
void RegisterDeletionMessages();
void UnRegisterDeletionMessages();

// The name a message was registered under (without its data type).
const char *GetMessageName(const CRegisteredMsgs *record, char *buffer, unsigned size);
