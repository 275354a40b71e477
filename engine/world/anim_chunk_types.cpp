/*
 * Tells the chunk-tree walker about four chunk ids, one registered as a container and three as
 * plug-in data, each with a readable name beside it.
 */
#include "engine/world/anim_chunk_types.h"

#include "engine/core/chunk.h"
#include "engine/core/chunk_tree.h"
#include "engine/world/hanim.h"
#include "engine/world/user_data.h"
#include "engine/world/uvanim.h"

void RpAnimationRegisterChunkTypes()
{
    RtChunkTreeRegisterContainer(rwID_UVANIMDICT, "UV animation dictionary");
    RtChunkTreeRegisterPluginData(rwID_HANIMPLUGIN, "animation hierarchy");
    RtChunkTreeRegisterPluginData(rwID_UVANIMPLUGIN, "UV animation");
    RtChunkTreeRegisterPluginData(rwID_USERDATAPLUGIN, "user data");
}
