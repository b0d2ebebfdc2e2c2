#include "app/Authentication.h"

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Secrets.h"
#include "platform/ShellCommand.h"
#include "protocols/IdGlobal.h"

using namespace std::literals;

namespace {

struct ChoiceName {
    const char* Value; // as written in /AUTH[...], compared ignoring letter case
    TAuthChoice Choice;
};

constexpr ChoiceName ChoiceNames[] = {
    {"login", TAuthChoice::acLogin},      {"plain", TAuthChoice::acPlain},
    {"cram-md5", TAuthChoice::acCramMD5}, {"scram-sha-256", TAuthChoice::acScramSHA256},
    {"xoauth2", TAuthChoice::acXOAuth2},  {"oauthbearer", TAuthChoice::acOAuthBearer},
    {"auto", TAuthChoice::acAuto},
};

TAuthChoice ParseChoice(const std::string& value) {
    if (value.empty()) {
        return TAuthChoice::acDefault;
    }
    for (const ChoiceName& name : ChoiceNames) {
        if (LowerCaseAscii(value) == name.Value) {
            return name.Choice;
        }
    }
    throw EInvalidOption(Format("/AUTH[%s] is not one of login, plain, cram-md5, scram-sha-256, "
                                "xoauth2, oauthbearer or auto.",
                                {value}));
}

bool IsTokenChoice(TAuthChoice choice) {
    return choice == TAuthChoice::acXOAuth2 || choice == TAuthChoice::acOAuthBearer;
}

/// The first line of the stream without its line end (LF or CR LF), read a byte at a time so
/// that nothing after the LF is taken from a stream others read on (standard input).
std::string FirstLine(Stream& stream) {
    std::string line;
    for (char c; stream.Read(&c, 1) == 1 && c != '\n';) {
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

/// The first line of the input; on a terminal the prompt goes to the prompts stream first and
/// what is typed is not shown (the line end after it is written instead). From a pipe or a
/// file the line is read as it is, without a prompt.
std::string ReadSecretFromInput(Stream& input, Stream& prompts, const std::string& prompt) {
    const auto* handle = dynamic_cast<HandleStream*>(&input);
    TerminalEchoOff echoOff(handle != nullptr ? handle->Handle() : -1);
    if (!echoOff.Active()) {
        return FirstLine(input);
    }
    WriteText(prompts, prompt);
    std::string line = FirstLine(input);
    WriteText(prompts, "\n");
    return line;
}

[[noreturn]] void RefusePasswordFile(const std::string& path, int error) {
    throw EInvalidOption(
        Format("Cannot read the password file \"%s\": %s.", {path, SysErrorMessage(error)}));
}

/// The first line of the file; a file that group or others may read is named in a warning,
/// as ssh does for private keys.
std::string ReadPasswordFile(const std::string& path, Stream& warnings) {
    std::string line;
    try {
        FileStream file(path, FileMode::fmOpenRead);
        line = FirstLine(file);
    } catch (const EStreamError& failure) {
        RefusePasswordFile(path, failure.ErrorCode());
    }
    int error = 0;
    const bool readableByOthers = ReadableByOthers(path, error);
    if (error != 0) {
        RefusePasswordFile(path, error);
    }
    if (readableByOthers) {
        WriteText(warnings, "Warning: the password file \"" + path +
                                "\" can be read by other users; make it private with chmod 600.\n");
    }
    return line;
}

/// Refuses a value holding one of the characters; the message names the option, never the
/// value.
void RefuseCharacters(const std::string& value, std::string_view forbidden, const char* what) {
    if (value.find_first_of(forbidden) != std::string::npos) {
        throw EInvalidOption(Format("The %s holds a character no server can take (CR, LF, NUL, "
                                    "or ^A for a token).",
                                    {what}));
    }
}

/// The time limit as people write it: whole seconds, else milliseconds.
std::string LimitText(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                     : std::to_string(limit.count()) + " ms";
}

std::string SecretOf(const TSendOptions& options, const char* environmentSecret, Stream& input,
                     Stream& warnings) {
    const int sources = int{!options.Password.empty()} + int{!options.PassFile.empty()} +
                        int{!options.PassCmd.empty()};
    if (sources > 1) {
        throw EInvalidOption(
            "Give the secret with one of /PASSWORD[...], /PASSFILE[...] or /PASSCMD[...].");
    }
    if (!options.Password.empty()) {
        return options.Password;
    }
    if (options.PassFile == "-") {
        return ReadSecretFromInput(
            input, warnings,
            (IsTokenChoice(ParseChoice(options.Auth)) ? "Access token for " : "Password for ") +
                options.User + ": ");
    }
    if (!options.PassFile.empty()) {
        return ReadPasswordFile(options.PassFile, warnings);
    }
    if (!options.PassCmd.empty()) {
        return ReadSecretFromCommand(options.PassCmd, PassCommandTimeLimit);
    }
    return environmentSecret != nullptr ? environmentSecret : "";
}

} // namespace

std::string ReadSecretFromCommand(const std::string& command, std::chrono::milliseconds limit) {
    using TEnding = TShellCommandResult::TEnding;
    const TShellCommandResult result = RunShellCommand(command, limit);
    if (result.Ending == TEnding::ceTimedOut) {
        throw ESecretCommandError("The /PASSCMD command did not finish within " + LimitText(limit) +
                                  " and was stopped; no secret was read.");
    }
    if (result.Ending == TEnding::ceSignalled) {
        throw ESecretCommandError(Format(
            "The /PASSCMD command was ended by signal %d; no secret was read.", {result.Status}));
    }
    if (result.Status != 0) {
        throw ESecretCommandError(
            Format("The /PASSCMD command failed with exit status %d; no secret was read.",
                   {result.Status}));
    }
    if (result.FirstLine.empty()) {
        throw ESecretCommandError(
            "The /PASSCMD command printed no secret (exit status 0, empty first line).");
    }
    return result.FirstLine;
}

TAuthSettings ReadAuthSettings(const TSendOptions& options, const char* environmentSecret,
                               Stream& input, Stream& warnings) {
    TAuthSettings settings;
    settings.Choice = ParseChoice(options.Auth);
    settings.Username = options.User;
    if (settings.Username.empty()) {
        if (settings.Choice != TAuthChoice::acDefault) {
            throw EInvalidOption("/AUTH[" + options.Auth + "] needs a user name: /USER[...].");
        }
        // As designed: without a user name nothing authenticates, so no secret is read.
        return settings;
    }
    settings.Secret = SecretOf(options, environmentSecret, input, warnings);
    const std::string_view forbidden = IsTokenChoice(settings.Choice) ? "\r\n\0\x01"sv : "\r\n\0"sv;
    RefuseCharacters(settings.Username, forbidden, "user name");
    RefuseCharacters(settings.Secret, forbidden, "password or token");
    return settings;
}
