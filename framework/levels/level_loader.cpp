/*
 * Sets up a chunk dispatcher and its chunks unless one already exists, and takes down only what it
 * set up itself.
 */
#include "framework/levels/level_loader.h"

#include "framework/entities/entity_registry.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"

CLevelLoader::CLevelLoader()
{
    if (CStreamHandler::GetExisting())
        return;
    m_ownsDispatcher = true;
    CStreamHandler *const dispatcher = CStreamHandler::Create();
    RegisterMessageChunk();
    RegisterClassListChunk();
    RegisterEntityChunks();
    dispatcher->RegisterSkipChunk();
    RegisterResourceChunks();
}

CLevelLoader::~CLevelLoader()
{
    if (!m_ownsDispatcher)
        return;
    // The handler members are destroyed after this body, so they still exist while the resources
    // are unloaded.
    EntityRegistry::DeleteAll();
    ResourceRegistry::UnloadAll();
    UnregisterResourceChunks();
    UnregisterEntityChunks();
    UnregisterMessageChunk();
    CStreamHandler::DestroyInstance();
}
