// The disk-error handler: a requester kept ready for the whole run of the game (not in design
// mode) so that a disk error can be put to the player without making one at that moment. The
// save manager tells the player through it of a save it cannot use and of a save it could not
// write, the scene manager of a level whose stream could not be read.
#pragma once

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <cstdint>
#include <memory>

class CRequester;

class CDiskErrorHandler : public CSingleton<CDiskErrorHandler, 20>, public IObject {
public:
    ~CDiskErrorHandler() override;

    // The engine start makes the handler unless the run is in design mode (the workspace
    // reports its own errors); the engine stop deletes it with DestroyInstance.
    static void StartUp();

    CRequester &GetRequester() { return *m_requester; }

    // How long a message stays up.
    static constexpr int32_t kMessageMs = 3000;
    // Shows the requester's message of the type (CRequester::Show), followed by the localised text
    // of the reason when one is given, for kMessageMs, the game paused meanwhile, and writes what
    // the player was told on the debug stream; false when it could not be shown (no handler, or
    // its requester is up already).
    static bool TellPlayer(int32_t messageType, int32_t reasonTextId = -1);

private:
    friend class CSingleton<CDiskErrorHandler, 20>;
    CDiskErrorHandler();

    std::unique_ptr<CRequester> m_requester;
};
