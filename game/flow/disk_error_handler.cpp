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
