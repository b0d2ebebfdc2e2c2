// The TLS option of a client: the settings and their port moves, and the STARTTLS step with
// its failures, against a scripted server on loopback.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "smtp/IdExplicitTLSClientServerBase.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/IdSSL.h"
#include "support/LoopbackServer.h"
#include "support/Raises.h"

using veltro::test::LoopbackPeer;
using veltro::test::LoopbackServer;

namespace {

/// An SSL-capable handler whose handshake does nothing but count, or fails when asked.
class TestSSLHandler : public TIdSSLIOHandlerSocketBase {
public:
    bool FailHandshake = false;
    int Handshakes = 0;

protected:
    // Counts before it may raise, so Handshakes is the number of attempts, failed ones included.
    void NegotiateTLS() override {
        ++Handshakes;
        RaiseIf<EIdException>(FailHandshake, "handshake failed");
    }
};

/// A client of a protocol with SMTP's ports, EHLO as its introduction and QUIT as goodbye.
class TLSClient : public TIdExplicitTLSClient {
public:
    // Registers 25 and 465 as the protocol's own ports. Changing the TLS option moves the port
    // only between these two, so the tests can tell a protocol port from a custom one.
    TLSClient() {
        SetRegularProtPort(25);
        SetImplicitTLSProtPort(465);
        SetPort(25);
    }
    bool Offers = false;
    int Introduced = 0;

    TIdReplyClass ReplyObjectClass() const override { return NewReply<TIdReplySMTP>; }
    // A fixed answer set by the test, so whether STARTTLS is offered does not depend on the EHLO
    // reply in the dialogue.
    bool OffersStartTLS() override { return Offers; }
    // Accepts only 221, so a QUIT answered with 500 raises from here. The STARTTLS step has to
    // keep that error from replacing the one that made it quit.
    void SayGoodbye() override { SendCommand("QUIT", int16_t{221}); }

protected:
    void IntroduceClient() override {
        ++Introduced;
        // The empty list accepts any reply code, so the introduction itself does not raise on a
        // refusal.
        SendCommand("EHLO client", {});
    }
};

using Dialogue = std::vector<std::pair<std::string, std::string>>;

/// Answers each command of the dialogue in turn, then waits for the client to close.
LoopbackServer::Script Answering(Dialogue dialogue) {
    // Captures the dialogue by value, because the script runs after Answering has returned.
    return [dialogue](LoopbackPeer& peer) {
        for (const auto& [command, reply] : dialogue) {
            // The commands must arrive in the listed order. If the expected one does not come, the
            // script ends without sending the remaining replies.
            if (!peer.ReceiveUntil(command + "\r\n")) {
                return;
            }
            peer.Send(reply + "\r\n");
        }
        // Keeps the server's end open, so a connection found closed after the step was closed by
        // the client.
        peer.ReceiveUntilClosed();
    };
}

} // namespace

TEST(ExplicitTLSClient, TLSValuesNeedAnSSLHandler) {
    TLSClient client;
    for (TIdUseTLS value :
         {TIdUseTLS::utUseImplicitTLS, TIdUseTLS::utUseRequireTLS, TIdUseTLS::utUseExplicitTLS}) {
        EXPECT_EQ(MessageOf<EIdTLSClientSSLIOHandlerRequred>([&] { client.SetUseTLS(value); }),
                  "SSL IOHandler is required for this setting");
        // The refusal comes before any change: even implicit TLS, which would move the port to
        // 465, leaves it at 25.
        EXPECT_EQ(client.UseTLS(), TIdUseTLS::utNoTLSSupport);
        EXPECT_EQ(client.Port(), 25);
    }
    client.SetUseTLS(TIdUseTLS::utNoTLSSupport);
    EXPECT_EQ(client.UseTLS(), TIdUseTLS::utNoTLSSupport);
}

TEST(ExplicitTLSClient, ImplicitTLSMovesOnlyTheProtocolsPorts) {
    struct Case {
        int32_t port;
        TIdUseTLS value;
        int32_t expected;
    };
    const Case cases[] = {
        {25, TIdUseTLS::utUseImplicitTLS, 465},    {465, TIdUseTLS::utUseExplicitTLS, 25},
        {465, TIdUseTLS::utUseRequireTLS, 25},     {2525, TIdUseTLS::utUseImplicitTLS, 2525},
        {2525, TIdUseTLS::utUseExplicitTLS, 2525},
    };
    for (const Case& c : cases) {
        TestSSLHandler handler;
        TLSClient client;
        client.SetIOHandler(&handler);
        // Starts from implicit TLS unless that is the value under test, so the later SetUseTLS is
        // a real change of option.
        if (c.value != TIdUseTLS::utUseImplicitTLS) {
            client.SetUseTLS(TIdUseTLS::utUseImplicitTLS);
        }
        // Must follow the first SetUseTLS, which may itself move the port. For {465,
        // utUseExplicitTLS, 25} the port goes from 25 to 465 with implicit TLS, is set to 465
        // here, and returns to 25 when implicit TLS is left. With 2525 the last step finds a
        // custom port and keeps it.
        client.SetPort(c.port);
        client.SetUseTLS(c.value);
        EXPECT_EQ(client.Port(), c.expected) << c.port;
        EXPECT_EQ(client.UseTLS(), c.value);
    }
}

