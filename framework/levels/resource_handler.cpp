#include "framework/levels/resource_handler.h"

#include "engine/core/engine.h"

#include <algorithm>
#include <list>
#include <vector>

namespace {

// Built by the first handler constructed (before the program's entry, by the static handlers)
// and kept to the end of the process, so handlers destroyed at exit still find it.
std::list<RWS::CResourceHandler *> *g_handlers = nullptr;

// The handlers an engine shutdown took out of the list, in list order, until the next start.
std::list<RWS::CResourceHandler *> *g_stoodDown = nullptr;

std::list<RWS::CResourceHandler *> &Handlers()
{
    if (!g_handlers)
        g_handlers = new std::list<RWS::CResourceHandler *>();
    return *g_handlers;
}

// The handlers as they stand, so that a handler's start or stop may change the list.
std::vector<RWS::CResourceHandler *> Snapshot()
{
    return g_handlers ? std::vector<RWS::CResourceHandler *>(g_handlers->begin(), g_handlers->end())
                      : std::vector<RWS::CResourceHandler *>();
}

}  // namespace

namespace RWS {

CResourceHandler::CResourceHandler()
{
    Handlers().push_front(this);
    m_registered = true;
}

CResourceHandler::~CResourceHandler()
{
    if (m_registered && g_handlers)
        g_handlers->remove(this);
    else if (g_stoodDown)
        g_stoodDown->remove(this);  // never listed again
    m_registered = false;
}

}  // namespace RWS

RWS::CResourceHandler *FindResourceHandler(const char *type)
{
    // Handlers an engine's shutdown took out come back once an engine is there again.
    if (g_stoodDown && !g_stoodDown->empty() && rwEngineInstance &&
        RWSRCGLOBAL(engineStatus) != rwENGINESTATUSIDLE)
        RelistResourceHandlers();
    if (!g_handlers || !type)
        return nullptr;
    for (RWS::CResourceHandler *handler : *g_handlers)
        if (handler->IsHandled(type))
            return handler;
    return nullptr;
}

void StartResourceHandlers()
{
    for (RWS::CResourceHandler *handler : Snapshot())
        handler->OnSystemStart();
}

void StopResourceHandlers()
{
    for (RWS::CResourceHandler *handler : Snapshot())
        handler->OnSystemStop();
}

void ShutdownResourceHandlers()
{
    if (!g_handlers)
        return;
    if (!g_stoodDown)
        g_stoodDown = new std::list<RWS::CResourceHandler *>();
    for (RWS::CResourceHandler *handler : *g_handlers) {
        handler->m_registered = false;
        g_stoodDown->push_back(handler);
    }
    g_handlers->clear();
}

void RelistResourceHandlers()
{
    if (!g_stoodDown)
        return;
    for (RWS::CResourceHandler *handler : *g_stoodDown) {
        Handlers().push_back(handler);
        handler->m_registered = true;
    }
    g_stoodDown->clear();
}
