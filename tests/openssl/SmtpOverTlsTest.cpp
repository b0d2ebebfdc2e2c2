// The SMTP client with the real TLS handler against a scripted server that speaks TLS after
// STARTTLS (or from the start): the TLS options end to end, and no credential ever in clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "message/IdMessage.h"
#include "net/IdExceptionCore.h"
#include "openssl/TlsIOHandler.h"
#include "smtp/IdSMTP.h"
#include "support/Elapsed.h"
#include "support/LoopbackServer.h"
#include "support/Raises.h"
#include "support/ReproducibleMessage.h"
#include "support/TlsTestServer.h"

using namespace veltro::test;

namespace {

// Made on first use and shared by all tests here. The server's certificates are issued from it and
// the client is given its CA file, so a handshake can fail over the name while the issuer is still
// accepted.
TestPki& Pki() {
    static TestPki pki;
    return pki;
}

/// What the scripted server does once it has answered STARTTLS with 220.
enum class AfterStartTls { Handshake, Silence, Garbage };

// Describes one server behaviour; the defaults give a server that offers STARTTLS, accepts it and
// completes the handshake as "localhost", the host name the client connects to. Cases name only
// the fields in which they differ.
struct ServerSetup {
    bool implicitTls = false;
    bool offersStartTls = true;
    /// The answer to STARTTLS, in one send; TLS follows only a 220.
    std::string startTlsReply = "220 2.0.0 go ahead\r\n";
    AfterStartTls afterStartTls = AfterStartTls::Handshake;
    std::vector<std::string> certificateNames{"localhost"};
};

/// The lines the server received, each with whether it came encrypted.
struct Transcript {
    std::vector<std::string> plain;
    std::vector<std::string> encrypted;
};

/// Reading and writing lines on the plain socket or on TLS.
struct Channel {
    // Returns the next line without its CRLF, or nullopt once the connection has no more to give.
    std::function<std::optional<std::string>()> readLine;
    std::function<void(const std::string&)> send;
};

/// Lines cut from a growing receive buffer; `more` reads once more, false at the end.
Channel LinesOf(const std::string& received, std::function<bool()> more,
                std::function<void(const std::string&)> send) {
    // Shared through a pointer, because std::function copies its target: every copy of readLine
    // must go on from the same position.
    auto offset = std::make_shared<size_t>(0);
    // The buffer is captured by reference and grows as `more` reads, so the peer or session that
    // owns it must outlive the channel.
    return {[&received, more, offset]() -> std::optional<std::string> {
                size_t end;
                // Searches again from the start of the line after each read, so a CRLF split
                // between two reads is still found. With "EHLO a\r\nQU" received, the first call
                // returns "EHLO a" and moves the offset to 8; the next one has to read more before
                // it can return.
                while ((end = received.find("\r\n", *offset)) == std::string::npos) {
                    if (!more()) {
                        return std::nullopt;
                    }
                }
                std::string line = received.substr(*offset, end - *offset);
                *offset = end + 2;
                return line;
            },
            send};
}

// Asks for one byte more than is already held, which is the least that lets LinesOf look again;
// asking for more could wait for data the client will not send before it gets a reply.
Channel PlainChannel(LoopbackPeer& peer) {
    return LinesOf(
        peer.Received(), [&peer] { return peer.ReceiveCount(peer.Received().size() + 1); },
        [&peer](const std::string& text) { peer.Send(text); });
}

Channel TlsChannel(TlsServerSession& session) {
    return LinesOf(
        session.Received(), [&session] { return session.ReceiveMore(); },
        [&session](const std::string& text) { session.Send(text); });
}

/// Answers SMTP commands on the channel until QUIT or the end of the connection; returns
/// true when the client asked for STARTTLS and was told to go ahead.
bool Converse(Channel& channel, std::vector<std::string>& lines, bool offerStartTls,
              const std::string& startTlsReply = "220 2.0.0 go ahead\r\n") {
    bool inData = false;
    while (std::optional<std::string> line = channel.readLine()) {
        lines.push_back(*line);
        // Message text is recorded but not taken as commands until the single dot, so a body line
        // such as "QUIT" would not end the session.
        if (inData) {
            if (*line == ".") {
                inData = false;
                channel.send("250 2.0.0 queued\r\n");
            }
            continue;
        }
        const std::string verb = line->substr(0, line->find(' '));
        if (verb == "EHLO") {
            channel.send(std::string("250-mx.test\r\n") +
                         (offerStartTls ? "250-STARTTLS\r\n" : "") + "250 AUTH LOGIN\r\n");
        } else if (verb == "STARTTLS") {
            channel.send(startTlsReply);
            // Only a 220 hands the connection over to TLS. After a refusal such as 454 the loop
            // goes on in clear, so whatever the client sends next is recorded.
            if (startTlsReply.starts_with("220")) {
                return true;
            }
        } else if (verb == "AUTH" ||
                   (lines.size() >= 2 && lines[lines.size() - 2] == "AUTH LOGIN")) {
            // The current line is already the last in `lines`, so the one before it is at size -
            // 2. AUTH itself gets the first prompt, and the line right after "AUTH LOGIN" gets the
            // second.
            channel.send(verb == "AUTH" ? "334 VXNlcm5hbWU6\r\n" : "334 UGFzc3dvcmQ6\r\n");
        } else if (lines.size() >= 3 && lines[lines.size() - 3] == "AUTH LOGIN") {
            // Two lines after "AUTH LOGIN" comes the second answer, and whatever it holds is
            // accepted: the tests look at where credentials travel, not at whether they are right.
            channel.send("235 2.7.0 accepted\r\n");
        } else if (verb == "DATA") {
            inData = true;
            channel.send("354 go\r\n");
        } else if (verb == "QUIT") {
            channel.send("221 bye\r\n");
            return false;
        } else {
            channel.send("250 ok\r\n");
        }
    }
    return false;
}

// The setup is copied into the script, but the transcript is written through a reference by the
// server, so it must outlive the server and be read only when the script is done.
LoopbackServer::Script SmtpServer(const ServerSetup& setup, Transcript& transcript) {
    return [setup, &transcript](LoopbackPeer& peer) {
        const TestCertificate certificate = Pki().Issue(setup.certificateNames);
        const auto overTls = [&](bool greet) {
            TlsServerSession session(peer, certificate);
            // A client that rejects the certificate or gives up ends here, which leaves the
            // encrypted transcript empty.
            if (!session.Accept()) {
                return;
            }
            Channel channel = TlsChannel(session);
            // Only a session that is encrypted from the start gets a greeting here. After STARTTLS
            // the greeting was already sent in clear, and the client speaks first with a new EHLO.
            if (greet) {
                channel.send("220 mx.test ESMTP\r\n");
            }
            // Offering STARTTLS again after TLS must not start a second negotiation.
            Converse(channel, transcript.encrypted, true);
        };
        if (setup.implicitTls) {
            overTls(true);
            return;
        }
        Channel plain = PlainChannel(peer);
        plain.send("220 mx.test ESMTP\r\n");
        // False means that the client quit, the connection ended or STARTTLS was refused, so there
        // is no handshake to serve.
        if (!Converse(plain, transcript.plain, setup.offersStartTls, setup.startTlsReply)) {
            return;
        }
        switch (setup.afterStartTls) {
        case AfterStartTls::Handshake:
            overTls(false);
            break;
        case AfterStartTls::Silence:
            // Keeps the connection open without answering, so that the client runs into its read
            // timeout and not into a closed connection.
            peer.ReceiveUntilClosed();
            break;
        case AfterStartTls::Garbage:
            peer.Send("500 what is this?\r\n");
            peer.ReceiveUntilClosed();
            break;
        }
    };
}

// One run of the client: its TLS option and user, the server it meets, and the outcome with the
// lines expected on each channel.
struct TlsSmtpCase {
    // Also becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    TIdUseTLS useTLS;
    ServerSetup server;
    /// "" when the message is delivered; else the class and the start of its message.
    std::string failure;
    // On failure this is the whole clear transcript; on delivery only its beginning.
    std::vector<std::string> plain;
    /// The first encrypted lines (the rest is the mail transaction).
    std::vector<std::string> encryptedStart;
    // An empty name means that no logon is attempted, which is the one case here where mail may go
    // out without TLS.
    std::string user = "alice";
};

// GoogleTest finds this by overload and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const TlsSmtpCase& c, std::ostream* os) {
    *os << c.name;
}

