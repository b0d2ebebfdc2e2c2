/*
 * Checks how the user name, the mechanism and the secret are settled before a login, and what the
 * SMTP client then puts on the wire. The first tests call ReadAuthSettings and
 * ReadSecretFromCommand directly, with in-memory streams, temporary files and small shell
 * commands. The later ones run TVeltroSMTP against a ScriptedSmtpServer on loopback, whose script
 * lists the expected commands in order with their replies. Failures are compared by their full
 * message text, so a change of wording in the program needs the same change here. Where a test
 * reads the server's Errors(), it does so after the client has left the connection.
 */
#include "app/Authentication.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "net/IdExceptionCore.h"
#include "platform/Streams.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/IdSSL.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"
#include "support/TempDir.h"

namespace veltro::test {
namespace {

using namespace std::string_literals;

// The user name comes first because most cases need one. The order after it is mechanism,
// password, password file, so a case with just a file passes two empty strings before it. PassCmd
// has no parameter here; WithCommand adds it.
TSendOptions Options(const std::string& user, const std::string& auth = "",
                     const std::string& password = "", const std::string& passFile = "") {
    TSendOptions options;
    options.User = user;
    options.Auth = auth;
    options.Password = password;
    options.PassFile = passFile;
    return options;
}

// Takes the options by value and returns the changed copy, so a table row can wrap Options(...) in
// one expression.
TSendOptions WithCommand(TSendOptions options, const std::string& command) {
    options.PassCmd = command;
    return options;
}

// Drops whatever is written to the warnings. A test that checks warnings, or how far the input was
// read, has to call ReadAuthSettings with its own streams.
TAuthSettings Read(const TSendOptions& options, const char* environment = nullptr,
                   const std::string& input = "") {
    StringStream in(input);
    StringStream warnings;
    return ReadAuthSettings(options, environment, in, warnings);
}

// An empty value gives acDefault, which is not the same as acAuto: when LOGIN is offered over an
// unencrypted connection the default takes it, while auto refuses to choose it.
TEST(ReadAuthSettings, AuthValuesInAnyLetterCase) {
    const std::pair<std::string, TAuthChoice> cases[] = {
        {"", TAuthChoice::acDefault},
        {"login", TAuthChoice::acLogin},
        {"PLAIN", TAuthChoice::acPlain},
        {"Cram-MD5", TAuthChoice::acCramMD5},
        {"scram-sha-256", TAuthChoice::acScramSHA256},
        {"XOAuth2", TAuthChoice::acXOAuth2},
        {"oauthbearer", TAuthChoice::acOAuthBearer},
        {"auto", TAuthChoice::acAuto},
    };
    for (const auto& [value, choice] : cases) {
        EXPECT_EQ(Read(Options("alice", value)).Choice, choice) << value;
    }
}

// Most rows fill more than one source, so the table fixes the precedence as well as the reading:
// an option for the password, the file or the command wins over the environment's "env", which
// counts when no option gives a secret.
TEST(ReadAuthSettings, SecretComesFromPasswordFileStandardInputOrEnvironment) {
    TempDir dir;
    // From these bytes the secret must be "s3cret": reading stops at the first line end, and the
    // CR before the LF is not part of the secret.
    const std::string file = dir.WriteFile("secret", "s3cret\r\nsecond line\n");
    ::chmod(file.c_str(), 0600);
    // The end of the file ends the line too, so a file written without a line end gives its whole
    // text.
    const std::string bare = dir.WriteFile("bare", "no line end");
    ::chmod(bare.c_str(), 0600);
    // The rows without a user name expect an empty secret even though a source is given. The
    // command "exit 1" in the last row would raise if it were run, so an empty result shows that
    // it was not.
    struct Case {
        const char* name;
        TSendOptions options;
        const char* environment;
        std::string input;
        std::string secret;
    } cases[] = {
        {"password", Options("alice", "", "pw"), "env", "", "pw"},
        {"file, CR LF removed", Options("alice", "", "", file), "env", "", "s3cret"},
        {"file without line end", Options("alice", "", "", bare), nullptr, "", "no line end"},
        {"standard input", Options("alice", "", "", "-"), "env", "from stdin\nnext\n",
         "from stdin"},
        {"environment", Options("alice"), "env", "", "env"},
        {"nothing: empty, as designed", Options("alice"), nullptr, "", ""},
        {"no user: nothing read", Options("", "", "", "-"), "env", "unread\n", ""},
        {"command", WithCommand(Options("alice"), "printf 't0ken\\n'"), "env", "", "t0ken"},
        {"no user: command not run", WithCommand(Options(""), "exit 1"), "env", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.options, c.environment, c.input).Secret, c.secret);
    }
}

TEST(ReadAuthSettings, PasswordFileOthersMayReadGivesAWarning) {
    TempDir dir;
    const std::string file = dir.WriteFile("secret", "s3cret\n");
    // 0640 opens the file to its group and 0604 to others, so the two permission bits are tested
    // apart from each other.
    for (mode_t mode : {0600, 0640, 0604}) {
        ::chmod(file.c_str(), mode);
        StringStream in;
        StringStream warnings;
        // The secret is still returned for a shared file: wide permissions lead to a warning here,
        // not to a refusal.
        EXPECT_EQ(ReadAuthSettings(Options("alice", "", "", file), nullptr, in, warnings).Secret,
                  "s3cret");
        // Compares the whole stream, so a private file must write nothing and a shared one exactly
        // this one line. The streams are new in each pass, so no warning carries over from the
        // mode before.
        EXPECT_EQ(warnings.DataString(),
                  mode == 0600 ? ""
                               : "Warning: the password file \"" + file +
                                     "\" can be read by other users; make it private with "
                                     "chmod 600.\n");
    }
}

// The command's standard input is /dev/null (a command that reads it gets its end at once); its
// output is never part of a message; a command that hangs is stopped at the limit, its whole
// process group with it.
TEST(ReadSecretFromCommand, TakesTheFirstLineOrNamesHowTheCommandEnded) {
    // Keeps the hanging row short and also appears in its expected message ("within 300 ms"), so
    // the two must be changed together. The 30 seconds the commands sleep are far beyond it.
    constexpr std::chrono::milliseconds limit{300};
    // In the last row a background child inherits the output and holds it open for 30 seconds.
    // Expecting "early" under a 300 ms limit means that the reader must not wait for the end of
    // the output once it has the line and the shell has ended.
    struct Case {
        const char* name;
        std::string command;
        std::string secret; // empty: refused with the message
        std::string message;
    } cases[] = {
        {"prints a secret", "printf 's3cret\\n'", "s3cret", ""},
        {"CR LF and no line end", "printf 'a b\\r\\n'", "a b", ""},
        {"without a line end", "printf 'tok'", "tok", ""},
        {"two lines", "printf 'first\\nsecond\\n'", "first", ""},
        {"reads its standard input", "read line || echo 'input ended'", "input ended", ""},
        {"prints nothing", "true", "",
         "The /PASSCMD command printed no secret (exit status 0, empty first line)."},
        {"exits 3 after printing", "echo leaked; exit 3", "",
         "The /PASSCMD command failed with exit status 3; no secret was read."},
        {"killed by a signal", "echo leaked; kill -TERM $$", "",
         "The /PASSCMD command was ended by signal 15; no secret was read."},
        {"hangs", "echo leaked; sleep 30", "",
         "The /PASSCMD command did not finish within 300 ms and was stopped; no secret was "
         "read."},
        {"leaves a child holding its output open", "(sleep 30; echo late) & echo early", "early",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty message marks a row that succeeds; the others go on to the try block.
        if (c.message.empty()) {
            EXPECT_EQ(ReadSecretFromCommand(c.command, limit), c.secret);
            continue;
        }
        try {
            ReadSecretFromCommand(c.command, limit);
            // Records a failure without throwing, so the catch below does not swallow it and the
            // remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const ESecretCommandError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// The rest of standard input is the program's: the wait for Enter at the end reads it.
TEST(ReadAuthSettings, StandardInputIsReadUpToItsFirstLineEndAndNoFurther) {
    // The secret's six characters and its CR LF take 8 bytes, so the position must be 8
    // afterwards, at the "t" of "the Enter key". Reading ahead in blocks would move it further and
    // take text from the later reader.
    StringStream in("s3cret\r\nthe Enter key\n");
    StringStream warnings;
    EXPECT_EQ(ReadAuthSettings(Options("alice", "", "", "-"), nullptr, in, warnings).Secret,
              "s3cret");
    EXPECT_EQ(in.Position(), 8);
}

// The full comparison of the message is what shows that no secret is quoted: the text for a bad
// password names the kind of character and not the value.
TEST(ReadAuthSettings, BadValuesAreRefusedWithoutShowingSecrets) {
    TempDir dir;
    // The s suffix makes a std::string of the literal's full length. Without it the text would end
    // at the NUL and the file would hold just "pa".
    const std::string nul = dir.WriteFile("nul", "pa\0ss\n"s);
    ::chmod(nul.c_str(), 0600);
    // The token with ^A is written as two adjacent literals because a hex escape takes as many hex
    // digits as follow: in "\x01en" the "e" would become part of the escape. The password after
    // the loop needs no split, since "s" is not a hex digit.
    struct Case {
        const char* name;
        TSendOptions options;
        const char* environment;
        std::string message;
    } cases[] = {
        {"unknown mechanism", Options("alice", "digest-md5"), nullptr,
         "/AUTH[digest-md5] is not one of login, plain, cram-md5, scram-sha-256, xoauth2, "
         "oauthbearer or auto."},
        {"mechanism without user", Options("", "plain"), nullptr,
         "/AUTH[plain] needs a user name: /USER[...]."},
        {"password and file", Options("alice", "", "pw", "file"), nullptr,
         "Give the secret with one of /PASSWORD[...], /PASSFILE[...] or /PASSCMD[...]."},
        {"password and command", WithCommand(Options("alice", "", "pw"), "echo x"), nullptr,
         "Give the secret with one of /PASSWORD[...], /PASSFILE[...] or /PASSCMD[...]."},
        {"file and command", WithCommand(Options("alice", "", "", "file"), "echo x"), nullptr,
         "Give the secret with one of /PASSWORD[...], /PASSFILE[...] or /PASSCMD[...]."},
        {"missing file", Options("alice", "", "", dir.File("none")), nullptr,
         "Cannot read the password file \"" + dir.File("none") + "\": No such file or directory."},
        {"directory for a file", Options("alice", "", "", dir.Path()), nullptr,
         "Cannot read the password file \"" + dir.Path() + "\": Is a directory."},
        {"line break in the user name", Options("alice\r\nRSET"), nullptr,
         "The user name holds a character no server can take (CR, LF, NUL, or ^A for a "
         "token)."},
        {"line break in the password", Options("alice", "", "pw\nQUIT"), nullptr,
         "The password or token holds a character no server can take (CR, LF, NUL, or ^A for a "
         "token)."},
        {"NUL in the password file", Options("alice", "", "", nul), nullptr,
         "The password or token holds a character no server can take (CR, LF, NUL, or ^A for a "
         "token)."},
        {"CR in the environment", Options("alice"), "pw\rx",
         "The password or token holds a character no server can take (CR, LF, NUL, or ^A for a "
         "token)."},
        {"^A in a token",
         Options("alice", "xoauth2",
                 "tok\x01"
                 "en"),
         nullptr,
         "The password or token holds a character no server can take (CR, LF, NUL, or ^A for a "
         "token)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageOf<EInvalidOption>([&] { Read(c.options, c.environment); }), c.message);
    }
    // ^A is an ordinary character of a password.
    EXPECT_EQ(Read(Options("alice", "plain", "pa\x01ss")).Secret, "pa\x01ss");
}

/// An SSL-capable handler whose "negotiation" changes nothing, so a loopback script can
/// stand for an encrypted connection.
class PretendTLSHandler : public TIdSSLIOHandlerSocketBase {
public:
    using TIdSSLIOHandlerSocketBase::TIdSSLIOHandlerSocketBase;

protected:
    // Returning normally counts as a successful handshake: the base class calls this from
    // ConnectClient when the handler opens encrypted, and then simply goes on. The bytes stay in
    // clear, so the scripted server can read them.
    void NegotiateTLS() override {}
};

// One row of the choice table: the client's setting, what the server offers and whether the
// connection counts as encrypted, with the single outcome they must lead to.
struct ChoiceCase {
    const char* name;
    TAuthChoice choice;
    std::string offer; // the AUTH line, or empty for none
    bool encrypted;
    std::string expected; // the AUTH command sent, or the failure's message
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

// Prepares a client and a message from the case's parameter. A test then calls Serve with the
// turns that follow EHLO, which starts the server and connects.
class MechanismChoiceTest : public ::testing::TestWithParam<ChoiceCase> {
protected:
    MechanismChoiceTest() : client(GetParam().choice) {
        MakeReproducible(message);
        message.From().SetAddress("alice@example.org");
        message.Recipients().Add()->SetAddress("bob@example.org");
        client.SetHeloName("client.test");
        client.SetUsername("alice");
        client.SetPassword("secret");
        // The handler is attached just for encrypted cases; the others keep the client's own way
        // of connecting. The scripted server behaves the same in both, as PretendTLSHandler leaves
        // the bytes unchanged.
        if (GetParam().encrypted) {
            client.SetIOHandler(&handler);
            client.SetUseTLS(TIdUseTLS::utUseImplicitTLS);
        }
    }

    void Serve(std::vector<SmtpTurn> turns) {
        // PIPELINING is offered in all cases, so a case without an AUTH line still gets a
        // capability list that is not empty.
        std::vector<std::string> capabilities{"PIPELINING"};
        if (!GetParam().offer.empty()) {
            capabilities.push_back(GetParam().offer);
        }
        // The greeting and the EHLO reply go before the caller's turns, because the script is
        // played in order.
        turns.insert(turns.begin(), {GreetingTurn(), EhloTurn(capabilities)});
        server = std::make_unique<ScriptedSmtpServer>(std::move(turns));
        client.SetHost("127.0.0.1");
        // The port is known once the server exists, so the server is created before the client is
        // pointed at it.
        client.SetPort(server->Port());
        // Limits the client's wait, so a script that does not match ends in a failed test and not
        // in a hang.
        client.SetReadTimeout(ScriptedSmtpServer::WaitMs);
        client.Connect();
    }

    // Members are destroyed in reverse order, so the client, which was given the handler's
    // address, goes before the handler.
    PretendTLSHandler handler;
    TIdMessage message;
    TVeltroSMTP client;
    std::unique_ptr<ScriptedSmtpServer> server;
};

TEST_P(MechanismChoiceTest, SendsTheChosenAuthCommandOrQuitsNamingTheOffer) {
    const ChoiceCase& c = GetParam();
    // The expected text also selects the branch: a command starts with "AUTH ", while the failure
    // messages start with "The server".
    if (c.expected.starts_with("AUTH ")) {
        // The refusal of the AUTH command ends the run with the server's reply.
        Serve({{{c.expected}, "504 5.5.4 not now\r\n"}});
        // The reply "504 5.5.4 not now" arrives as "not now": the reply code and the enhanced
        // status code are not part of the message.
        EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Send(message); }), "not now\r\n");
        // With false the client closes without sending QUIT, for which this script has no turn.
        client.Disconnect(false);
    } else {
        // The script holds nothing but QUIT, so a client that tried AUTH or MAIL first would not
        // match it.
        Serve({QuitTurn()});
        EXPECT_EQ(MessageOf<EIdSASLNotOffered>([&] { client.Send(message); }), c.expected);
        // Send itself has closed the connection by the time the exception arrives; the test does
        // not disconnect.
        EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

// Starts with a blank because it is appended after the comma that ends the list of offers.
const std::string kUnencryptedNone =
    " none of which veltro chooses on its own over an unencrypted connection; name a "
    "mechanism with /AUTH[...].";

// The rows fix an order of preference that does not follow the order of the offer. In clear, the
// default takes LOGIN, then SCRAM-SHA-256, then CRAM-MD5. Over TLS, auto takes SCRAM-SHA-256
// before PLAIN, PLAIN before LOGIN and LOGIN before CRAM-MD5. A mechanism named by the user is
// taken in clear too, and XOAUTH2 is used just when named. "AUTH PLAIN=SCRAM-SHA-256" shows that
// an equals sign also separates names.
INSTANTIATE_TEST_SUITE_P(
    Offers, MechanismChoiceTest,
    ::testing::Values(
        ChoiceCase{"DefaultTakesLoginWhenOffered", TAuthChoice::acDefault,
                   "AUTH PLAIN LOGIN SCRAM-SHA-256", false, "AUTH LOGIN"},
        ChoiceCase{"DefaultWithoutLoginTakesScram", TAuthChoice::acDefault,
                   "AUTH PLAIN CRAM-MD5 SCRAM-SHA-256", false, "AUTH SCRAM-SHA-256"},
        ChoiceCase{"DefaultWithoutLoginTakesCramMD5InClear", TAuthChoice::acDefault,
                   "AUTH PLAIN CRAM-MD5", false, "AUTH CRAM-MD5"},
        ChoiceCase{"DefaultRefusesPlainInClear", TAuthChoice::acDefault, "AUTH PLAIN XOAUTH2",
                   false, "The server offers AUTH PLAIN XOAUTH2," + kUnencryptedNone},
        ChoiceCase{"DefaultTakesPlainOverTLS", TAuthChoice::acDefault, "AUTH PLAIN XOAUTH2", true,
                   "AUTH PLAIN"},
        ChoiceCase{"AutoSkipsLoginAndPlainInClear", TAuthChoice::acAuto, "AUTH LOGIN PLAIN", false,
                   "The server offers AUTH LOGIN PLAIN," + kUnencryptedNone},
        ChoiceCase{"AutoPrefersPlainToLoginOverTLS", TAuthChoice::acAuto,
                   "AUTH LOGIN CRAM-MD5 PLAIN", true, "AUTH PLAIN"},
        ChoiceCase{"AutoPrefersScramOverTLS", TAuthChoice::acAuto, "AUTH PLAIN=SCRAM-SHA-256", true,
                   "AUTH SCRAM-SHA-256"},
        ChoiceCase{"AutoTakesLoginBeforeCramMD5OverTLS", TAuthChoice::acAuto, "AUTH CRAM-MD5 LOGIN",
                   true, "AUTH LOGIN"},
        ChoiceCase{"AutoWithNoAuthOffered", TAuthChoice::acAuto, "", false,
                   "The server offers no authentication," + kUnencryptedNone},
        ChoiceCase{"ChosenMechanismOffered", TAuthChoice::acXOAuth2, "AUTH PLAIN XOAUTH2", false,
                   "AUTH XOAUTH2"},
        ChoiceCase{"ChosenLoginOffered", TAuthChoice::acLogin, "AUTH LOGIN", false, "AUTH LOGIN"},
        ChoiceCase{"ChosenMechanismNotOffered", TAuthChoice::acOAuthBearer, "AUTH PLAIN LOGIN",
                   true, "The server does not offer AUTH OAUTHBEARER; it offers AUTH PLAIN LOGIN."},
        ChoiceCase{"ChosenMechanismAndNoAuth", TAuthChoice::acPlain, "", false,
                   "The server does not offer AUTH PLAIN; it offers no authentication."}),
    [](const ::testing::TestParamInfo<ChoiceCase>& testCase) {
        // GoogleTest accepts letters, digits and underscores in these names and needs them to be
        // unique, so a new row's name must keep to that.
        return std::string(testCase.param.name);
    });

TEST(MechanismChoice, WithoutAuthOfferedOrUserNameTheDesignsRoadGoesOn) {
    // With acDefault, a server without AUTH or an empty user name leads to sending without a
    // login. The same lack of an offer is an error under acAuto.
    for (const std::string user : {"alice", ""}) {
        SCOPED_TRACE(user);
        TIdMessage message;
        MakeReproducible(message);
        message.From().SetAddress("alice@example.org");
        message.Recipients().Add()->SetAddress("bob@example.org");
        TVeltroSMTP client(TAuthChoice::acDefault);
        client.SetHeloName("client.test");
        client.SetUsername(user);
        // Pairs the inputs so that one reason to skip the login is present at a time: "alice"
        // meets a server without AUTH, and the empty user name meets one that offers it.
        const std::string offer = user.empty() ? "AUTH PLAIN" : "SIZE 1000";
        // RSET directly after EHLO shows that no AUTH was sent. Refusing MAIL FROM ends the run
        // there, so the script needs no turns for recipients or data.
        ScriptedSmtpServer server(
            {GreetingTurn(),
             EhloTurn({offer}),
             {{"RSET"}, "250 ok\r\n"},
             {{"MAIL FROM:<alice@example.org>"}, "530 5.7.0 Auth first\r\n"}});
        client.SetHost("127.0.0.1");
        client.SetPort(server.Port());
        client.SetReadTimeout(ScriptedSmtpServer::WaitMs);
        client.Connect();
        EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Send(message); }), "Auth first\r\n");
        client.Disconnect(false);
        EXPECT_EQ(server.Errors(), std::vector<std::string>{});
    }
}

TEST(MechanismChoice, AServerThatClosesOnQuitDoesNotHideWhatItOffers) {
    TIdMessage message;
    MakeReproducible(message);
    message.From().SetAddress("alice@example.org");
    message.Recipients().Add()->SetAddress("bob@example.org");
    TVeltroSMTP client(TAuthChoice::acCramMD5);
    client.SetHeloName("client.test");
    client.SetUsername("alice");
    client.SetPassword("secret");
    // The server answers QUIT with nothing and closes, so the client's farewell fails. That
    // failure must not replace the exception that names the offer.
    ScriptedSmtpServer server(
        {GreetingTurn(), EhloTurn({"AUTH PLAIN"}), {{"QUIT"}, "", /*closeAfter=*/true}});
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.SetReadTimeout(ScriptedSmtpServer::WaitMs);
    client.Connect();
    EXPECT_EQ(MessageOf<EIdSASLNotOffered>([&] { client.Send(message); }),
              "The server does not offer AUTH CRAM-MD5; it offers AUTH PLAIN.");
    EXPECT_FALSE(client.IsConnected());
}

} // namespace
} // namespace veltro::test
