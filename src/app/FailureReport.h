// The process-level failure report: the one text a user sees when a run fails.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

/// The text with every control character but the CR LF line breaks written as "\xHH", so
/// that server text in a message cannot drive the terminal (clear it, move the cursor,
/// overwrite a line with a lone CR).
std::string VisibleText(std::string_view text);

/// "Exception CLASS in module MODULE at ADDRESS.\r\nMESSAGE[.]\r\n", the message shown as
/// VisibleText and the full stop added unless it is empty or already ends with one; cut to
/// at most 1023 characters.
std::string FormatFailureReport(const std::string& className, const std::string& moduleName,
                                uint32_t codeAddress, const std::string& message);

/// The class name and message of an escaped exception: our own classes name themselves;
/// standard-library exceptions are named after their type (out of memory as "EOutOfMemory").
struct TFailure {
    std::string ClassName;
    std::string Message;
};
TFailure DescribeFailure(std::exception_ptr failure);
