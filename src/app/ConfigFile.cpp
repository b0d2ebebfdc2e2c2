/*
 * Fills the options the command line left empty from one account of a TOML file. ConfigFilePath
 * chooses the path; ApplyConfigFile returns the options unchanged when no file is there and none
 * was asked for, and otherwise runs a ConfigReader over it. The reader loads, parses and checks
 * the whole file before it picks an account, so a mistake in an account nobody selected still
 * raises. One table of keys drives both the check and the merge, so the two cannot disagree about
 * which keys exist.
 */
#include "app/ConfigFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

// No iostreams in the program: numbers through <charconv>, no printing of TOML.
#define TOML_ENABLE_FORMATTERS 0
// Both macros must stand before the include, since the preprocessor applies them while it reads
// the header.
#define TOML_FLOAT_CHARCONV 1
#include <toml++/toml.h>

#include "app/ProxyOptions.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Format.h"

namespace {

constexpr const char* DefaultKey = "default";

/// What a key of an account accepts besides text.
enum class TValueKind { vkText, vkNumber, vkYesNo };

// Ties a key of the file to the option it fills through a pointer to member, so that one loop
// serves every key.
struct AccountKey {
    const char* Name;
    std::string TSendOptions::*Value;
    TValueKind Kind;
};

// A key without a row here is refused as unknown. Names are compared exactly, so "Port" is not
// "port". A new row is both checked and merged with no other change, but a new secret source must
// also join SecretSources.
constexpr AccountKey AccountKeys[] = {
    {"server", &TSendOptions::Server, TValueKind::vkText},
    {"port", &TSendOptions::Port, TValueKind::vkNumber},
    {"tls", &TSendOptions::Tls, TValueKind::vkText},
    {"cafile", &TSendOptions::CaFile, TValueKind::vkText},
    {"tlsverify", &TSendOptions::TlsVerify, TValueKind::vkYesNo},
    {"user", &TSendOptions::User, TValueKind::vkText},
    {"password", &TSendOptions::Password, TValueKind::vkText},
    {"passfile", &TSendOptions::PassFile, TValueKind::vkText},
    {"passcmd", &TSendOptions::PassCmd, TValueKind::vkText},
    {"auth", &TSendOptions::Auth, TValueKind::vkText},
    {"from", &TSendOptions::From, TValueKind::vkText},
    {"timeout", &TSendOptions::Timeout, TValueKind::vkNumber},
    {"trace", &TSendOptions::Trace, TValueKind::vkText},
    {"proxy", &TSendOptions::Proxy, TValueKind::vkText},
    {"source", &TSendOptions::Source, TValueKind::vkText},
    {"tlspin", &TSendOptions::TlsPin, TValueKind::vkText},
    {"cert", &TSendOptions::Cert, TValueKind::vkText},
    {"key", &TSendOptions::Key, TValueKind::vkText},
};

// The secret's sources: an account's are used only when the command line gives
// none.
constexpr std::string TSendOptions::*SecretSources[] = {
    &TSendOptions::Password, &TSendOptions::PassFile, &TSendOptions::PassCmd};

// Compares which member is meant, not what any option holds.
bool IsSecretSource(std::string TSendOptions::*value) {
    return std::find(std::begin(SecretSources), std::end(SecretSources), value) !=
           std::end(SecretSources);
}

// Serves one file. ReadText sets FReadableByOthers and Parse sets FFile; the checks and the
// account lookup read both, so they must come later.
class ConfigReader {
public:
    ConfigReader(const std::string& path, Stream& warnings) : FPath(path), FWarnings(warnings) {}

    TSendOptions Apply(const TSendOptions& options);

private:
    [[noreturn]] void Fail(const std::string& text) const {
        throw EConfigError("The config file \"" + FPath + "\" " + text + ".");
    }
    // The line number is the position the parser stored in the key, so the key must come from the
    // parsed table.
    [[noreturn]] void FailAt(const toml::key& key, const std::string& text) const {
        throw EConfigError(Format(
            "The config file \"%s\", line %d, key \"%s\": %s.",
            {FPath, static_cast<int64_t>(key.source().begin.line), std::string(key.str()), text}));
    }

