#include "platform/Exception.h"

#include <cstring>

std::string SysErrorMessage(int errorNumber) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '.' || message.back() == ' ' ||
                                static_cast<unsigned char>(message.back()) < ' ')) {
        message.pop_back();
    }
    return message;
}
