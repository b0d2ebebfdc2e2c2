// The /KEY[value] options of the command line and the echo line that shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

/// An option value the program cannot use; raised before any network activity.
VELTRO_DECLARE_EXCEPTION(EInvalidOption, Exception)

/// The option values, each exactly as typed; all empty at start. The first eight are the
/// program's original keys, of which the first six are shown on the echo line (the user name
/// and the password never are); the others are matched the same way and never echoed.
struct TSendOptions {
    std::string Server;
    std::string To;
    std::string From;
    std::string Subject;
    std::string Body;
    std::string Atta;
    std::string User;
    std::string Password;

    std::string Port;
    std::string Tls;
    std::string CaFile;
    std::string TlsVerify;
    std::string Auth;
    std::string PassFile;
    std::string Timeout;
    std::string Cc;
    std::string Bcc;
    std::string Trace;
    std::string Save;
    std::string PassCmd;
    std::string Config;
    std::string Account;
    std::string Proxy;
    std::string Source;
    std::string TlsPin;
    std::string Dsn;
    std::string RcptFails;
    std::string Chunking;
    std::string Html;
    std::string Cert;
    std::string Key;
    std::string Message;
    /// Every /ATTACH[file], in the order given (the key may repeat).
    std::vector<std::string> Attach;
};

/// The text between the first "[" and the first "]" of the argument; empty when there is no
/// "]" or it comes before the first "[".
std::string ExtractBracketValue(std::string_view argument);

/// Reads the options from the arguments (the program name excluded). A key matches in any
/// letter case anywhere in an argument; a later argument wins (except /ATTACH[, which adds);
/// one argument may set several options, all to the same value.
TSendOptions ReadOptions(const std::vector<std::string>& arguments);

/// SERVER, SUBJECT, TO, FROM, BODY and ATTA separated by blanks, then CR LF. The user name
/// and the password are never shown.
std::string EchoLine(const TSendOptions& options);

/// The host to connect to for a SERVER value. An IPv6 literal in brackets, as URLs write it
/// ("/SERVER[[::1]]", whose first "]" ends the value "[::1"), loses its brackets; any other
/// value is the host as typed.
std::string ServerHost(const std::string& server);

/// Overwrites, in place, with "*" every character of an argument holding /PASSWORD[ or
/// /PASSCMD[ (a command may hold a token) that could be the secret: the value the matching
/// takes, and the text after each such key up to the next "]" or, unclosed, to the argument's
/// end; so that the process list no longer shows it. The arguments are the process's own
/// argument memory.
void HidePasswordArguments(int argc, char** argv);

/// Raises EInvalidOption, never showing the value, when an argument holds /PASSWORD[ or
/// /PASSCMD[ with text after it that the matching does not take as the value: no closing "]",
/// or other brackets before the key. "/PASSWORD[]" and a closed value are understood.
void CheckPasswordArguments(const std::vector<std::string>& arguments);

/// Whether an argument gives a secret or where to read it from (/PASSWORD[, /PASSFILE[,
/// /PASSCMD[).
bool NamesSecret(const std::vector<std::string>& arguments);
