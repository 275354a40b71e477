// The error module (core module 1): the pending error lives in the engine record.
#include "engine/core/error.h"

#include <cstdarg>

#include "engine/core/engine.h"

namespace {

constexpr RwInt32 errorModuleId = 0x40F;

struct ErrorModule {
    RwInt32 offset = -1;
    // Set when the module opens in an engine record, cleared when that record goes away:
    // before the first start and after close nothing is recorded.
    bool recording = false;
};

ErrorModule errorModule;

RwError *PendingError() { return rwEngineModuleData<RwError>(errorModule.offset); }

void *ErrorModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    errorModule.offset = offset;
    errorModule.recording = true;
    RwError *const pending = PendingError();
    pending->pluginID = 0;
    pending->errorCode = rwERRORNOERROR;
    return instance;
}

void *ErrorModuleClose(void *instance, RwInt32, RwInt32)
{
    // The pending error stays: errors posted between stop and close can still be read.
    return instance;
}

bool IsNoError(const RwError *error) { return error->pluginID == 0 && error->errorCode == rwERRORNOERROR; }

}  // namespace

RwInt32 RwErrorMakeCode(RwInt32 code, ...) { return code; }

const RwError *RwErrorSet(const RwError *error)
{
    if (!error || !errorModule.recording || !rwEngineIsOpen()) {
        return error;
    }
    RwError *const pending = PendingError();
    if (!IsNoError(pending)) {
        return error;
    }
    if (error->errorCode & rwERRORCOMMONBIT) {
        pending->pluginID = 0;
    } else {
        pending->pluginID = error->pluginID;
    }
    pending->errorCode = error->errorCode;
    return error;
}

RwError *RwErrorGet(RwError *error)
{
    if (!error) {
        return nullptr;
    }
    if (!errorModule.recording || !rwEngineIsOpen()) {
        error->pluginID = 0;
        error->errorCode = rwERRORNOERROR;
        return error;
    }
    RwError *const pending = PendingError();
    *error = *pending;
    pending->pluginID = 0;
    pending->errorCode = rwERRORNOERROR;
    return error;
}

RwInt32 rwErrorModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(RwError), errorModuleId, ErrorModuleOpen, ErrorModuleClose);
}

void rwErrorEngineRecordDiscarded() { errorModule.recording = false; }
