// Texture resources ("wbID_Texture"): the data is a file path; the texture of its last path
// component (extension included) is found or read into the current texture dictionary.
#pragma once

#include "framework/levels/resource_handler.h"

#include <string>

class CTextureResource : public RWS::CResourceHandler {
public:
    bool IsHandled(const char *type) override;
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;

    // The texture name a path text gives: cut three characters after its last ".", then the
    // part after the last "\" or "/". False for a text without ".".
    static bool TextureNameFromPath(const std::string &path, std::string &name);
};
