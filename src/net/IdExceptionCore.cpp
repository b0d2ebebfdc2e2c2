/*
 * Builds a socket-library load failure's message from its summary and system error code, and keeps
 * both and the system's text readable separately on the exception.
 */
#include "net/IdExceptionCore.h"

namespace {

std::string StubMessage(const std::string& summary, int32_t osErrorCode) {
    return osErrorCode == 0 ? summary : summary + ": " + SysErrorMessage(osErrorCode);
}

} // namespace

EIdWinsockStubError::EIdWinsockStubError(const std::string& summary, int32_t osErrorCode)
    : EIdException(StubMessage(summary, osErrorCode)), FOsErrorCode(osErrorCode),
      FOsErrorText(osErrorCode == 0 ? std::string() : SysErrorMessage(osErrorCode)),
      FSummary(summary) {}
