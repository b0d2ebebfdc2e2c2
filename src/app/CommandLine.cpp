/*
 * Turns arguments such as /TO[...] into option fields by searching each upper-cased argument for
 * the keys of one table and taking the text of its first bracket pair. ReadOptions reports no
 * errors; CheckPasswordArguments raises EInvalidOption where that reading differs from the text
 * after a secret's key. HidePasswordArguments overwrites argv itself, so the arguments have to be
 * copied before it runs. The secret checks share HiddenKeys, so a new secret option belongs there
 * as well as in the table.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cstring>

#include "protocols/IdGlobal.h"

namespace {

// Keys are in capitals because they are sought in upper-cased text. The slash and bracket are part
// of the key: they keep /CC[ from matching /BCC[ and /TLS[ from matching /TLSPIN[.
struct OptionKey {
    const char* Key;
    std::string TSendOptions::*Value;
};

// The order in which the keys are tested against each argument.
constexpr OptionKey OptionKeys[] = {
    {"/SERVER[", &TSendOptions::Server},
    {"/TO[", &TSendOptions::To},
    {"/FROM[", &TSendOptions::From},
    {"/SUBJECT[", &TSendOptions::Subject},
    {"/BODY[", &TSendOptions::Body},
    {"/ATTA[", &TSendOptions::Atta},
    {"/USER[", &TSendOptions::User},
    {"/PASSWORD[", &TSendOptions::Password},
    {"/PORT[", &TSendOptions::Port},
    {"/TLS[", &TSendOptions::Tls},
    {"/CAFILE[", &TSendOptions::CaFile},
    {"/TLSVERIFY[", &TSendOptions::TlsVerify},
    {"/AUTH[", &TSendOptions::Auth},
    {"/PASSFILE[", &TSendOptions::PassFile},
    {"/TIMEOUT[", &TSendOptions::Timeout},
    {"/CC[", &TSendOptions::Cc},
    {"/BCC[", &TSendOptions::Bcc},
    {"/TRACE[", &TSendOptions::Trace},
    {"/SAVE[", &TSendOptions::Save},
    {"/PASSCMD[", &TSendOptions::PassCmd},
    {"/CONFIG[", &TSendOptions::Config},
    {"/ACCOUNT[", &TSendOptions::Account},
    {"/PROXY[", &TSendOptions::Proxy},
    {"/SOURCE[", &TSendOptions::Source},
    {"/TLSPIN[", &TSendOptions::TlsPin},
    {"/DSN[", &TSendOptions::Dsn},
    {"/RCPTFAILS[", &TSendOptions::RcptFails},
    {"/CHUNKING[", &TSendOptions::Chunking},
    {"/HTML[", &TSendOptions::Html},
    {"/CERT[", &TSendOptions::Cert},
    {"/KEY[", &TSendOptions::Key},
    {"/MESSAGE[", &TSendOptions::Message},
};

// Each argument holding it adds one attachment file.
constexpr const char* AttachKey = "/ATTACH[";

// These must stay equal to the keys in OptionKeys, or the checks would look for an option that
// ReadOptions does not read.
constexpr const char* PasswordKey = "/PASSWORD[";
constexpr const char* PassFileKey = "/PASSFILE[";
constexpr const char* PassCmdKey = "/PASSCMD[";

// The keys whose values are hidden from the process list and must be understood exactly.
constexpr const char* HiddenKeys[] = {PasswordKey, PassCmdKey};

// The caller passes text already in upper case; the key may stand anywhere in it.
bool HoldsKey(const std::string& upper, const char* key) {
    return upper.find(key) != std::string::npos;
}

bool HoldsHiddenKey(const std::string& upper) {
    return std::any_of(std::begin(HiddenKeys), std::end(HiddenKeys),
                       [&](const char* key) { return HoldsKey(upper, key); });
}

} // namespace

// Uses the first bracket of each kind: /PORT[25] has them at 5 and 8 and gives "25". A missing
// bracket, a closing one before the opening one, or nothing between them gives an empty string.
std::string ExtractBracketValue(std::string_view argument) {
    std::size_t open = argument.find('[');
    std::size_t close = argument.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) {
        return {};
    }
    return std::string(argument.substr(open + 1, close - open - 1));
}

TSendOptions ReadOptions(const std::vector<std::string>& arguments) {
    TSendOptions options;
    for (const auto& argument : arguments) {
        std::string upper = UpperCaseAscii(argument);
        for (const auto& option : OptionKeys) {
            if (upper.find(option.Key) != std::string::npos) {
                // The value comes from the original argument, so its letter case is kept. A later
                // argument with the same key replaces the value, even with an empty one.
                options.*option.Value = ExtractBracketValue(argument);
            }
        }
        if (upper.find(AttachKey) != std::string::npos) {
            options.Attach.push_back(ExtractBracketValue(argument));
        }
    }
    return options;
}

std::string EchoLine(const TSendOptions& options) {
    return options.Server + "   " + options.Subject + "     " + options.To + "   " + options.From +
           "   " + options.Body + "   " + options.Atta + "   \r\n";
}

std::string ServerHost(const std::string& server) {
    if (!server.starts_with('[')) {
        return server;
    }
    std::string host = server.substr(1);
    // The closing bracket is optional because ExtractBracketValue stops at the first one:
    // /SERVER[[::1]] arrives here as "[::1" and becomes "::1".
    if (host.ends_with(']')) {
        host.pop_back();
    }
    return host;
}

void HidePasswordArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        // A copy, so the keys can still be found after stars have replaced parts of argv. Its
        // offsets are used on the argument, which requires upper-casing to keep the length.
        const std::string upper = UpperCaseAscii(argument);
        if (!HoldsHiddenKey(upper)) {
            continue;
        }
        std::size_t open = argument.find('[');
        std::size_t close = argument.find(']');
        if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
            // First covers the text ExtractBracketValue would return, even where the bracket
            // stands before the key.
            std::memset(argv[i] + open + 1, '*', close - open - 1);
        }
        for (const char* hidden : HiddenKeys) {
            for (std::size_t key = upper.find(hidden); key != std::string::npos;
                 key = upper.find(hidden, key + 1)) {
                const std::size_t start = key + std::strlen(hidden);
                // Without a closing bracket everything to the end is covered: in /PASSWORD[abc
                // start is 10 and end is 13, so three stars are written.
                const std::size_t end = std::min(argument.find(']', start), argument.size());
                std::memset(argv[i] + start, '*', end - start);
            }
        }
    }
}

void CheckPasswordArguments(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        for (const char* hidden : HiddenKeys) {
            const std::size_t key = UpperCaseAscii(argument).find(hidden);
            if (key == std::string::npos) {
                continue;
            }
            const std::size_t start = key + std::strlen(hidden);
            const std::size_t end = std::min(argument.find(']', start), argument.size());
            // /PASSWORD[abc extracts nothing but has "abc" after its key, and x[/PASSWORD[ab]
            // extracts "/PASSWORD[ab" instead of "ab"; both are refused. An empty /PASSWORD[]
            // agrees and passes.
            if (ExtractBracketValue(argument) != argument.substr(start, end - start)) {
                throw EInvalidOption(
                    "The " + std::string(hidden) +
                    "...] option was not understood: its value needs a closing \"]\" and no "
                    "bracket before the key. The value was not used (nor shown).");
            }
        }
    }
}

bool NamesSecret(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        const std::string upper = UpperCaseAscii(argument);
        // /PASSFILE counts here although its value, a path, is not masked. The key alone is
        // enough, even with an empty value.
        return HoldsHiddenKey(upper) || HoldsKey(upper, PassFileKey);
    });
}
