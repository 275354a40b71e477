#include "framework/levels/texture_resource.h"

#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "framework/runtime/debug_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr const char *kType = "wbID_Texture";
// A path text longer than this is no path.
constexpr uint32_t kLongestPath = 4096;

}  // namespace

bool CTextureResource::TextureNameFromPath(const std::string &path, std::string &name)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string text = path.substr(0, std::min(path.size(), dot + 4));
    // A path followed by zero bytes keeps the path alone.
    text.resize(strnlen(text.c_str(), text.size()));
    const size_t slash = text.find_last_of("\\/");
    name = slash == std::string::npos ? text : text.substr(slash + 1);
    return !name.empty();
}

bool CTextureResource::IsHandled(const char *type) { return type && std::strcmp(type, kType) == 0; }

void *CTextureResource::Load(const char *name, const char *type, const char *, RwStream *stream, uint32_t size,
                             uint32_t &)
{
    if (size == 0 || !stream || !IsHandled(type))
        return nullptr;
    if (size > kLongestPath || RwStreamBytesRemaining(stream) < size) {
        GetDebugStream() << "texture resource '" << (name ? name : "") << "': a path of " << size << " bytes is refused"
                         << std::endl;
        return nullptr;
    }
    std::string path(size, '\0');
    if (RwStreamRead(stream, path.data(), size) != size)
        return nullptr;
    std::string textureName;
    if (!TextureNameFromPath(path, textureName)) {
        GetDebugStream() << "texture resource '" << (name ? name : "") << "': the path names no file" << std::endl;
        return nullptr;
    }
    return RwTextureRead(textureName.c_str(), nullptr);
}

bool CTextureResource::UnLoad(const char *type, void *resource)
{
    if (!IsHandled(type))
        return false;
    if (resource)
        RwTextureDestroy(static_cast<RwTexture *>(resource));
    return true;
}
