// Text resources ("TEXT", "SCRIPT"): the bytes of the data with a terminating zero added; the
// registry's extra word is the data size. A script is of use only when it compiles.
#pragma once

#include "framework/levels/resource_handler.h"

namespace RWS {

class CTextResource : public CResourceHandler {
public:
    bool IsHandled(const char *type) override;
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;
    // An empty text.
    bool LoadsNothing(const char *, uint32_t size) override { return size == 0; }
    // A script compiles (its text or precompiled chunk, under its name as the game runs it); the
    // compiler's message is the reason when it does not.
    bool CheckUsable(const char *name, const char *type, void *resource, uint32_t extra, std::string &reason) override;
};

}  // namespace RWS
