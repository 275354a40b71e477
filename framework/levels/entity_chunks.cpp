/*
 * Turns chunks of a level stream into work on the entity registry: creating, updating and deleting
 * entities, sending a message by name and walking a class list. The entity handlers that need a
 * packet read the rest of their chunk into a buffer, open it as an attribute packet and find the
 * entity by the packet's instance id. An entity made with a count is a chain linked through its
 * next-instance pointers, with only its head entered in the registry here. The functions at the
 * end bind the handlers to their chunk types and release them again.
 */
#include "framework/levels/entity_chunks.h"

#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/entities/messages.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/debug_stream.h"
#include "framework/shared/framework_services.h"

#include <string>
#include <vector>

namespace {

// The rest of the chunk, which the dispatcher has limited the stream to.
bool ReadRest(const RwChunkHeaderInfo &header, LoadProgressStream &stream, std::vector<uint8_t> &bytes)
{
    // An empty remainder passes: nothing is read, zero equals zero, and opening the packet decides
    // whether no bytes are acceptable.
    const uint64_t available = stream.BytesAvailable();
    bytes.resize(size_t(available));
    if (stream.Read(bytes.data(), uint32_t(available)) != available) {
        ReportBadChunk(header, "could not be read to its end");
        return false;
    }
    return true;
}

bool OpenPacket(const RwChunkHeaderInfo &header, const std::vector<uint8_t> &bytes, AttributePacket &packet)
{
    if (AttributePacket::Open(bytes.data(), bytes.size(), packet, "level stream packet"))
        return true;
    ReportBadChunk(header, "holds no valid attribute packet");
    return false;
}

// The payload of the last "CAttributeHandler" command 1; 0 when there is none.
uint32_t ReadInstanceCount(const AttributePacket &packet)
{
    uint32_t count = 0;
    for (AttributeIterator it(packet, RWS::CAttributeHandler::TypeName()); !it.IsFinished(); it.Next())
        if (it.GetCommandId() == RWS::CAttributeHandler::kCmdInstanceCount)
            it.GetCommand().ReadUInt32(count);
    return count;
}

// Notes each resource the entity's packet refers to (its resource commands) that the registry
// does not hold: the entity, reading its attributes, went without it.
void NoteReferencesOfNothing(const AttributePacket &packet, const RWS::CAttributeHandler &entity)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        RwsGuid guid;
        // The order of the tests matters: the GUID is read only from an attach command, and the
        // registry is asked only once that read has filled it.
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource || !it.GetCommand().ReadGuid(guid) ||
            ResourceRegistry::FindByGuid(guid))
            continue;
        NoteResourceReferenceOfNothing(
            ResourceReferenceOfNothing{packet.GetInstanceId(), entity.GetClassName(), entity.GetInstanceName(), guid});
    }
}

void CreateEntity(const RwChunkHeaderInfo &header, LoadProgressStream &stream)
{
    // The flag stands before the packet, so it must be taken off the stream first; ReadRest takes
    // everything that is left.
    uint32_t persistent = 0;
    if (!stream.ReadUInt32(persistent)) {
        ReportBadChunk(header, "has no persistent flag");
        return;
    }
    std::vector<uint8_t> bytes;
    AttributePacket packet;
    if (!ReadRest(header, stream, bytes) || !OpenPacket(header, bytes, packet))
        return;

    // The packet is already open here, so a chunk that cannot be read or parsed leaves the
    // existing entity of that id untouched.
    const RwsGuid id = packet.GetInstanceId();
    // A creation replaces the entity of the same id, with its copies.
    if (RWS::CAttributeHandler *const old = EntityRegistry::FindById(id))
        old->DeleteEntity();

    // The count is the total including the first entity, so 0 and 1 both give a single one.
    uint32_t count = ReadInstanceCount(packet);
    if (count > kMaxInstanceCount) {
        GetDebugStream() << "level stream: " << packet.GetClassName() << " asks for " << count << " instances; "
                         << kMaxInstanceCount << " are made" << std::endl;
        count = kMaxInstanceCount;
    }

    RWS::CAttributeHandler *const first = ClassFactory::CreateByName(packet.GetClassName(), packet);
    if (!first) {
        // A class the factory cannot make is no damage to the stream: the chunk was read whole,
        // and the level goes on without the entity. One nobody registered is skipped silently; a
        // registered class whose creation failed (a behaviour the level holds already) is named.
        if (ClassFactory::IsRegistered(packet.GetClassName())) {
            // Held in a named string so that the pointer handed to ReportChunk stays valid for the
            // whole call.
            const std::string what = std::string("creates nothing: the creation of class '") + packet.GetClassName() +
                                     "' failed; the stream goes on";
            ReportChunk(header, what.c_str());
        }
        return;
    }
    first->SetNextInstance(nullptr);
    // Only the head is entered under the id. The copies are reached from it through the chain,
    // which is how UpdateEntity finds them.
    EntityRegistry::Add(first, id);
    NoteEntityMade(id);
    // Done once for the whole chain, since the copies are made from the same packet and would only
    // repeat the same references.
    NoteReferencesOfNothing(packet, *first);
    first->AddToNameIndex();
    if (const auto created = GetFrameworkServices().entityCreated)
        created();
    if (persistent)
        first->SetPersistent();

    RWS::CAttributeHandler *last = first;
    // Starts at 1 because the head exists already: a count of 3 makes two copies, linked as first,
    // copy 1, copy 2. A copy that cannot be made ends the loop, and the shorter chain built so far
    // stays.
    for (uint32_t i = 1; i < count; ++i) {
        RWS::CAttributeHandler *const copy = ClassFactory::CreateByName(packet.GetClassName(), packet);
        if (!copy)
            break;
        copy->SetNextInstance(nullptr);
        copy->AddToNameIndex();
        last->SetNextInstance(copy);
        last = copy;
    }
}