TEST(ExplicitTLSClient, PlainHandlerResetsTheOptionAndThePort) {
    TestSSLHandler ssl;
    TIdIOHandlerStack plain;
    TLSClient client;
    client.SetIOHandler(&ssl);
    client.SetUseTLS(TIdUseTLS::utUseImplicitTLS);
    // Replacing the handler undoes what depended on it: the option falls back to utNoTLSSupport,
    // and the port, moved to 465 by implicit TLS, returns to 25.
    client.SetIOHandler(&plain);
    EXPECT_EQ(client.UseTLS(), TIdUseTLS::utNoTLSSupport);
    EXPECT_EQ(client.Port(), 25);
}

TEST(ExplicitTLSClient, PrepareLeavesOnlyImplicitTLSEncryptedFromTheStart) {
    for (TIdUseTLS value : {TIdUseTLS::utUseImplicitTLS, TIdUseTLS::utUseRequireTLS,
                            TIdUseTLS::utUseExplicitTLS, TIdUseTLS::utNoTLSSupport}) {
        TestSSLHandler handler;
        TLSClient client;
        client.SetIOHandler(&handler);
        client.SetUseTLS(value);
        // Sets the flag to the opposite of what is expected, so the check passes only if
        // PrepareTLS writes it in each case. For implicit TLS it goes from true to false, for the
        // other values from false to true.
        handler.SetUnencrypted(value == TIdUseTLS::utUseImplicitTLS);
        client.PrepareTLS();
        EXPECT_EQ(handler.Unencrypted(), value != TIdUseTLS::utUseImplicitTLS);
        EXPECT_EQ(handler.Handshakes, 0) << "nothing is negotiated before the connect";
    }
}

TEST(ExplicitTLSClient, OptionCannotChangeWhileConnected) {
    LoopbackServer server(Answering({}));
    TestSSLHandler handler;
    TLSClient client;
    // With an SSL handler in place the value would be allowed, so the refusal below can only come
    // from the open connection.
    client.SetIOHandler(&handler);
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.Connect();
    EXPECT_EQ(MessageOf<EIdTLSClientCanNotSetWhileConnected>(
                  [&] { client.SetUseTLS(TIdUseTLS::utUseExplicitTLS); }),
              "This value can not be set while the client is connected.");
    client.Disconnect(false);
}

