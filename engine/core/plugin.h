// Plug-in registries: per object type, blocks of extension data with constructors,
// destructors, copy functions and stream callbacks; the extension chunk (type 3).
#pragma once

#include "engine/core/types.h"

struct RwStream;

typedef void *(*RwPluginObjectConstructor)(void *object, RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef void *(*RwPluginObjectDestructor)(void *object, RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef void *(*RwPluginObjectCopy)(void *dstObject, const void *srcObject, RwInt32 offsetInObject,
                                    RwInt32 sizeInObject);
typedef RwStream *(*RwPluginDataChunkReadCallBack)(RwStream *stream, RwInt32 binaryLength, void *object,
                                                   RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef RwStream *(*RwPluginDataChunkWriteCallBack)(RwStream *stream, RwInt32 binaryLength, const void *object,
                                                    RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef RwInt32 (*RwPluginDataChunkGetSizeCallBack)(const void *object, RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef RwBool (*RwPluginDataChunkAlwaysCallBack)(void *object, RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef RwBool (*RwPluginDataChunkClaimCallBack)(void *object, RwInt32 offsetInObject, RwInt32 sizeInObject,
                                                 RwInt32 extraData);

struct RwPluginRegistry;

struct RwPluginRegEntry {
    RwInt32 offset;
    RwInt32 size;
    RwUInt32 pluginID;
    RwPluginDataChunkReadCallBack readCB;
    RwPluginDataChunkWriteCallBack writeCB;
    RwPluginDataChunkGetSizeCallBack getSizeCB;
    RwPluginDataChunkAlwaysCallBack alwaysCB;
    RwPluginDataChunkClaimCallBack claimCB;
    RwPluginObjectConstructor constructCB;
    RwPluginObjectDestructor destructCB;
    RwPluginObjectCopy copyCB;
    RwPluginRegEntry *nextRegEntry;
    RwPluginRegEntry *prevRegEntry;
    RwPluginRegistry *parentRegistry;
};

struct RwPluginRegistry {
    RwInt32 sizeOfStruct;      // base record plus all plug-in data registered so far
    RwInt32 origSizeOfStruct;  // base record
    RwInt32 maxSizeOfStruct;   // 0: no limit
    RwInt32 staticAlloc;       // 1 after RwPluginRegistrySetStaticPluginsSize
    RwPluginRegEntry *firstRegEntry;
    RwPluginRegEntry *lastRegEntry;
};

// A registry for a base record of the given size, for static initialisation.
constexpr RwPluginRegistry RwPluginRegistryInitializer(RwInt32 baseSize)
{
    return RwPluginRegistry{baseSize, baseSize, 0, 0, nullptr, nullptr};
}

// Plug-in data starts at a multiple of 8 and takes a multiple of 8 bytes, so data holding
// pointers is aligned on this 64-bit build.
constexpr RwInt32 rwPLUGINOFFSETALIGNMENT = 8;

// Registration, only while no engine record is open.
RwInt32 RwPluginRegistryAddPlugin(RwPluginRegistry *registry, RwInt32 size, RwUInt32 pluginID,
                                  RwPluginObjectConstructor constructCB, RwPluginObjectDestructor destructCB,
                                  RwPluginObjectCopy copyCB);
RwInt32 RwPluginRegistryRegisterStream(RwPluginRegistry *registry, RwUInt32 pluginID,
                                       RwPluginDataChunkReadCallBack readCB, RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwPluginRegistryRegisterStreamAlways(RwPluginRegistry *registry, RwUInt32 pluginID,
                                             RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RwPluginRegistrySetStreamClaimCallback(RwPluginRegistry *registry, RwUInt32 pluginID,
                                               RwPluginDataChunkClaimCallBack claimCB);
RwInt32 RwPluginRegistryGetPluginOffset(const RwPluginRegistry *registry, RwUInt32 pluginID);
RwBool RwPluginRegistrySetStaticPluginsSize(RwPluginRegistry *registry, RwInt32 size);

// Objects.
const RwPluginRegistry *RwPluginRegistryInitObject(const RwPluginRegistry *registry, void *object);
const RwPluginRegistry *RwPluginRegistryDeInitObject(const RwPluginRegistry *registry, void *object);
const RwPluginRegistry *RwPluginRegistryCopyObject(const RwPluginRegistry *registry, void *dstObject,
                                                   const void *srcObject);
const RwPluginRegistry *RwPluginRegistryInvokeClaim(const RwPluginRegistry *registry, RwUInt32 pluginID, void *object,
                                                    RwInt32 extraData);

// The extension chunk.
RwInt32 RwPluginRegistryGetSize(const RwPluginRegistry *registry, const void *object);
const RwPluginRegistry *RwPluginRegistryWriteDataChunks(const RwPluginRegistry *registry, RwStream *stream,
                                                        const void *object);
const RwPluginRegistry *RwPluginRegistryReadDataChunks(const RwPluginRegistry *registry, RwStream *stream,
                                                       void *object);
const RwPluginRegistry *RwPluginRegistrySkipDataChunks(const RwPluginRegistry *registry, RwStream *stream);

// Before RwEngineInit: registry-entry freelist block parameters.
void RwPluginRegistrySetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// Opened by RwEngineInit (the registry-entry freelist), closed by RwEngineTerm (which empties
// every registry, so that a new init starts without plug-ins).
RwBool RwPluginRegistryOpen();
void RwPluginRegistryClose();
