// The disk-error handler: a requester kept ready for the whole run of the game (not in design
// mode) so that a disk error could be put to the player without making one at that moment.
// Nothing shows it yet.
#pragma once

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <memory>

class CRequester;

class CDiskErrorHandler : public CSingleton<CDiskErrorHandler, 20>, public IObject {
public:
    ~CDiskErrorHandler() override;

    // The engine start makes the handler unless the run is in design mode (the workspace
    // reports its own errors); the engine stop deletes it with DestroyInstance.
    static void StartUp();

    CRequester &GetRequester() { return *m_requester; }

private:
    friend class CSingleton<CDiskErrorHandler, 20>;
    CDiskErrorHandler();

    std::unique_ptr<CRequester> m_requester;
};
