// The process-level failure report: the one text a user sees when a run fails.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

/// "Exception CLASS in module MODULE at ADDRESS.\r\nMESSAGE[.]\r\n", the message shown as
/// VisibleText (for a UTF-8 locale or not) and the full stop added unless it is empty or
/// already ends with one; cut to at most 1023 characters.
std::string FormatFailureReport(const std::string& className, const std::string& moduleName,
                                uint32_t codeAddress, const std::string& message, bool utf8);

/// The class name and message of an escaped exception: our own classes name themselves;
/// standard-library exceptions are named after their type (out of memory as "EOutOfMemory").
struct TFailure {
    std::string ClassName;
    std::string Message;
};
TFailure DescribeFailure(std::exception_ptr failure);
