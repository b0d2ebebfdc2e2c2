// What the program logs on with: the mechanism named by /AUTH and the secret from /PASSWORD,
// /PASSFILE, /PASSCMD or the environment. The client that uses them is TVeltroSMTP (VeltroSMTP.h).
#pragma once

#include <chrono>
#include <string>

#include "app/CommandLine.h"
#include "app/VeltroSMTP.h"
#include "platform/Streams.h"

struct TAuthSettings {
    TAuthChoice Choice = TAuthChoice::acDefault;
    std::string Username;
    /// The password, or the access token for xoauth2 and oauthbearer.
    std::string Secret;
};

/// The environment variable that holds the secret when none of /PASSWORD, /PASSFILE and
/// /PASSCMD is given.
inline constexpr const char* PasswordVariable = "VELTRO_PASSWORD";

/// A /PASSCMD command that failed, printed nothing or ran too long; the message names how it
/// ended, never its output.
VELTRO_DECLARE_EXCEPTION(ESecretCommandError, EInvalidOption)

/// How long a /PASSCMD command may run before it is stopped.
inline constexpr std::chrono::milliseconds PassCommandTimeLimit{60000};

/// The first line a /PASSCMD command prints (line end removed), run through the shell with no
/// standard input; a command that ends with a status other than 0, by a signal, prints an
/// empty first line or runs past the limit raises ESecretCommandError.
std::string ReadSecretFromCommand(const std::string& command, std::chrono::milliseconds limit);

/// Reads /AUTH and the secret: /PASSWORD; else the first line of /PASSFILE (line end removed,
/// "-" reading it from the input, up to its first LF and not a byte further; a file that
/// group or others may read gives a warning); else the first line /PASSCMD prints;
/// else, with a user name, the environment value (none when null). An unknown /AUTH, /AUTH
/// without /USER, more than one of /PASSWORD, /PASSFILE and /PASSCMD, an unreadable file, a
/// failed command, or a user name or secret
/// holding CR, LF or NUL (or ^A for the token mechanisms) raises EInvalidOption, whose
/// message never shows either value.
TAuthSettings ReadAuthSettings(const TSendOptions& options, const char* environmentSecret,
                               Stream& input, Stream& warnings);
