// The framework chunks that create, update and delete entities, send named messages, list
// classes and are ignored; the chunk dispatcher calls them (stream_handler.h).
#pragma once

#include <cstdint>

// At most this many entities are made from one creation packet ("CAttributeHandler" command 1):
// a larger count is cut to it and reported, so one chunk cannot make billions of entities.
constexpr uint32_t kMaxInstanceCount = 1024;

// 1796 and 1819 create, 1797 update, 1805 delete, 1806 delete the level's entities, 1818 two
// ignored words.
void RegisterEntityChunks();
void UnregisterEntityChunks();
// 1810: sends the named message with data 0 to whoever linked to it.
void RegisterMessageChunk();
void UnregisterMessageChunk();
// 1820: a list of class names, looked up and otherwise ignored.
void RegisterClassListChunk();

// An entity created from a stream, and an update packet about to be applied, are told through the
// framework's services (entityCreated, attributeUpdated).
