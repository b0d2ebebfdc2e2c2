/*
 * Checks how the settings of the SMTP client act on one another, and what TLS settings and values
 * with line breaks do to the commands sent. The first tests need no server: they call setters in a
 * chosen order and read the state back, since one setter may change what another has set. The
 * later ones share a fixture with a client, a message and a scripted server; there Serve comes
 * before Connect, and the server's record is compared after the session. The TLS handler used here
 * leaves the data readable, so one script can run on through STARTTLS.
 */
#include <gtest/gtest.h>

#include "net/IdExceptionCore.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/IdSMTP.h"
#include "smtp/IdSSL.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"

namespace veltro::test {
namespace {

/// An SSL-capable handler whose handshake passes the data unchanged, or fails when asked.
class PassThroughSSLHandler : public TIdSSLIOHandlerSocketBase {
public:
    // Read at each handshake, so a test can change it between two connections of the same client.
    bool FailHandshake = false;

protected:
    // Doing nothing counts as a successful handshake: the octets stay plain and the scripted
    // server can read the commands that follow. The text "handshake failed" reappears at the end
    // of the message expected in the failure test.
    void NegotiateTLS() override { RaiseIf<EIdException>(FailHandshake, "handshake failed"); }
};

// A minimal mechanism to put in a client's list. The test that uses it does not connect, so the
// answer "user" is not sent there.
class LoginLikeMechanism : public TIdSASL {
public:
    std::string StartExchange(const std::string&) override { return "user"; }
    std::string MechanismName() const override { return "X-LOGIN"; }
};

/// TIdSMTPBase on its own, with nothing to send.
class BareSMTPBase : public TIdSMTPBase {
public:
    void Send(TIdMessage&) override {}
};

TEST(SmtpSettings, Defaults) {
    TIdSMTP client;
    EXPECT_EQ(client.Port(), 25);
    EXPECT_EQ(client.RegularProtPort(), 25);
    EXPECT_EQ(client.ImplicitTLSProtPort(), 465);
    EXPECT_TRUE(client.UseEhlo());
    EXPECT_TRUE(client.PipeLine());
    EXPECT_EQ(client.AuthType(), TIdSMTPAuthenticationType::atDefault);
    EXPECT_EQ(client.UseTLS(), TIdUseTLS::utNoTLSSupport);
    EXPECT_EQ(client.MailAgent(), "");
    EXPECT_EQ(client.HeloName(), "");
    EXPECT_EQ(client.Host(), "");
    EXPECT_EQ(client.SASLMechanisms().Count(), 0);
    EXPECT_EQ(client.IOHandler(), nullptr);
    // A cast of the address yields a null pointer on a mismatch, so a reply of another type fails
    // the expectation instead of throwing std::bad_cast.
    EXPECT_NE(dynamic_cast<TIdReplySMTP*>(&client.LastReply()), nullptr);
}

// PipeLine has to be switched off first: on this class it stays true when EHLO is turned off, and
// the test needs a real change from false to true.
TEST(SmtpSettings, PipeLineTurnsEhloOn) {
    TIdSMTP client;
    client.SetUseEhlo(false);
    client.SetPipeLine(false);
    client.SetPipeLine(true);
    EXPECT_TRUE(client.UseEhlo());
}

// AuthType is moved away from its default first, otherwise the reset to atDefault could not be
// seen.
TEST(SmtpSettings, UseEhloFalseResetsAuthTypeAndKeepsPipeLineWithoutTLS) {
    TIdSMTP client;
    client.SetAuthType(TIdSMTPAuthenticationType::atSASL);
    client.SetUseEhlo(false);
    EXPECT_FALSE(client.UseEhlo());
    EXPECT_EQ(client.AuthType(), TIdSMTPAuthenticationType::atDefault);
    EXPECT_TRUE(client.PipeLine());
}

// The base class couples the two settings directly, whereas TIdSMTP keeps PipeLine on in the same
// situation when no TLS is set. Code that works on the base class must not rely on either outcome
// for both.
TEST(SmtpSettings, BaseClassUseEhloFalseTurnsPipeLineOff) {
    BareSMTPBase client;
    client.SetUseEhlo(false);
    EXPECT_FALSE(client.PipeLine());
    EXPECT_EQ(client.Port(), 25);
}

// The dependence runs both ways. Choosing a STARTTLS setting turns EHLO on, because the server
// announces STARTTLS in its EHLO reply; turning EHLO off then drops the TLS setting and, with it,
// PipeLine.
TEST(SmtpSettings, StartTLSSettingsAndEhloDependOnEachOther) {
    for (TIdUseTLS setting : {TIdUseTLS::utUseRequireTLS, TIdUseTLS::utUseExplicitTLS}) {
        TIdSMTP client;
        PassThroughSSLHandler handler;
        client.SetIOHandler(&handler);
        // A port that is neither 25 nor 465 shows that these changes leave a port chosen by the
        // caller alone.
        client.SetPort(2525);
        client.SetUseEhlo(false);
        client.SetUseTLS(setting);
        EXPECT_TRUE(client.UseEhlo());
        client.SetUseEhlo(false);
        EXPECT_EQ(client.UseTLS(), TIdUseTLS::utNoTLSSupport);
        EXPECT_FALSE(client.PipeLine());
        EXPECT_EQ(client.Port(), 2525);
    }
}

// With implicit TLS the handshake comes before any SMTP command, so EHLO is not needed for it. The
// port was still the default 25 and moves to 465.
TEST(SmtpSettings, ImplicitTLSLeavesEhloAlone) {
    TIdSMTP client;
    PassThroughSSLHandler handler;
    client.SetIOHandler(&handler);
    client.SetUseEhlo(false);
    client.SetUseTLS(TIdUseTLS::utUseImplicitTLS);
    EXPECT_FALSE(client.UseEhlo());
    EXPECT_EQ(client.Port(), 465);
}

// No handler is set here. EHLO is switched off beforehand so that a setter which turned it on
// before raising would be noticed: a refused setting has to leave TLS, EHLO and port as they were.
TEST(SmtpSettings, TLSWithoutSSLHandlerIsRefused) {
    TIdSMTP client;
    client.SetUseEhlo(false);
    EXPECT_EQ(MessageOf<EIdTLSClientSSLIOHandlerRequred>(
                  [&] { client.SetUseTLS(TIdUseTLS::utUseExplicitTLS); }),
              "SSL IOHandler is required for this setting");
    EXPECT_EQ(client.UseTLS(), TIdUseTLS::utNoTLSSupport);
    EXPECT_FALSE(client.UseEhlo());
    EXPECT_EQ(client.Port(), 25);
}

TEST(SmtpSettings, AssignCopiesSettingsAndEventsButNotPipeLineOrMechanisms) {
    TIdSMTP source;
    PassThroughSSLHandler sourceHandler;
    source.SetIOHandler(&sourceHandler);
    source.SetAuthType(TIdSMTPAuthenticationType::atNone);
    source.SetHeloName("relay.example");
    source.SetUseTLS(TIdUseTLS::utUseImplicitTLS);
    source.SetHost("mx.example");
    source.SetMailAgent("veltro");
    // Set after SetUseTLS, which moves the default port to 465, so 2465 is the value there to be
    // copied.
    source.SetPort(2465);
    source.SetUsername("alice");
    source.SetPassword("secret");
    // The opposite of the default, so that the target's PipeLine, still true after Assign, proves
    // that it was not copied.
    source.SetPipeLine(false);
    LoginLikeMechanism mechanism;
    source.SASLMechanisms().Add(&mechanism);
    int events = 0;
    source.OnStatus = [&](TIdComponent*, TIdStatus, const std::string&) { ++events; };
    source.OnTLSNotAvailable = [&](Component*, bool&) { ++events; };
    TIdSMTP target;
    PassThroughSSLHandler targetHandler;
    // The target needs a TLS handler of its own before Assign, because a TLS setting is refused on
    // a client without one.
    target.SetIOHandler(&targetHandler);
    target.Assign(source);
    EXPECT_EQ(target.AuthType(), TIdSMTPAuthenticationType::atNone);
    EXPECT_EQ(target.HeloName(), "relay.example");
    EXPECT_EQ(target.UseTLS(), TIdUseTLS::utUseImplicitTLS);
    EXPECT_EQ(target.Host(), "mx.example");
    EXPECT_EQ(target.MailAgent(), "veltro");
    EXPECT_EQ(target.Port(), 2465);
    EXPECT_EQ(target.Username(), "alice");
    EXPECT_EQ(target.Password(), "secret");
    EXPECT_TRUE(target.PipeLine());
    EXPECT_EQ(target.SASLMechanisms().Count(), 0);
    // An assertion, not an expectation, because calling an empty std::function would throw
    // std::bad_function_call. The two calls below then raise the shared counter from 0 to 2.
    ASSERT_TRUE(target.OnStatus && target.OnTLSNotAvailable);
    bool goOn = true;
    target.OnStatus(&target, TIdStatus::hsConnected, "");
    target.OnTLSNotAvailable(&target, goOn);
    EXPECT_EQ(events, 2);
}

class SmtpTLSTest : public SmtpClientTest {
protected:
    // The member handler is already constructed when this body runs, so the client gets a usable
    // object before any test sets UseTLS.
    SmtpTLSTest() { client.SetIOHandler(&handler); }
    PassThroughSSLHandler handler;
};

// The two EHLO replies differ on purpose. The first offers STARTTLS and the second PIPELINING, so
// the envelope sent in one batch shows that the client works from the second reply, and the index
// -1 shows that the first list was dropped.
TEST_F(SmtpTLSTest, StartTLSIntroducesTheClientAgain) {
    client.SetUseTLS(TIdUseTLS::utUseExplicitTLS);
    Serve({GreetingTurn(),
           EhloTurn({"STARTTLS"}),
           {{"STARTTLS"}, "220 2.0.0 ready to start TLS\r\n"},
           EhloTurn({"PIPELINING"}),
           {{"RSET", "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>", "DATA"},
            "250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"},
           {{"."}, "250 queued\r\n"}});
    client.Connect();
    client.Send(message);
    EXPECT_FALSE(handler.Unencrypted());
    EXPECT_EQ(client.Capabilities().IndexOf("STARTTLS"), -1);
    ExpectScriptPlayed();
}

// The server offers STARTTLS but UseTLS keeps its default, so the envelope follows EHLO directly.
// PIPELINING is not offered, hence one turn per command.
TEST_F(SmtpTLSTest, NoTLSSettingNeverSendsStartTLS) {
    Serve({GreetingTurn(),
           EhloTurn({"STARTTLS"}),
           {{"RSET"}, "250 ok\r\n"},
           {{"MAIL FROM:<alice@example.org>"}, "250 ok\r\n"},
           {{"RCPT TO:<bob@example.org>"}, "250 ok\r\n"},
           {{"DATA"}, "354 go\r\n"},
           {{"."}, "250 queued\r\n"}});
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

// Connect succeeds in both cases, since STARTTLS is not tried until Send. When the exception
// reaches the caller, QUIT has been sent and the connection is closed.
TEST_F(SmtpTLSTest, FailuresDisconnectWithQuitBeforeTheyPropagate) {
    struct Case {
        const char* name;
        TIdUseTLS setting;
        std::vector<std::string> capabilities;
        bool failHandshake;
        std::string message;
    };
    // In the first case no STARTTLS goes out, as the server does not list it. In the second the
    // server agrees and the handshake fails; the handler's own text is then appended after a CR
    // LF, so the cause is kept.
    const std::vector<Case> cases{
        {"NotOffered",
         TIdUseTLS::utUseRequireTLS,
         {"PIPELINING"},
         false,
         "Start SSL negotiation command failed."},
        {"HandshakeFailed",
         TIdUseTLS::utUseExplicitTLS,
         {"STARTTLS"},
         true,
         "SSL is not available on this server.\r\nhandshake failed"},
    };
    // The same client serves both rounds: the failed Send leaves it disconnected, and each round
    // gets a new script before it connects again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.SetUseTLS(c.setting);
        handler.FailHandshake = c.failHandshake;
        std::vector<SmtpTurn> turns{GreetingTurn(), EhloTurn(c.capabilities)};
        if (c.failHandshake) {
            turns.push_back({{"STARTTLS"}, "220 go ahead\r\n"});
        }
        turns.push_back(QuitTurn());
        Serve(turns);
        client.Connect();
        EXPECT_EQ(MessageOf<EIdTLSClientException>([&] { client.Send(message); }), c.message);
        EXPECT_FALSE(client.IsConnected());
        EXPECT_EQ(server->Errors(), std::vector<std::string>{});
    }
}

/// Values of a caller that would end a command line early and start another command.
class SmtpHostileValueTest : public SmtpClientTest {
protected:
    /// Even the log-on that would come first is not sent.
    void ExpectRejectedBeforeAnyCommand(std::vector<std::string> capabilities) {
        // A user name together with AUTH LOGIN on offer would make Send log on first. With that
        // set up, a transcript without AUTH shows that the addresses are checked before the
        // log-on.
        client.SetUsername("alice");
        capabilities.push_back("AUTH LOGIN");
        Serve({GreetingTurn(), EhloTurn(std::move(capabilities)), QuitTurn()});
        client.Connect();
        EXPECT_EQ(MessageOf<EIdCommandInvalidCharacter>([&] { client.Send(message); }),
                  "Command not sent: it holds a CR, LF or NUL character.");
        // The rejection leaves the connection open, so this call is what sends the QUIT that the
        // script awaits.
        client.Disconnect();
        EXPECT_EQ(server->Errors(), std::vector<std::string>{});
        EXPECT_EQ(server->Transcript(), "EHLO client.test\r\nQUIT\r\n");
    }
};

// Put between the angle brackets of RCPT TO, this address would yield two lines, "RCPT TO:<a@b>"
// and "RCPT TO:<evil@x>". Batched and single delivery are both tried because the commands are sent
// in different ways.
TEST_F(SmtpHostileValueTest, RecipientWithLineBreakIsRejectedInBothDeliveries) {
    message.Recipients().Items(0)->SetAddress("a@b>\r\nRCPT TO:<evil@x");
    for (bool pipelined : {true, false}) {
        SCOPED_TRACE(pipelined);
        ExpectRejectedBeforeAnyCommand(pipelined ? std::vector<std::string>{"PIPELINING"}
                                                 : std::vector<std::string>{});
    }
}

TEST_F(SmtpHostileValueTest, SenderWithLineBreakOrNulIsRejected) {
    // A lone LF, a lone CR and a NUL are each enough for a rejection. The last string is given its
    // length of 5, since a plain literal would end at the NUL and leave the valid "a@b".
    for (const std::string& address :
         {std::string("a@b>\nDATA"), std::string("a@b>\rX"), std::string("a@b\0x", 5)}) {
        message.From().SetAddress(address);
        ExpectRejectedBeforeAnyCommand({"PIPELINING"});
    }
}

// The ordinary recipient remains valid, so the rejection must come from the Bcc list, and it comes
// before anything is sent for the others.
TEST_F(SmtpHostileValueTest, BccRecipientWithLineBreakIsRejected) {
    message.BccList().Add()->SetAddress("c@d>\r\nRCPT TO:<evil@x");
    ExpectRejectedBeforeAnyCommand({"PIPELINING"});
}

// The name is used as early as EHLO, so here Connect raises instead of Send. The greeting has been
// read by then, and the client still says QUIT before it closes.
TEST_F(SmtpHostileValueTest, HeloNameWithLineBreakFailsTheConnectAfterQuit) {
    client.SetHeloName("client.test\r\nMAIL FROM:<evil@x>");
    Serve({GreetingTurn(), QuitTurn()});
    EXPECT_EQ(MessageOf<EIdCommandInvalidCharacter>([&] { client.Connect(); }),
              "Command not sent: it holds a CR, LF or NUL character.");
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
    EXPECT_EQ(server->Transcript(), "QUIT\r\n");
}

// Each rejected call leaves the session usable: the second runs on the same connection, and the
// transcript holds nothing between EHLO and QUIT.
TEST_F(SmtpHostileValueTest, VerifyAndExpandRejectLineBreaks) {
    Serve({GreetingTurn(), EhloTurn({}), QuitTurn()});
    client.Connect();
    EXPECT_THROW(client.VerifyAddress("ann\r\nRSET"), EIdCommandInvalidCharacter);
    EXPECT_THROW(client.ExpandList("staff\nRSET"), EIdCommandInvalidCharacter);
    client.Disconnect();
    EXPECT_EQ(server->Transcript(), "EHLO client.test\r\nQUIT\r\n");
}

} // namespace
} // namespace veltro::test