class SmtpOverTls : public testing::TestWithParam<TlsSmtpCase> {};

// Begins with EHLO because the client introduces itself again once TLS is up; with implicit TLS it
// is the first EHLO.
const std::vector<std::string> kLogOn{"EHLO client.test", "AUTH LOGIN",
                                      "YWxpY2U=", "d29uZGVybGFuZA=="};

TEST_P(SmtpOverTls, DeliversOrFailsWithoutCredentialsInClear) {
    const TlsSmtpCase& c = GetParam();
    // Declared before the server, whose script writes into it, so that it is destroyed after the
    // server.
    Transcript transcript;
    LoopbackServer server(SmtpServer(c.server, transcript));
    TlsIOHandler handler;
    handler.SetCAFile(Pki().CAFile());
    // Bounds the wait in the silent case, whose expected message names these 1000 ms. The limit of
    // 5000 ms below leaves room for slow machines but still catches a hang.
    handler.SetReadTimeout(1000);
    TIdSMTP client;
    client.SetIOHandler(&handler);
    client.SetUseTLS(c.useTLS);
    client.SetHost("localhost");
    client.SetPort(server.Port());
    client.SetHeloName("client.test");
    client.SetUsername(c.user);
    client.SetPassword("wonderland");
    TIdMessage message;
    MakeReproducible(message);
    message.From().SetAddress("alice@example.org");
    message.Recipients().Add()->SetAddress("bob@example.org");
    message.Body().Add("Hello");

    std::string failure;
    const auto start = Clock::now();
    try {
        client.Connect();
        client.Send(message);
        client.Disconnect();
    } catch (const Exception& e) {
        // The class name goes in front so that one string checks both the type and the text.
        failure = std::string(e.ClassName()) + ": " + e.Message();
    }
    EXPECT_LT(MsSince(start), 5000);
    // The transcript is filled by the server's script, so nothing below may look at it before the
    // script has ended.
    ASSERT_TRUE(server.WaitUntilDone());
    // Only the start is compared, because the text after "TLS negotiation failed: " comes from the
    // TLS library. An empty expectation matches any text here, which is why the next check also
    // demands that both are empty or neither is.
    EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
    EXPECT_EQ(failure.empty(), c.failure.empty()) << failure;
    if (!c.failure.empty()) {
        // Compared in full, so an AUTH command or credential line sent in clear before the failure
        // would show up as an extra line.
        EXPECT_EQ(transcript.plain, c.plain);
        EXPECT_EQ(transcript.encrypted, c.encryptedStart);
        return;
    }
    // Delivered: the lines given start their channel, and the mail ends on the channel that
    // carried the logon.
    const auto startsWith = [](const std::vector<std::string>& lines,
                               const std::vector<std::string>& prefix) {
        return lines.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), lines.begin());
    };
    EXPECT_TRUE(startsWith(transcript.plain, c.plain));
    EXPECT_TRUE(startsWith(transcript.encrypted, c.encryptedStart));
    // No encrypted lines are expected only when the mail goes in clear, so this picks the channel
    // that must end with the final dot and QUIT.
    const std::vector<std::string>& mail =
        c.encryptedStart.empty() ? transcript.plain : transcript.encrypted;
    ASSERT_GE(mail.size(), 2u);
    EXPECT_EQ(mail[mail.size() - 2], ".");
    EXPECT_EQ(mail.back(), "QUIT");
    // STARTTLS appears once in clear when the session was upgraded, and not at all when it stayed
    // plain or was encrypted from the first byte.
    EXPECT_EQ(std::count(transcript.plain.begin(), transcript.plain.end(), "STARTTLS"),
              c.encryptedStart.empty() || c.server.implicitTls ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    TlsIOHandler, SmtpOverTls,
    testing::Values(
        TlsSmtpCase{"StartTlsThenLogOnEncrypted",
                    TIdUseTLS::utUseRequireTLS,
                    {},
                    "",
                    {"EHLO client.test", "STARTTLS"},
                    kLogOn},
        TlsSmtpCase{"ImplicitTlsFromTheFirstByte",
                    TIdUseTLS::utUseImplicitTLS,
                    {.implicitTls = true},
                    "",
                    {},
                    kLogOn},
        TlsSmtpCase{"CertificateForAnotherName",
                    TIdUseTLS::utUseRequireTLS,
                    {.certificateNames = {"mail.example.org"}},
                    "EIdTLSClientTLSHandShakeFailed: SSL is not available on this server.\r\n"
                    "certificate verification failed: hostname mismatch (checked against "
                    "\"localhost\")",
                    {"EHLO client.test", "STARTTLS"},
                    {}},
        TlsSmtpCase{"RequiredButNotOffered",
                    TIdUseTLS::utUseRequireTLS,
                    {.offersStartTls = false},
                    "EIdTLSClientTLSNotAvailable: Start SSL negotiation command failed.",
                    {"EHLO client.test", "QUIT"},
                    {}},
        TlsSmtpCase{"OptionalAndNotOfferedKeepsTheCredentials",
                    TIdUseTLS::utUseExplicitTLS,
                    {.offersStartTls = false},
                    "EIdTLSClientTLSNotAvailable: TLS could not be started, and the user name "
                    "and password are never sent without it; the session ended before AUTH.",
                    {"EHLO client.test", "QUIT"},
                    {}},
        TlsSmtpCase{"OptionalAndRefusedKeepsTheCredentials",
                    TIdUseTLS::utUseExplicitTLS,
                    {.startTlsReply = "454 4.7.0 TLS not available\r\n"},
                    "EIdSMTPReplyError: TLS not available\r\n",
                    {"EHLO client.test", "STARTTLS", "QUIT"},
                    {}},
        TlsSmtpCase{"OptionalWithoutUserGoesOnPlain",
                    TIdUseTLS::utUseExplicitTLS,
                    {.offersStartTls = false},
                    "",
                    {"EHLO client.test", "RSET", "MAIL FROM:<alice@example.org>",
                     "RCPT TO:<bob@example.org>", "DATA"},
                    {},
                    ""},
        TlsSmtpCase{"RepliesInjectedAfterGoAhead",
                    TIdUseTLS::utUseRequireTLS,
                    {.startTlsReply = "220 go ahead\r\n250-injected.example\r\n"
                                      "250 AUTH PLAIN LOGIN\r\n"},
                    "EIdTLSClientDataBeforeHandshake: The server sent data after its STARTTLS "
                    "reply; it may have been injected on the way, so the connection was closed "
                    "before the TLS handshake.",
                    {"EHLO client.test", "STARTTLS"},
                    {}},
        TlsSmtpCase{"SilenceAfterGoAhead",
                    TIdUseTLS::utUseRequireTLS,
                    {.afterStartTls = AfterStartTls::Silence},
                    "EIdTLSClientTLSHandShakeFailed: SSL is not available on this server.\r\n"
                    "no answer from the server within 1000 ms during the TLS handshake",
                    {"EHLO client.test", "STARTTLS"},
                    {}},
        TlsSmtpCase{"GarbageAfterGoAhead",
                    TIdUseTLS::utUseRequireTLS,
                    {.afterStartTls = AfterStartTls::Garbage},
                    "EIdTLSClientTLSHandShakeFailed: SSL is not available on this server.\r\n"
                    "TLS negotiation failed: ",
                    {"EHLO client.test", "STARTTLS"},
                    {}}),
    [](const testing::TestParamInfo<TlsSmtpCase>& testCase) { return testCase.param.name; });

