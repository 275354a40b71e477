// Texture resources ("wbID_Texture"): the data is a file path; the texture of its last path
// component (extension included) is found or read into the current texture dictionary.
#pragma once

#include "framework/levels/resource_handler.h"

#include <string>

class CTextureResource : public RWS::CResourceHandler {
public:
    // A new run names each texture nobody has anew.
    void OnSystemStart() override;
    bool IsHandled(const char *type) override;
    // Null for data that is no path (a text without ".", or one with a control character:
    // refused, see NamedWhatNobodyHas) and for a path whose texture the engine cannot find.
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;
    // The last Load's path was sound and its texture is nowhere.
    bool NamedWhatNobodyHas() const override { return m_textureMissing; }

    // The texture name a path text gives: cut three characters after its last ".", then the
    // part after the last "\" or "/". False for a text without ".".
    static bool TextureNameFromPath(const std::string &path, std::string &name);

    // Where the text a path's name is taken from (up to three characters after its last ".",
    // or its first zero byte) holds a control character (below 0x20, or 0x7F), or npos.
    static size_t ControlCharacterInPath(const std::string &path);

private:
    bool m_textureMissing = false;
};

// While one lives, a texture that no dictionary holds and no image file gives is named once a
// run on the debug stream, whoever reads it (a texture resource, a world's or a model's
// material): what names it loads without it and draws untextured, and the name is the only
// trace of the loss. Where the read met a data file it could not open, that file was named
// instead. Resources load under one (ResourceRegistry); nested ones add nothing.
class CTextureMissesTold {
public:
    CTextureMissesTold();
    ~CTextureMissesTold();
    CTextureMissesTold(const CTextureMissesTold &) = delete;
    CTextureMissesTold &operator=(const CTextureMissesTold &) = delete;

private:
    bool m_installed = false;
};
