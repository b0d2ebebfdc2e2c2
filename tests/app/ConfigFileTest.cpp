/*
 * Checks how an account from a TOML config file completes the options from the command line. The
 * tests write a file with a chosen content and mode into a temporary folder, run ApplyConfigFile
 * on it and compare the merged options, the warnings or the text of the EConfigError. A value from
 * the command line wins over the account's, and the account is the one named by the Account option
 * or else by the file's "default" key. Expected messages hold line numbers, so moving a line in a
 * test's content changes them.
 */
#include "app/ConfigFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/Streams.h"
#include "support/TempDir.h"

namespace veltro::test {
namespace {

// The two accounts write the same keys in different forms: the port as a number and as text,
// tlsverify as a boolean and as "no". Both forms must end up as text in the options.
constexpr const char* GoodFile = R"(# the accounts of alice
default = "work"

[work]
server = "smtp.example.org"
port = 587
tls = "starttls"
tlsverify = true
user = "alice@example.org"
passcmd = "pass show mail/alice"
auth = "auto"
from = "Alice <alice@example.org>"
timeout = 30
trace = "-"

[home]
server = "mail.example.net"
port = "465"
user = "alice"
passfile = "/home/alice/.smtp-password"
tlsverify = "no"
proxy = "socks5h://proxy.example:1080"
source = "192.0.2.7"
tlspin = "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="
cert = "/home/alice/client.pem"
key = "/home/alice/client.key"
)";

// Keeps the warnings next to the merged options, so that a test can check both after one run.
struct Applied {
    TSendOptions Options;
    std::string Warnings;
};

// The mode is private by default, so a test meets the rules for shared files just when it asks for
// them.
Applied Apply(const TempDir& dir, const std::string& content, TSendOptions options = {},
              mode_t mode = 0600) {
    // The name is fixed, so a test can work out the path in a message with
    // dir.File("config.toml"). The mode is then set with chmod because the umask does not affect
    // that call.
    const std::string path = dir.WriteFile("config.toml", content);
    ::chmod(path.c_str(), mode);
    StringStream warnings;
    Applied applied{ApplyConfigFile(options, path, warnings), ""};
    applied.Warnings = warnings.DataString();
    return applied;
}

TSendOptions With(std::string TSendOptions::*field, const std::string& value) {
    TSendOptions options;
    options.*field = value;
    return options;
}

TEST(ConfigFilePath, ConfigOptionElseTheUsersConfigFolderElseNone) {
    const std::string separator(1, PathSeparator());
    // The option's path is used as it stands and is not placed under the config folder.
    EXPECT_EQ(ConfigFilePath(With(&TSendOptions::Config, "my.toml"), "cfg"), "my.toml");
    EXPECT_EQ(ConfigFilePath({}, "cfg"), "cfg" + separator + "veltro" + separator + "config.toml");
    // Without a config folder the path is empty, which ApplyConfigFile takes as no file.
    EXPECT_EQ(ConfigFilePath({}, ""), "");
}

TEST(ApplyConfigFile, TheDefaultAccountFillsWhatTheCommandLineLeftEmpty) {
    TempDir dir;
    TSendOptions options;
    options.To = "bob@example.org";
    // The work account has a server of its own, "smtp.example.org", so this value shows that the
    // file does not replace what is already set.
    options.Server = "relay.local";
    const TSendOptions merged = Apply(dir, GoodFile, options).Options;
    EXPECT_EQ(merged.Server, "relay.local");
    EXPECT_EQ(merged.To, "bob@example.org");
    EXPECT_EQ(merged.Port, "587");
    EXPECT_EQ(merged.Tls, "starttls");
    // The file holds the boolean true, which becomes the text "yes". In the same way the number 30
    // becomes "30" for the timeout.
    EXPECT_EQ(merged.TlsVerify, "yes");
    EXPECT_EQ(merged.User, "alice@example.org");
    EXPECT_EQ(merged.PassCmd, "pass show mail/alice");
    EXPECT_EQ(merged.Auth, "auto");
    EXPECT_EQ(merged.From, "Alice <alice@example.org>");
    EXPECT_EQ(merged.Timeout, "30");
    EXPECT_EQ(merged.Trace, "-");
}

TEST(ApplyConfigFile, AccountOptionChoosesAndASecretOnTheCommandLineReplacesTheAccounts) {
    TempDir dir;
    // The file's default is "work", so getting the values of "home" shows that the option wins
    // over it.
    TSendOptions options = With(&TSendOptions::Account, "home");
    TSendOptions merged = Apply(dir, GoodFile, options).Options;
    EXPECT_EQ(merged.Server, "mail.example.net");
    EXPECT_EQ(merged.Port, "465");
    EXPECT_EQ(merged.TlsVerify, "no");
    EXPECT_EQ(merged.PassFile, "/home/alice/.smtp-password");
    EXPECT_EQ(merged.Proxy, "socks5h://proxy.example:1080");
    EXPECT_EQ(merged.Source, "192.0.2.7");
    EXPECT_EQ(merged.TlsPin, "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(merged.Cert, "/home/alice/client.pem");
    EXPECT_EQ(merged.Key, "/home/alice/client.key");

    options = With(&TSendOptions::Password, "typed");
    merged = Apply(dir, GoodFile, options).Options;
    EXPECT_EQ(merged.Password, "typed");
    // A typed password removes the account's passcmd. If both stayed, the merged options would
    // hold two sources for the secret, which ReadAuthSettings refuses. The user name is no secret
    // and still comes from the account.
    EXPECT_EQ(merged.PassCmd, "");
    EXPECT_EQ(merged.User, "alice@example.org");
}

TEST(ApplyConfigFile, WithoutAFileOrAnAccountTheOptionsStayAsTheyAre) {
    TempDir dir;
    const TSendOptions options = With(&TSendOptions::Server, "relay.local");
    StringStream warnings;
    // A missing file is no error as long as neither Config nor Account asks for one.
    EXPECT_EQ(ApplyConfigFile(options, dir.File("none.toml"), warnings).Server, "relay.local");
    EXPECT_EQ(ApplyConfigFile(options, "", warnings).Port, "");
    // There is no "default" key and no account was asked for, so [work] is not applied, even
    // though it is the only account in the file.
    const TSendOptions merged = Apply(dir, "[work]\nserver = \"x\"\n", options).Options;
    EXPECT_EQ(merged.Server, "relay.local");
    EXPECT_EQ(merged.Port, "");
    EXPECT_EQ(warnings.DataString(), "");
}

TEST(ApplyConfigFile, ErrorsNameTheFileTheLineAndTheKeyNeverAValue) {
    TempDir dir;
    const std::string path = dir.File("config.toml");
    const TSendOptions none;
    struct Case {
        const char* name;
        std::string content;
        TSendOptions options;
        std::string message; // after "The config file \"PATH\""
    } cases[] = {
        {"not TOML", "default = \"work\"\n[work\nserver = \"s3cret\"\n", none,
         " is not valid TOML at line 2"},
        {"unknown key", "[work]\nserver = \"x\"\nprot = 587\n", none,
         ", line 3, key \"prot\": unknown key in account [work]."},
        {"number for text", "[work]\nserver = 25\n", none,
         ", line 2, key \"server\": expected text in quotes."},
        {"boolean for a port", "[work]\n\nport = true\n", none,
         ", line 3, key \"port\": expected a whole number or text."},
        {"fraction for a whole number", "[work]\ntimeout = 1.5\n", none,
         ", line 2, key \"timeout\": expected a whole number or text."},
        {"number for yes or no", "[work]\ntls = \"starttls\"\ntlsverify = 0\n", none,
         ", line 3, key \"tlsverify\": expected true, false or text."},
        {"table in an account", "[work]\n[work.server]\nname = \"x\"\n", none,
         ", line 2, key \"server\": expected text in quotes."},
        {"unknown top-level key", "server = \"x\"\n", none,
         ", line 1, key \"server\": unknown key; the top level holds only "
         "\"default\" and account "
         "tables."},
        {"default not a name", "default = 1\n", none,
         ", line 1, key \"default\": expected the name of an account in quotes."},
        {"default names no account", "\ndefault = \"nowhere\"\n[work]\n", none,
         ", line 2, key \"default\": there is no account [nowhere]."},
        {"missing account", "[work]\n", With(&TSendOptions::Account, "home"),
         " holds no account [home] (/ACCOUNT[home])."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Apply(dir, c.content, c.options);
            ADD_FAILURE() << "no exception";
        } catch (const EConfigError& e) {
            EXPECT_EQ(e.Message().rfind("The config file \"" + path + "\"" + c.message, 0), 0u)
                << e.Message();
            // The broken file in the first row holds this text, so whatever follows the line
            // number must not quote it.
            EXPECT_EQ(e.Message().find("s3cret"), std::string::npos);
        }
    }
}

TEST(ApplyConfigFile, AFileOrAccountThatWasAskedForMustExist) {
    TempDir dir;
    StringStream warnings;
    const std::string missing = dir.File("missing.toml");
    // Both cases use the same missing path, and what was asked for decides the message: a named
    // file gives the system's reason, while a named account points to /CONFIG.
    const std::pair<TSendOptions, std::string> cases[] = {
        {With(&TSendOptions::Config, missing),
         "The config file \"" + missing + "\" cannot be read: No such file or directory."},
        {With(&TSendOptions::Account, "work"),
         "/ACCOUNT[work] needs a config file; there is none at \"" + missing +
             "\" (see /CONFIG[file])."},
    };
    for (const auto& [options, message] : cases) {
        try {
            ApplyConfigFile(options, missing, warnings);
            ADD_FAILURE() << message;
        } catch (const EConfigError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

TEST(ApplyConfigFile, APasswordOthersMayReadIsRefusedACommandOrFileOnlyWarns) {
    TempDir dir;
    const std::string path = dir.File("config.toml");
    const std::string withPassword =
        "default = \"work\"\n[work]\nuser = \"a\"\npassword = \"pw\"\n";
    const std::string withCommand = "default = \"work\"\n[work]\nuser = \"a\"\npasscmd = \"c\"\n";
    const std::string warning = "Warning: the config file \"" + path +
                                "\" can be read by other users; make it private with chmod 600.\n";
    // One mode opens the file to the group and the other to the rest, so either permission alone
    // must count as shared.
    for (mode_t mode : {0600, 0640, 0604}) {
        SCOPED_TRACE(mode);
        const bool shared = mode != 0600;
        try {
            EXPECT_EQ(Apply(dir, withPassword, {}, mode).Options.Password, "pw");
            // Reached when nothing was raised, which is right for the private file alone; the
            // catch block checks the opposite case. Together they make a missing refusal and an
            // unexpected one both fail.
            EXPECT_FALSE(shared) << "no exception";
        } catch (const EConfigError& e) {
            EXPECT_TRUE(shared);
            EXPECT_EQ(e.Message(), "The config file \"" + path +
                                       "\", line 4, key \"password\": a password in a file that "
                                       "other users can read; make the file private with chmod "
                                       "600, or use passcmd or passfile.");
        }
        // A command is not itself the secret, so the account is still applied from a shared file
        // and the user is just warned.
        const Applied applied = Apply(dir, withCommand, {}, mode);
        EXPECT_EQ(applied.Options.PassCmd, "c");
        EXPECT_EQ(applied.Warnings, shared ? warning : "");
    }
}

TEST(ApplyConfigFile, AProxyPasswordOthersMayReadIsRefused) {
    TempDir dir;
    // The password stands inside the proxy's address, between the colon after "u" and the "@", so
    // it has no key of its own that could be checked.
    const std::string withPassword =
        "default = \"work\"\n[work]\nproxy = \"socks5://u:pw@proxy.example:1080\"\n";
    EXPECT_EQ(Apply(dir, withPassword).Options.Proxy, "socks5://u:pw@proxy.example:1080");
    // This address has a user name but no password, and the file may be shared without an error.
    // With no "default" key no account applies, so Proxy stays empty.
    EXPECT_EQ(
        Apply(dir, "[work]\nproxy = \"socks5://u@proxy.example:1080\"\n", {}, 0644).Options.Proxy,
        "");
    try {
        // The same content was accepted above with the private mode, so the mode alone causes the
        // refusal.
        Apply(dir, withPassword, {}, 0644);
        ADD_FAILURE() << "no exception";
    } catch (const EConfigError& e) {
        EXPECT_EQ(e.Message(), "The config file \"" + dir.File("config.toml") +
                                   "\", line 3, key \"proxy\": a proxy password in a file that "
                                   "other users can read; make the file private with chmod 600.");
    }
}

} // namespace
} // namespace veltro::test
