// What loading a level needs of the framework when the framework system is not started (tools,
// benchmarks, fuzzing): the chunk dispatcher with the entity, message, class-list, skip and
// resource chunks, and the framework's resource handlers. A running framework system has all
// of it already; then the loader adds nothing.
#pragma once

#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/text_resource.h"
#include "framework/levels/texture_resource.h"
#include "framework/levels/world_geometry_resource.h"

class CLevelLoader {
public:
    CLevelLoader();
    // Deletes the entities and unloads the resources still there, then takes down what the
    // constructor set up.
    ~CLevelLoader();
    CLevelLoader(const CLevelLoader &) = delete;
    CLevelLoader &operator=(const CLevelLoader &) = delete;

private:
    bool m_ownsDispatcher = false;
    RWS::CEngineResource m_engineResources;
    RWS::CTextResource m_texts;
    CTextureResource m_textures;
    CWorldGeometryResource m_worldGeometry;
    CEntityNameListResource m_names;
};
