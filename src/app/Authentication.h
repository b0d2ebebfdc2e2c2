// How the program logs on: the mechanism named by /AUTH, the secret from /PASSWORD,
// /PASSFILE or the environment, and the SMTP client that chooses the mechanism from what the
// server offers once the connection is as it will carry the credentials (after STARTTLS).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "platform/Streams.h"
#include "smtp/IdSMTP.h"

/// The /AUTH values; acDefault when none is given.
enum class TAuthChoice {
    acDefault,
    acLogin,
    acPlain,
    acCramMD5,
    acScramSHA256,
    acXOAuth2,
    acOAuthBearer,
    acAuto
};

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

/// The program's SMTP client. With a user name and a server that offers AUTH it picks the
/// mechanism: the one chosen, or without /AUTH the design's AUTH LOGIN when offered and the
/// automatic choice otherwise. A choice the server does not offer sends QUIT and raises
/// EIdSASLNotOffered naming what the server offers; a refused AUTH command raises the reply.
class TVeltroSMTP : public TIdSMTP {
public:
    explicit TVeltroSMTP(TAuthChoice choice);
    ~TVeltroSMTP() override;

    /// The mechanisms of the automatic choice, strongest first: SCRAM-SHA-256 always (both
    /// sides prove they know the password, which never travels); PLAIN and LOGIN only when the
    /// connection is encrypted (they send the password as it is); CRAM-MD5 last (the password
    /// does not travel, but MD5 and a server that keeps it in the clear).
    static std::vector<std::string> AutomaticOrder(bool encrypted);

protected:
    void Authenticate() override;

private:
    /// The mechanism to use among those offered, or empty.
    std::string ChooseMechanism(const StringList& offered) const;
    /// Whether the I/O handler encrypts the connection now.
    bool Encrypted() const;
    /// Authenticates with the SASL mechanism of that name; a refused AUTH command raises.
    void RunMechanism(const std::string& name);
    /// QUIT, then EIdSASLNotOffered naming the offer.
    [[noreturn]] void FailNotOffered(const StringList& offered);

    TAuthChoice FChoice;
    std::unique_ptr<TIdSASL> FMechanism;
};
