#include "framework/levels/texture_resource.h"

#include "engine/core/engine.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "framework/runtime/debug_stream.h"
#include "host/os/data_files.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr const char *kType = "wbID_Texture";
// A path text longer than this is no path.
constexpr uint32_t kLongestPath = 4096;

// The engine's read that the teller wraps while one is installed, and the textures told this run
// (by name and mask).
RwTextureCallBackRead g_engineRead = nullptr;
std::set<std::pair<std::string, std::string>> g_told;

RwTexture *ReadOrTell(const RwChar *name, const RwChar *maskName)
{
    const uint64_t failures = OsDataFolderFailures();
    RwTexture *const texture = g_engineRead ? g_engineRead(name, maskName) : nullptr;
    if (texture || !name)
        return texture;
    const std::string mask = maskName ? maskName : "";
    if (g_told.emplace(name, mask).second && OsDataFolderFailures() == failures) {
        GetDebugStream() << "texture '" << name << "'" << (mask.empty() ? "" : " (mask '" + mask + "')")
                         << ": no texture dictionary holds it and no image file gives it; what names it goes "
                            "without it"
                         << std::endl;
    }
    return nullptr;
}

}  // namespace

CTextureMissesTold::CTextureMissesTold()
{
    // The texture module exists while the engine runs; a nested scope finds the teller installed.
    if (RWSRCGLOBAL(engineStatus) != rwENGINESTATUSSTARTED || RwTextureGetReadCallback() == ReadOrTell)
        return;
    g_engineRead = RwTextureGetReadCallback();
    RwTextureSetReadCallback(ReadOrTell);
    m_installed = true;
}

CTextureMissesTold::~CTextureMissesTold()
{
    if (!m_installed)
        return;
    if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED && RwTextureGetReadCallback() == ReadOrTell)
        RwTextureSetReadCallback(g_engineRead);
    g_engineRead = nullptr;
}

void CTextureResource::OnSystemStart() { g_told.clear(); }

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

size_t CTextureResource::ControlCharacterInPath(const std::string &path)
{
    const size_t dot = path.rfind('.');
    const size_t cut = dot == std::string::npos ? path.size() : std::min(path.size(), dot + 4);
    const size_t end = strnlen(path.c_str(), cut);
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F)
            return i;
    }
    return std::string::npos;
}

bool CTextureResource::IsHandled(const char *type) { return type && std::strcmp(type, kType) == 0; }

void *CTextureResource::Load(const char *name, const char *type, const char *, RwStream *stream, uint32_t size,
                             uint32_t &)
{
    m_textureMissing = false;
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
    // A path is one line of text: data with a control character in what the name is taken
    // from (a script, a model's bytes typed as a texture) is no path, and no texture anyone
    // could hold.
    if (const size_t at = ControlCharacterInPath(path); at != std::string::npos) {
        GetDebugStream() << "texture resource '" << (name ? name : "") << "': its data is no path (byte " << at
                         << " is a control character)" << std::endl;
        return nullptr;
    }
    std::string textureName;
    if (!TextureNameFromPath(path, textureName)) {
        GetDebugStream() << "texture resource '" << (name ? name : "") << "': the path names no file" << std::endl;
        return nullptr;
    }
    RwTexture *const texture = RwTextureRead(textureName.c_str(), nullptr);
    m_textureMissing = texture == nullptr;
    return texture;
}

bool CTextureResource::UnLoad(const char *type, void *resource)
{
    if (!IsHandled(type))
        return false;
    if (resource)
        RwTextureDestroy(static_cast<RwTexture *>(resource));
    return true;
}