TEST(SmtpOverTls, TheRealHandlerTakesEveryTlsSettingAndItsPortMoves) {
    struct Case {
        int32_t port;
        TIdUseTLS value;
        int32_t expected;
    };
    // Choosing a TLS option moves the port between the two defaults, 25 and 465. A port that is
    // neither, such as 587, is left alone.
    const Case cases[] = {{25, TIdUseTLS::utUseImplicitTLS, 465},
                          {465, TIdUseTLS::utUseRequireTLS, 25},
                          {465, TIdUseTLS::utUseExplicitTLS, 25},
                          {587, TIdUseTLS::utUseImplicitTLS, 587}};
    for (const Case& c : cases) {
        TlsIOHandler handler;
        TIdSMTP client;
        // Set before the TLS option: with a handler that cannot do TLS the option falls back to
        // utNoTLSSupport, as the end of this test shows.
        client.SetIOHandler(&handler);
        client.SetPort(c.port);
        client.SetUseTLS(c.value);
        EXPECT_EQ(client.Port(), c.expected) << c.port;
        EXPECT_EQ(client.UseTLS(), c.value);
    }
    TlsIOHandler handler;
    TIdIOHandlerStack plain;
    TIdSMTP client;
    client.SetIOHandler(&handler);
    client.SetUseTLS(TIdUseTLS::utUseImplicitTLS);
    // Replacing the TLS handler by a plain one must drop implicit TLS and with it port 465;
    // otherwise the client would speak clear text to a port that expects TLS.
    client.SetIOHandler(&plain);
    EXPECT_EQ(client.UseTLS(), TIdUseTLS::utNoTLSSupport);
    EXPECT_EQ(client.Port(), 25);
}

} // namespace