// Applies one packet to the entity of its id and to every copy chained behind it. An id the
// registry does not hold is passed over without a report.
void UpdateEntity(const RwChunkHeaderInfo &header, LoadProgressStream &stream)
{
    std::vector<uint8_t> bytes;
    AttributePacket packet;
    if (!ReadRest(header, stream, bytes) || !OpenPacket(header, bytes, packet))
        return;
    RWS::CAttributeHandler *handler = EntityRegistry::FindById(packet.GetInstanceId());
    if (!handler)
        return;
    // Called once per chunk however long the chain is, and only when there is an entity to update.
    if (const auto updated = GetFrameworkServices().attributeUpdated)
        updated();
    NoteReferencesOfNothing(packet, *handler);
    while (handler) {
        // The link is fetched before the attributes are handled, so the walk does not touch this
        // instance again after its own code has run.
        RWS::CAttributeHandler *const next = handler->GetNextInstance();
        handler->HandleAttributes(packet);
        handler = next;
    }
}

// The packet serves only to name the entity by its instance id; its commands are not looked at. An
// unknown id does nothing.
void DeleteEntity(const RwChunkHeaderInfo &header, LoadProgressStream &stream)
{
    std::vector<uint8_t> bytes;
    AttributePacket packet;
    if (!ReadRest(header, stream, bytes) || !OpenPacket(header, bytes, packet))
        return;
    if (RWS::CAttributeHandler *const handler = EntityRegistry::FindById(packet.GetInstanceId()))
        handler->DeleteEntity();
}

// Needs nothing from the chunk, so header and stream stay unused; entities marked persistent at
// their creation are the ones meant to remain.
void DeleteLevelEntities(const RwChunkHeaderInfo &, LoadProgressStream &) { EntityRegistry::DeleteNonPersistent(); }

void IgnoredWords(const RwChunkHeaderInfo &header, LoadProgressStream &stream)
{
    uint32_t first = 0, second = 0;
    if (!stream.ReadUInt32(first) || !stream.ReadUInt32(second))
        ReportBadChunk(header, "is shorter than its two words");
}

// The message id lives only for this call: it is registered under the name read from the chunk,
// sent, and unregistered, which keeps the registrations balanced. The name string outlives all
// three steps.
void SendMessage(const RwChunkHeaderInfo &header, LoadProgressStream &stream)
{
    std::string name;
    if (!stream.ReadString(name)) {
        ReportBadChunk(header, "has a message name without its end");
        return;
    }
    MessageId id;
    RegisterMsg(id, name.c_str(), nullptr);
    SendMsgIfLinked(id, 0);
    UnRegisterMsg(id);
}

void ClassList(const RwChunkHeaderInfo &header, LoadProgressStream &stream)
{
    uint32_t count = 0;
    if (!stream.ReadUInt32(count)) {
        ReportBadChunk(header, "has no count");
        return;
    }
    // The count sizes no buffer, it only bounds the loop. With a count of 5 but three pairs
    // present, the fourth pass fails to read, reports the chunk and stops.
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        uint32_t number = 0;
        if (!stream.ReadString(name) || !stream.ReadUInt32(number)) {
            ReportBadChunk(header, "lists fewer classes than its count");
            return;
        }
        (void)ClassFactory::IsRegistered(name.c_str());
    }
}

}  // namespace

// Two chunk types share CreateEntity, so either one creates an entity in the same way.
void RegisterEntityChunks()
{
    CStreamHandler *const handler = CStreamHandler::GetInstance();
    handler->RegisterChunkHandler(kChunkCreateEntity, CreateEntity);
    handler->RegisterChunkHandler(kChunkUpdateEntity, UpdateEntity);
    handler->RegisterChunkHandler(kChunkDeleteEntity, DeleteEntity);
    handler->RegisterChunkHandler(kChunkDeleteLevelEntities, DeleteLevelEntities);
    handler->RegisterChunkHandler(kChunkIgnoredWords, IgnoredWords);
    handler->RegisterChunkHandler(kChunkCreateEntityAlso, CreateEntity);
}

void UnregisterEntityChunks()
{
    // Asks for the existing handler rather than the instance used for registering, and has nothing
    // to undo when there is none.
    CStreamHandler *const handler = CStreamHandler::GetExisting();
    if (!handler)
        return;
    // This list must match the registrations above; a type added there and not here would stay
    // bound after this call.
    for (uint32_t type : {kChunkCreateEntity, kChunkUpdateEntity, kChunkDeleteEntity, kChunkDeleteLevelEntities,
                          kChunkIgnoredWords, kChunkCreateEntityAlso})
        handler->UnregisterChunkHandler(type);
}

void RegisterMessageChunk() { CStreamHandler::GetInstance()->RegisterChunkHandler(kChunkSendMessage, SendMessage); }

// Kept apart from the entity chunks, so message sending can be bound and released independently of
// them.
void UnregisterMessageChunk()
{
    if (CStreamHandler *const handler = CStreamHandler::GetExisting())
        handler->UnregisterChunkHandler(kChunkSendMessage);
}

void RegisterClassListChunk() { CStreamHandler::GetInstance()->RegisterChunkHandler(kChunkClassList, ClassList); }

