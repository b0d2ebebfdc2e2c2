/*
 * Lets the program stand in for sendmail: it reads that command's flags into the program's own
 * send options and turns a failure into an exit code. ReadSendmailArguments walks the flags with
 * one index, which its helpers may move on, and takes the rest as recipients. CutAtLoneDot and
 * SendmailFromField work on the message input and the sender, and SendmailExitCode translates the
 * exception that ended a run.
 */
#include "app/SendmailMode.h"

#include "app/ConfigFile.h"
#include "net/IdExceptionCore.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

namespace {

// sysexits.h
constexpr int ExUsage = 64;
constexpr int ExNoInput = 66;
constexpr int ExUnavailable = 69;
constexpr int ExSoftware = 70;
constexpr int ExTempFail = 75;
constexpr int ExConfig = 78;

constexpr const char* SendmailFlag = "--sendmail";

// Flags callers pass that change nothing here: deliver mode, errors by exit code, deliver
// now, 8-bit body (announced anyway when the message has 8-bit bytes and the server offers it).
constexpr const char* IgnoredFlags[] = {"-bm", "-oem", "-odi", "-B8BITMIME", "-Am", "-Ac"};

// The whole flag has to match, so "-odb" is not ignored and ends as an unknown flag.
bool IsIgnored(const std::string& flag) {
    for (const char* ignored : IgnoredFlags) {
        if (flag == ignored) {
            return true;
        }
    }
    return false;
}

// The value of a flag written "-fvalue" or "-f value".
std::string FlagValue(const std::vector<std::string>& arguments, std::size_t& index) {
    const std::string& flag = arguments[index];
    if (flag.size() > 2) {
        return flag.substr(2);
    }
    // Moves the caller's index onto the value, so that its loop then goes past it; flag still
    // refers to the earlier argument and can name it in the message.
    if (++index >= arguments.size()) {
        throw ESendmailUsage("sendmail: " + flag + " needs a value.");
    }
    return arguments[index];
}

void AddRecipient(std::string& list, const std::string& recipient) {
    list += (list.empty() ? "" : ", ") + recipient;
}

// Returns false with index unchanged for a flag it does not know, so that the caller can report
// it. When a flag is repeated, the last value stays.
bool TakeValueFlag(const std::vector<std::string>& arguments, std::size_t& index,
                   TSendmailRequest& request) {
    const std::string& flag = arguments[index];
    if (flag.size() < 2 || flag[0] != '-') {
        return false;
    }
    TSendOptions& options = request.Options;
    switch (flag[1]) {
    case 'f':
        options.From = FlagValue(arguments, index);
        return true;
    case 'F':
        request.FullName = FlagValue(arguments, index);
        return true;
    case 'N':
        options.Dsn = "notify=" + FlagValue(arguments, index);
        return true;
    case 'A':
        options.Account = FlagValue(arguments, index);
        return true;
    case 'C':
        options.Config = FlagValue(arguments, index);
        return true;
    default:
        return false;
    }
}

} // namespace

bool IsSendmailRun(const std::string& programName, const std::vector<std::string>& arguments) {
    return programName == "sendmail" || (!arguments.empty() && arguments[0] == SendmailFlag);
}

TSendmailRequest ReadSendmailArguments(const std::vector<std::string>& arguments) {
    TSendmailRequest request;
    request.Options.Message = "-";
    bool fromHeaders = false;
    std::size_t index = !arguments.empty() && arguments[0] == SendmailFlag ? 1 : 0;
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // The "--" is stepped over, and the words after it are recipients even when they start
        // with "-".
        if (argument == "--") {
            ++index;
            break;
        }
        if (argument.empty() || argument[0] != '-') {
            break;
        }
        if (argument == "-t") {
            fromHeaders = true;
        } else if (argument == "-i" || argument == "-oi") {
            request.DotEndsInput = false;
        } else if (argument == "-v") {
            // The ignored flags must be tested first: TakeValueFlag would otherwise read "-Am" as
            // -A with the account "m".
            request.Options.Trace = "-";
        } else if (!IsIgnored(argument) && !TakeValueFlag(arguments, index, request)) {
            throw ESendmailUsage("sendmail: unknown flag " + argument + ".");
        }
    }
    // For "sendmail -fme -i you them" this leaves From as "me" and To as "you, them".
    for (; index < arguments.size(); ++index) {
        AddRecipient(request.Options.To, arguments[index]);
    }
    if (fromHeaders && !request.Options.To.empty()) {
        throw ESendmailUsage("sendmail: -t takes the recipients from the message; none may be "
                             "given on the command line.");
    }
    if (!fromHeaders && request.Options.To.empty()) {
        throw ESendmailUsage("sendmail: no recipient given (use -t to take them from the "
                             "message).");
    }
    return request;
}

// Returns what comes before the first line that is a dot alone, with the preceding line end kept:
// "a\n.\nb" gives "a\n". Input without such a line comes back whole.
std::string CutAtLoneDot(const std::string& input) {
    std::size_t start = 0;
    while (start < input.size()) {
        const std::size_t end = input.find('\n', start);
        // For a last line without a line feed, end is npos and serves as a length that reaches the
        // end of the input.
        const std::string_view line =
            std::string_view(input).substr(start, end == std::string::npos ? end : end - start);
        if (line == "." || line == ".\r") {
            return input.substr(0, start);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return input;
}

std::string SendmailFromField(const std::string& fullName, const std::string& sender) {
    return fullName.empty() ? sender : "\"" + fullName + "\" <" + sender + ">";
}

// The pointer must hold an exception, since rethrowing a null one is undefined. Handlers are tried
// from the top, so the specific types have to stay above EIdException, which would otherwise take
// those derived from it and report a lasting refusal as temporary.
int SendmailExitCode(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EConfigError&) {
        return ExConfig;
    } catch (const EInvalidOption&) {
        return ExUsage;
    } catch (const EFOpenError&) {
        return ExNoInput;
    } catch (const EReadError&) {
        return ExNoInput;
    } catch (const EIdReplyRFCError& refusal) {
        // A reply of 500 or more, such as 550, is final and gives 69; a 451 gives 75, which tells
        // the caller that a later try may work.
        return refusal.ReplyCode() >= 500 ? ExUnavailable : ExTempFail;
    } catch (const EIdSMTPMessageTooLarge&) {
        return ExUnavailable;
    } catch (const EIdSMTPDSNNotOffered&) {
        return ExUnavailable;
    } catch (const EIdSMTPEightBitNotOffered&) {
        return ExUnavailable;
    } catch (const EIdException&) {
        return ExTempFail;
    } catch (...) {
        return ExSoftware;
    }
}