    std::string ReadText();
    void Parse(const std::string& text);
    void CheckTopLevel();
    void CheckAccount(const toml::key& name, const toml::table& account);
    /// The value as the option takes it; raises when its type does not fit the
    /// key.
    std::string OptionValue(const toml::key& key, const toml::node& value, TValueKind kind) const;
    const toml::key* FindKey(const toml::table& table, std::string_view name) const;
    std::string AccountName(const TSendOptions& options) const;
    void CheckPermissions(const toml::table& account);

    std::string FPath;
    Stream& FWarnings;
    toml::table FFile;
    bool FReadableByOthers = false;
};

std::string ConfigReader::ReadText() {
    std::string text;
    try {
        FileStream file(FPath, FileMode::fmOpenRead);
        text.resize(static_cast<std::size_t>(file.Size()));
        // The second resize cuts the text to the bytes really read: if the size was 100 and only
        // 80 came, no 20 zero bytes reach the parser.
        text.resize(static_cast<std::size_t>(file.Read(text.data(), file.Size())));
    } catch (const EStreamError& failure) {
        Fail(Format("cannot be read: %s", {SysErrorMessage(failure.ErrorCode())}));
    }
    int error = 0;
    FReadableByOthers = ReadableByOthers(FPath, error);
    // When the permissions cannot be determined the file is refused, rather than treated as
    // private.
    if (error != 0) {
        Fail(Format("cannot be read: %s", {SysErrorMessage(error)}));
    }
    return text;
}

void ConfigReader::Parse(const std::string& text) {
    try {
        FFile = toml::parse(text, FPath);
    } catch (const toml::parse_error& failure) {
        Fail(Format("is not valid TOML at line %d: %s",
                    {static_cast<int64_t>(failure.source().begin.line),
                     std::string(failure.description())}));
    }
}

void ConfigReader::CheckTopLevel() {
    for (auto&& [key, value] : FFile) {
        // Tested before the table case, so a table named [default] is refused and no account can
        // have that name.
        if (key.str() == DefaultKey) {
            if (!value.is_string()) {
                FailAt(key, "expected the name of an account in quotes");
            }
            const std::string name = *value.value<std::string>();
            // Looking up a missing name yields an empty view, which is no table either, so both
            // cases end in the same message.
            if (!FFile[name].is_table()) {
                FailAt(key, "there is no account [" + name + "]");
            }
        } else if (const toml::table* account = value.as_table()) {
            // A table nested in an account, such as [work.smtp], arrives in CheckAccount as the
            // key "smtp" of "work" and is refused there as unknown.
            CheckAccount(key, *account);
        } else {
            FailAt(key, "unknown key; the top level holds only \"default\" and "
                        "account tables");
        }
    }
}

void ConfigReader::CheckAccount(const toml::key& name, const toml::table& account) {
    for (auto&& [key, value] : account) {
        bool known = false;
        for (const AccountKey& accountKey : AccountKeys) {
            if (key.str() == accountKey.Name) {
                // Called only for its type check; the result is dropped.
                OptionValue(key, value, accountKey.Kind);
                known = true;
            }
        }
        if (!known) {
            FailAt(key, "unknown key in account [" + std::string(name.str()) + "]");
        }
        // Applies to every account in the file, even when the command line supplies the secret. A
        // passcmd or passfile only leads to the warning in CheckPermissions.
        if (key.str() == "password" && FReadableByOthers) {
            FailAt(key, "a password in a file that other users can read; make the file "
                        "private with chmod 600, or use passcmd or passfile");
        }
        if (key.str() == "proxy" && FReadableByOthers && value.is_string() &&
            ProxyUrlHasPassword(*value.value<std::string>())) {
            FailAt(key, "a proxy password in a file that other users can read; make the file "
                        "private with chmod 600");
        }
    }
}

// Gives the text a user would have typed: port = 587 and port = "587" both become "587", and
// tlsverify = false becomes "no". Quoted text is accepted for every kind and is not examined here,
// so port = "abc" passes.
std::string ConfigReader::OptionValue(const toml::key& key, const toml::node& value,
                                      TValueKind kind) const {
    if (const auto* text = value.as_string()) {
        return text->get();
    }
    if (kind == TValueKind::vkNumber) {
        if (const auto* number = value.as_integer()) {
            return std::to_string(number->get());
        }
        FailAt(key, "expected a whole number or text");
    }
    if (kind == TValueKind::vkYesNo) {
        if (const auto* yes = value.as_boolean()) {
            return yes->get() ? "yes" : "no";
        }
        FailAt(key, "expected true, false or text");
    }
    FailAt(key, "expected text in quotes");
}

// Returns the key rather than its value because FailAt needs the key's position. The pointer leads
// into the table and is valid only as long as the table is.
const toml::key* ConfigReader::FindKey(const toml::table& table, std::string_view name) const {
    for (auto&& [key, value] : table) {
        if (key.str() == name) {
            return &key;
        }
    }
    return nullptr;
}

// An empty result means that no account applies. The name from "default" needs no test here, as
// CheckTopLevel has already made sure that it names a table.
std::string ConfigReader::AccountName(const TSendOptions& options) const {
    if (!options.Account.empty()) {
        if (!FFile[options.Account].is_table()) {
            Fail("holds no account [" + options.Account + "] (/ACCOUNT[" + options.Account + "])");
        }
        return options.Account;
    }
    return FFile[DefaultKey].value_or(std::string());
}

// Looks at the chosen account only, and warns even if the command line's own secret will replace
// the one named there.
void ConfigReader::CheckPermissions(const toml::table& account) {
    if (FReadableByOthers && (account.contains("passcmd") || account.contains("passfile"))) {
        WriteText(FWarnings, "Warning: the config file \"" + FPath +
                                 "\" can be read by other users; make it private with chmod "
                                 "600.\n");
    }
}

// The order matters: CheckTopLevel needs the permission flag from ReadText, and the unchecked
// as_table() below relies on CheckTopLevel and AccountName having proved that the name is a table.
TSendOptions ConfigReader::Apply(const TSendOptions& options) {
    Parse(ReadText());
    CheckTopLevel();
    const std::string name = AccountName(options);
    if (name.empty()) {
        return options;
    }
    const toml::table& account = *FFile[name].as_table();
    CheckPermissions(account);
    // Taken from the command line's options before the loop. Were it taken from merged, the first
    // source copied from the account would shut out the account's others.
    const bool secretGiven = std::any_of(std::begin(SecretSources), std::end(SecretSources),
                                         [&](auto source) { return !(options.*source).empty(); });
    TSendOptions merged = options;
    for (const AccountKey& accountKey : AccountKeys) {
        const toml::key* key = FindKey(account, accountKey.Name);
        // With /PORT[25] and an account holding port = 587 and server = "mail", the port stays 25
        // and the server becomes "mail". With /PASSFILE[x] the account's password is skipped but
        // its user is still taken. An option typed with an empty value counts as not given.
        if (key == nullptr || !(merged.*accountKey.Value).empty() ||
            (secretGiven && IsSecretSource(accountKey.Value))) {
            continue;
        }
        // The key was just found, so get() cannot return null, and CheckAccount has already
        // accepted the value's type.
        merged.*accountKey.Value =
            OptionValue(*key, *account.get(accountKey.Name), accountKey.Kind);
    }
    return merged;
}

bool Exists(const std::string& path) {
    return FileExists(path);
}

} // namespace

// Does not test whether the file exists. An empty result is what ApplyConfigFile takes as "no
// file".
std::string ConfigFilePath(const TSendOptions& options, const std::string& configFolder) {
    if (!options.Config.empty()) {
        return options.Config;
    }
    if (configFolder.empty()) {
        return {};
    }
    const char separator = PathSeparator();
    return configFolder + separator + "veltro" + separator + "config.toml";
}

TSendOptions ApplyConfigFile(const TSendOptions& options, const std::string& path,
                             Stream& warnings) {
    // Decides by options.Config but reads path, so path should be ConfigFilePath's result for the
    // same options. With /CONFIG the existence test is skipped: a missing file then fails in
    // ReadText, with the system's reason in the message.
    if (options.Config.empty() && (path.empty() || !Exists(path))) {
        if (!options.Account.empty()) {
            throw EConfigError("/ACCOUNT[" + options.Account +
                               "] needs a config file; there is "
                               "none at \"" +
                               path + "\" (see /CONFIG[file]).");
        }
        return options;
    }
    return ConfigReader(path, warnings).Apply(options);
}
