// The Windows home of the system's error texts: FormatMessage's text of a system error code.
#include "platform/Exception.h"

#include <windows.h>

namespace {

// Wine has no text for some codes (such as 10060); the number then says what happened.
constexpr const char* RSUnknownSystemError = "System error %d";

} // namespace

std::string SysErrorMessage(int errorNumber) {
    char buffer[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(errorNumber), 0, buffer, sizeof buffer, nullptr);
    std::string message(buffer, length);
    while (!message.empty() && (message.back() == '.' || message.back() == ' ' ||
                                static_cast<unsigned char>(message.back()) < ' ')) {
        message.pop_back();
    }
    return message.empty() ? Format(RSUnknownSystemError, {errorNumber}) : message;
}
