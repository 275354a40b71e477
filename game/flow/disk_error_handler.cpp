#include "game/flow/disk_error_handler.h"

#include "framework/runtime/runtime_configuration.h"
#include "game/flow/requester.h"

CDiskErrorHandler::CDiskErrorHandler() : m_requester(std::make_unique<CRequester>()) {}

CDiskErrorHandler::~CDiskErrorHandler() = default;

void CDiskErrorHandler::StartUp()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    if (!config || !config->IsDesignMode())
        Create();
}

bool CDiskErrorHandler::TellPlayer(int32_t messageType)
{
    CDiskErrorHandler *const handler = GetExisting();
    if (!handler || handler->m_requester->IsOpen())
        return false;
    handler->m_requester->Show(messageType, CRequester::kTimed, kMessageMs, 0);
    return true;
}