// One run of the STARTTLS step: the client's setting, what the server offers, how the handshake
// ends, the commands expected on the wire and the outcome. The dialogue serves twice, as the
// server's script and as the exact record of what the client may send.
struct StartTLSCase {
    const char* name;
    TIdUseTLS useTLS;
    bool offers;
    bool handshakeFails;
    /// What an OnTLSNotAvailable or OnTLSHandShakeFailed handler answers (none: unset).
    std::optional<bool> goOn;
    Dialogue dialogue;
    /// Empty when the step succeeds.
    std::string failure;
    bool encrypted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failing case would be shown as raw bytes.
void PrintTo(const StartTLSCase& c, std::ostream* os) {
    *os << c.name;
}

class StartTLSStep : public testing::TestWithParam<StartTLSCase> {};

TEST_P(StartTLSStep, UpgradesGoesOnPlainOrFailsAfterQuit) {
    const StartTLSCase& c = GetParam();
    LoopbackServer server(Answering(c.dialogue));
    TestSSLHandler handler;
    handler.FailHandshake = c.handshakeFails;
    TLSClient client;
    client.SetIOHandler(&handler);
    // The order matters: a TLS value needs the SSL handler to be set already, and the option
    // cannot change once connected. Setting the port afterwards leaves the server's port as the
    // final one.
    client.SetUseTLS(c.useTLS);
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.Offers = c.offers;
    std::vector<bool> asked;
    if (c.goOn) {
        const auto answer = [&](Component* sender, bool& goOn) {
            EXPECT_EQ(sender, &client);
            // Records the value the client proposes before it is overwritten with the answer, so
            // the default passed to the handler can be checked as well.
            asked.push_back(goOn);
            goOn = *c.goOn;
        };
        client.OnTLSNotAvailable = answer;
        client.OnTLSHandShakeFailed = answer;
    }
    client.Connect();
    std::string failure;
    try {
        client.StartTLSStep();
    } catch (const Exception& e) {
        // The class name and message go into one string, which stays empty on success, so a single
        // comparison covers both outcomes.
        failure = std::string(e.ClassName()) + ": " + e.Message();
    }
    EXPECT_EQ(failure, c.failure);
    // Failing closes the connection within the step itself, before the Disconnect below; going on,
    // encrypted or plain, leaves it open.
    EXPECT_EQ(client.IsConnected(), c.failure.empty());
    EXPECT_EQ(handler.Unencrypted(), !c.encrypted);
    // Closing lets the server's script finish before its record is compared. With false no QUIT is
    // sent, as the successful cases show: their dialogues contain none.
    client.Disconnect(false);
    std::string expectedSent;
    for (const auto& [command, reply] : c.dialogue) {
        expectedSent += command + "\r\n";
    }
    EXPECT_EQ(server.Received(), expectedSent);
    if (c.goOn && c.useTLS != TIdUseTLS::utUseRequireTLS) {
        // Not offered: asked to go on (true); handshake failed: asked to stop (false).
        EXPECT_EQ(asked, std::vector<bool>{!c.offers});
    } else {
        // With utUseRequireTLS the events are not consulted, even where a handler is set and would
        // answer true, so a handler cannot turn required TLS into a plain session.
        EXPECT_TRUE(asked.empty());
    }
}

const std::string NotAvailable =
    "EIdTLSClientTLSNotAvailable: Start SSL negotiation command failed.";
// The client's own text comes first, then the message of the handshake's exception on a second
// line.
const std::string HandshakeFailed =
    "EIdTLSClientTLSHandShakeFailed: SSL is not available on this server.\r\nhandshake failed";

// Without an event handler the defaults decide: a server that offers no STARTTLS is used plain,
// but a failed handshake ends the session. In the rows with a refused QUIT, SayGoodbye raises on
// the 500, yet the original failure is the one reported. A refused STARTTLS surfaces as the
// reply's own error, not as a TLS error. After an upgrade, or when a handler goes on past a failed
// handshake, the client sends EHLO again. The last argument turns each case's name into the test's
// name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    ExplicitTLSClient, StartTLSStep,
    testing::Values(
        StartTLSCase{
            "NoTLSNeverSendsStartTLS", TIdUseTLS::utNoTLSSupport, true, false, {}, {}, "", false},
        StartTLSCase{"OfferedUpgradesAndIntroducesAgain",
                     TIdUseTLS::utUseExplicitTLS,
                     true,
                     false,
                     {},
                     {{"STARTTLS", "220 2.0.0 Ready"}, {"EHLO client", "250 hello"}},
                     "",
                     true},
        StartTLSCase{"ExplicitNotOfferedGoesOnPlain",
                     TIdUseTLS::utUseExplicitTLS,
                     false,
                     false,
                     {},
                     {},
                     "",
                     false},
        StartTLSCase{"NotOfferedHandlerAgreesToGoOn",
                     TIdUseTLS::utUseExplicitTLS,
                     false,
                     false,
                     true,
                     {},
                     "",
                     false},
        StartTLSCase{"NotOfferedHandlerDeclines",
                     TIdUseTLS::utUseExplicitTLS,
                     false,
                     false,
                     false,
                     {{"QUIT", "221 bye"}},
                     NotAvailable,
                     false},
        StartTLSCase{"RequiredButNotOffered",
                     TIdUseTLS::utUseRequireTLS,
                     false,
                     false,
                     true,
                     {{"QUIT", "221 bye"}},
                     NotAvailable,
                     false},
        StartTLSCase{"RequiredButNotOfferedAndQuitRefused",
                     TIdUseTLS::utUseRequireTLS,
                     false,
                     false,
                     {},
                     {{"QUIT", "500 unknown"}},
                     NotAvailable,
                     false},
        StartTLSCase{"HandshakeFailsAndQuitRefused",
                     TIdUseTLS::utUseRequireTLS,
                     true,
                     true,
                     {},
                     {{"STARTTLS", "220 Ready"}, {"QUIT", "500 unknown"}},
                     HandshakeFailed,
                     false},
        StartTLSCase{"StartTLSRefused",
                     TIdUseTLS::utUseExplicitTLS,
                     true,
                     false,
                     {},
                     {{"STARTTLS", "454 4.7.0 TLS not available"}, {"QUIT", "221 bye"}},
                     "EIdSMTPReplyError: TLS not available\r\n",
                     false},
        StartTLSCase{"RequiredHandshakeFails",
                     TIdUseTLS::utUseRequireTLS,
                     true,
                     true,
                     true,
                     {{"STARTTLS", "220 Ready"}, {"QUIT", "221 bye"}},
                     HandshakeFailed,
                     false},
        StartTLSCase{"HandshakeFailsWithoutHandler",
                     TIdUseTLS::utUseExplicitTLS,
                     true,
                     true,
                     {},
                     {{"STARTTLS", "220 Ready"}, {"QUIT", "221 bye"}},
                     HandshakeFailed,
                     false},
        StartTLSCase{"HandshakeFailsHandlerGoesOn",
                     TIdUseTLS::utUseExplicitTLS,
                     true,
                     true,
                     true,
                     {{"STARTTLS", "220 Ready"}, {"EHLO client", "250 hello"}},
                     "",
                     false}),
    [](const testing::TestParamInfo<StartTLSCase>& testCase) { return testCase.param.name; });
