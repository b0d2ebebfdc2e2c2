// Root of every exception the system raises, and the platform's own failures
// (file streams), which stand outside the component exception tree.
#pragma once

#include <exception>
#include <string>

#include "platform/Format.h"

/// Root exception: holds the message and names its own class for the failure report.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    ~Exception() override = default;

    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const { return FMessage; }
    /// The class name shown in the process failure report.
    virtual const char* ClassName() const { return "Exception"; }

private:
    std::string FMessage;
};

/// Declares an exception class that inherits its parent's constructors and names itself.
#define VELTRO_DECLARE_EXCEPTION(Name, Parent)                                                     \
    class Name : public Parent {                                                                   \
    public:                                                                                        \
        using Parent::Parent;                                                                      \
        const char* ClassName() const override { return #Name; }                                   \
    };

/// A failed stream operation. A failure of the operating system carries its error number
/// (ErrorCode), so that a caller can tell it in words of its own; other failures carry 0.
class EStreamError : public Exception {
public:
    explicit EStreamError(std::string message, int errorCode = 0)
        : Exception(std::move(message)), FErrorCode(errorCode) {}
    const char* ClassName() const override { return "EStreamError"; }
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

/// A file could not be opened: "Cannot open file \"%s\". %s" (full path, system reason).
VELTRO_DECLARE_EXCEPTION(EFOpenError, EStreamError)
/// A file could not be created for writing.
VELTRO_DECLARE_EXCEPTION(EFCreateError, EStreamError)
/// A stream delivered fewer bytes than were required.
VELTRO_DECLARE_EXCEPTION(EReadError, EStreamError)
/// A stream accepted fewer bytes than were written.
VELTRO_DECLARE_EXCEPTION(EWriteError, EStreamError)

/// A value outside the range its type allows.
VELTRO_DECLARE_EXCEPTION(ERangeError, Exception)

/// A call of the operating system failed; the message names what and the system's reason.
VELTRO_DECLARE_EXCEPTION(EOSError, Exception)

/// The description of an operating-system error number, without trailing blanks and full stops.
std::string SysErrorMessage(int errorNumber);
