// What the audio asks of the layers above it, as one record (see host/os/host_services.h).
#pragma once

#include "host/os/host_services.h"

struct AudioServices {
    // The current language's id for the speech lists ("Eng", ...): the localisation manager
    // answers it while it is there; without an answer (or a null one) the language is "Eng".
    const char *(*speechLanguage)() = nullptr;

    ServiceMembers Members() const { return {{"speechLanguage", speechLanguage != nullptr, false}}; }
};

// The program's one record.
AudioServices &GetAudioServices();
