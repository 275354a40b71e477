// Resource handlers: one object per kind of resource, registered in a process-wide list when it
// is constructed (the newest is asked first). The resource registry asks the list for the first
// handler that claims a resource's type text and lets it load and unload the resource.
#pragma once

#include <cstdint>
#include <string>

struct RwStream;

void ShutdownResourceHandlers();
void RelistResourceHandlers();

namespace RWS {

class CResourceHandler {
public:
    // Inserts the handler at the front of the list.
    CResourceHandler();
    // Leaves the list when still in it.
    virtual ~CResourceHandler();
    CResourceHandler(const CResourceHandler &) = delete;
    CResourceHandler &operator=(const CResourceHandler &) = delete;

    virtual void OnSystemStart() {}
    virtual void OnSystemStop() {}
    virtual bool IsHandled(const char *type) = 0;
    // The resource read from size bytes of the stream, or null. `extra` takes a word the
    // registry keeps with the resource (0 when the handler stores none).
    virtual void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
                       uint32_t &extra) = 0;
    // True when the resource was released.
    virtual bool UnLoad(const char *type, void *resource) = 0;
    // True when a resource of the type and size loads nothing by its nature, so that Load's null
    // is no failure (a kind the handler claims but keeps nothing of, an empty text); a null from
    // Load for any other resource means its data could not be used.
    virtual bool LoadsNothing(const char * /*type*/, uint32_t /*size*/) { return false; }
    // Asked right after Load returned null: true when the resource's data was sound but names
    // what nobody has (a texture that no dictionary holds and no image file gives). Such a
    // resource is null, as the lookups of those who use it expect, and its level loads.
    virtual bool NamedWhatNobodyHas() const { return false; }
    // Asked right after Load returned null: true when the handler refused the resource's data
    // (named the problem on the debug stream), also for a kind that loads nothing by its nature:
    // data of another kind than its type says is a resource that did not load.
    virtual bool RefusedData() const { return false; }
    // True when a resource Load made (with its extra word) can be used as it is. A resource whose
    // bytes all read may still be of no use (a script that does not compile): false, with the
    // reason, and the registry takes it for one that did not load. Whatever the handler readies
    // ahead of use belongs here, so that what passes the load cannot fail later for its data.
    virtual bool CheckUsable(const char * /*name*/, const char * /*type*/, void * /*resource*/, uint32_t /*extra*/,
                             std::string & /*reason*/)
    {
        return true;
    }

    bool IsRegistered() const { return m_registered; }

private:
    friend void ::ShutdownResourceHandlers();
    friend void ::RelistResourceHandlers();
    bool m_registered = false;
};

}  // namespace RWS

// The first handler of the list whose IsHandled(type) is true, or null.
RWS::CResourceHandler *FindResourceHandler(const char *type);
// OnSystemStart / OnSystemStop on every handler, front to back.
void StartResourceHandlers();
void StopResourceHandlers();
// The engine's shutdown: takes every handler out of the list (they are not destroyed), so that
// nothing is loaded or unloaded through them once the engine is gone.
void ShutdownResourceHandlers();
// The next engine start: the handlers the shutdown took out (and that still exist) are listed
// again behind those constructed since, in their old order; a lookup made while an engine is
// initialised again does the same. A process starts its engine more than once only in tests and
// tools; the handlers it holds for the whole process come back.
void RelistResourceHandlers();
