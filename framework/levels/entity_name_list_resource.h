// Entity-name lists ("wbID_ENTITYNAMELIST"): text lines of a GUID in registry form followed by
// the entity's name, which the entity registry gives to the entities of those GUIDs. Every
// loaded list adds to one process-wide list; unloading any of them empties it.
#pragma once

#include "framework/entities/attribute_packet.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/resource_handler.h"

#include <cstddef>
#include <string>

// The handles Load returns: they mark a list as loaded and are never dereferenced.
constexpr uintptr_t kFirstEntityNameList = 0x1337C0DE;
constexpr uintptr_t kLaterEntityNameList = 0xDEADBEEF;

class CEntityNameListResource : public RWS::CResourceHandler {
public:
    bool IsHandled(const char *type) override;
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;

    // Appends the records of the text's lines (the last line needs no line break; blank lines
    // are passed over). A list with a line that does not start with a GUID in registry form, or
    // whose name does not fit a record, is damaged: nothing of it is appended, false with the
    // reason.
    bool ParseList(const char *text, size_t size, std::string &problem);

    static const EntityNameRecord *GetRecords();
    static size_t GetRecordCount();

private:
    uint8_t m_firstList = 1;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces and hyphens ignored): the fields in text
// order, 32-, 16- and 16-bit numbers then eight bytes, as the GUID's bytes in memory. False
// when the text holds fewer than 32 hexadecimal digits or anything else.
bool ParseGuidText(const std::string &text, RwsGuid &guid);
// The registry form of a GUID, braces included.
std::string FormatGuidText(const RwsGuid &guid);
