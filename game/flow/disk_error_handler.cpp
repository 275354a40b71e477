#include "game/flow/disk_error_handler.h"

#include "framework/runtime/debug_stream.h"
#include "framework/runtime/runtime_configuration.h"
#include "game/flow/requester.h"

#include <string>

namespace {

// The text's codes (ISO 8859-1 and beyond) as UTF-8, for the debug stream.
std::string Utf8(const WideText &text)
{
    std::string out;
    for (size_t i = 0; i < text.Length(); ++i) {
        const uint16_t code = text[i];
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace

CDiskErrorHandler::CDiskErrorHandler() : m_requester(std::make_unique<CRequester>()) {}

CDiskErrorHandler::~CDiskErrorHandler() = default;

void CDiskErrorHandler::StartUp()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    if (!config || !config->IsDesignMode())
        Create();
}

bool CDiskErrorHandler::TellPlayer(int32_t messageType, int32_t reasonTextId)
{
    CDiskErrorHandler *const handler = GetExisting();
    if (!handler || handler->m_requester->IsOpen())
        return false;
    WideText message = CRequester::GetMessageText(messageType);
    if (reasonTextId >= 0) {
        message.Append(uint16_t(' '));
        message.Append(WideText(reasonTextId));
    }
    GetDebugStream() << "CDiskErrorHandler: the player is told: " << Utf8(message).c_str() << "\n";
    GetDebugStream().flush();
    handler->m_requester->ShowMessage(message, CRequester::kTimed, kMessageMs, 0);
    return true;
}
