/*
 * Plays whole SMTP sessions against a scripted server and checks the lines on the wire, the
 * exceptions and the state of the connection afterwards. A script is a list of turns, each pairing
 * the lines awaited from the client with the reply to them; it is handed over before Connect, and
 * the server's errors are compared at the end. The capabilities in the EHLO reply decide the path
 * of Send: a log-on if one is offered and wanted, then the envelope as one batch or command by
 * command, then the message. The helpers at the top supply both forms of the envelope.
 */
#include "smtp/IdSMTP.h"

#include <gtest/gtest.h>

#include "net/IdExceptionCore.h"
#include "net/IdStack.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"

namespace veltro::test {
namespace {

// Four replies for the four commands of Envelope(), in the same order. A pipelined reply does not
// say which command it answers, so the count and order of the two must agree.
const std::string kEnvelopeReplies = "250 2.0.0 reset\r\n250 2.1.0 sender ok\r\n"
                                     "250 2.1.5 recipient ok\r\n354 go ahead\r\n";

// The addresses are those of the fixture's message, and the whole batch is awaited as a single
// turn.
std::vector<std::string> Envelope() {
    return {"RSET", "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>", "DATA"};
}

/// The turns of an envelope sent one command at a time, the message and its 250.
std::vector<SmtpTurn> OneByOneDelivery() {
    // The position of these turns matters: after a greeting and an EHLO turn, RSET has index 2 and
    // RCPT TO index 4, and two tests below replace replies by these numbers.
    return {{{"RSET"}, "250 reset\r\n"},
            {{"MAIL FROM:<alice@example.org>"}, "250 sender ok\r\n"},
            {{"RCPT TO:<bob@example.org>"}, "250 recipient ok\r\n"},
            {{"DATA"}, "354 go ahead\r\n"},
            {{"."}, "250 queued\r\n"}};
}

// Joins the parts in the order given, which lets a test put its own opening turns in front of a
// ready-made delivery.
std::vector<SmtpTurn> Concat(std::vector<std::vector<SmtpTurn>> parts) {
    std::vector<SmtpTurn> turns;
    for (auto& part : parts) {
        turns.insert(turns.end(), part.begin(), part.end());
    }
    return turns;
}

// The dialogue that matches OneByOneDelivery(), with "<message>" in place of the text between DATA
// and the final dot. Tests put the wire form of their opening commands in front of it.
const std::string kOneByOneDialogue = Wire({"RSET", "MAIL FROM:<alice@example.org>",
                                            "RCPT TO:<bob@example.org>", "DATA", "<message>", "."});

using SmtpSessionTest = SmtpClientTest;

// LOGIN and PLAIN are both offered, and LOGIN is used. User name and password travel as base64 in
// separate turns, "alice" as "YWxpY2U=" and "secret" as "c2VjcmV0". The log-on happens in Send,
// ahead of the envelope, which then goes out as one batch.
TEST_F(SmtpSessionTest, DefaultRoadLogsInAndPipelinesTheEnvelope) {
    client.SetUsername("alice");
    client.SetPassword("secret");
    Serve({GreetingTurn(),
           EhloTurn({"PIPELINING", "AUTH LOGIN PLAIN", "8BITMIME"}),
           {{"AUTH LOGIN"}, "334 VXNlcm5hbWU6\r\n"},
           {{"YWxpY2U="}, "334 UGFzc3dvcmQ6\r\n"},
           {{"c2VjcmV0"}, "235 2.7.0 accepted\r\n"},
           {Envelope(), kEnvelopeReplies},
           {{"."}, "250 2.0.0 queued\r\n"},
           QuitTurn()});
    client.Connect();
    // The list is copied to a vector so that a mismatch is printed entry by entry. Order and
    // parameters are kept as the server sent them.
    EXPECT_EQ(std::vector<std::string>(client.Capabilities().begin(), client.Capabilities().end()),
              (std::vector<std::string>{"PIPELINING", "AUTH LOGIN PLAIN", "8BITMIME"}));
    client.Send(message);
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(Dialogue(), Wire({"EHLO client.test", "AUTH LOGIN", "YWxpY2U=", "c2VjcmV0", "RSET",
                                "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>",
                                "DATA", "<message>", ".", "QUIT"}));
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

// After HELO there is no capability list, so the user name leads to no AUTH and no error, and the
// envelope goes out one command at a time.
TEST_F(SmtpSessionTest, EhloRefusedFallsBackToHeloWithoutCapabilities) {
    client.SetUsername("alice");
    Serve(Concat({{GreetingTurn(),
                   {{"EHLO client.test"}, "502 5.5.1 Command not implemented\r\n"},
                   {{"HELO client.test"}, "250 mx.test\r\n"}},
                  OneByOneDelivery()}));
    client.Connect();
    EXPECT_EQ(client.Capabilities().Count(), 0);
    client.Send(message);
    ExpectScriptPlayed();
    EXPECT_EQ(Dialogue(), Wire({"EHLO client.test", "HELO client.test"}) + kOneByOneDialogue);
}

// EHLO and HELO are refused with different codes to show which one is raised: it is the 501 of
// HELO. The enhanced code 5.5.4 is taken off the text, which keeps its line end.
TEST_F(SmtpSessionTest, HeloRefusedFailsTheConnectAfterQuit) {
    Serve({GreetingTurn(),
           {{"EHLO client.test"}, "500 what\r\n"},
           {{"HELO client.test"}, "501 5.5.4 bad name\r\n"},
           QuitTurn()});
    try {
        client.Connect();
        // Without this line the test would pass the handler by and miss a Connect that returned
        // normally.
        ADD_FAILURE() << "nothing raised";
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 501);
        EXPECT_EQ(e.Message(), "bad name\r\n");
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

// No EHLO is awaited, so an attempt at it would already depart from the script.
TEST_F(SmtpSessionTest, UseEhloFalseSendsHeloOnly) {
    client.SetUseEhlo(false);
    Serve(
        Concat({{GreetingTurn(), {{"HELO client.test"}, "250 mx.test\r\n"}}, OneByOneDelivery()}));
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

// The first line of an EHLO reply is the server's greeting, not a capability. A reply of that one
// line therefore gives an empty list, and the user name is not used because no AUTH is offered.
TEST_F(SmtpSessionTest, OneLineEhloLeavesNoCapabilities) {
    client.SetUsername("alice");
    Serve(Concat({{GreetingTurn(), {{"EHLO client.test"}, "250 mx.test greets you\r\n"}},
                  OneByOneDelivery()}));
    client.Connect();
    EXPECT_EQ(client.Capabilities().Count(), 0);
    client.Send(message);
    ExpectScriptPlayed();
    EXPECT_EQ(Dialogue(), Wire({"EHLO client.test"}) + kOneByOneDialogue);
}

// Batching needs the server's offer and the client's setting together; here the offer alone is not
// enough.
TEST_F(SmtpSessionTest, PipeliningOfferedButPipeLineFalseSendsOneAtATime) {
    client.SetPipeLine(false);
    Serve(Concat({{GreetingTurn(), EhloTurn({"PIPELINING"})}, OneByOneDelivery()}));
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
    EXPECT_EQ(Dialogue(), Wire({"EHLO client.test"}) + kOneByOneDialogue);
}

TEST_F(SmtpSessionTest, CapabilitiesMatchWholeLinesIgnoringCase) {
    // "pipelining" counts; "PIPELINING-EXTRA" and "SIZE 1000" are other lines.
    struct Case {
        std::string capability;
        bool pipelined;
    };
    for (const Case& c : {Case{"pipelining", true}, Case{"PIPELINING-EXTRA", false}}) {
        SCOPED_TRACE(c.capability);
        // Each case gets its own client and server, since a script covers one connection and
        // nothing learned in the first round may reach the second.
        TIdSMTP fresh;
        fresh.SetHeloName("client.test");
        std::vector<SmtpTurn> turns{GreetingTurn(), EhloTurn({"SIZE 1000", c.capability})};
        if (c.pipelined) {
            turns.push_back({Envelope(), kEnvelopeReplies});
            turns.push_back({{"."}, "250 queued\r\n"});
        } else {
            // Kept in a variable because begin and end must come from the same vector; two calls
            // of the helper would return two different ones.
            const auto oneByOne = OneByOneDelivery();
            turns.insert(turns.end(), oneByOne.begin(), oneByOne.end());
        }
        ScriptedSmtpServer smtp(turns);
        fresh.SetHost("127.0.0.1");
        fresh.SetPort(smtp.Port());
        fresh.SetReadTimeout(ScriptedSmtpServer::WaitMs);
        fresh.Connect();
        fresh.Send(message);
        // The script has no turn for QUIT, so the connection is closed without one.
        fresh.Disconnect(false);
        EXPECT_EQ(smtp.Errors(), std::vector<std::string>{});
    }
}

// One batch with its replies, and the refusal that must be raised from it. The envelope needs as
// many commands as there are replies, because the two are matched by position.
struct PipelinedRefusal {
    const char* name;
    std::vector<std::string> envelope;
    std::string replies;
    /// DATA was accepted after a refusal: the client closes without the "." that would
    /// deliver an empty message to the accepted recipients.
    bool closesWithoutDot;
    int raisedCode;
    std::string raisedText;
    std::string raisedEnhancedCode;
};

void PrintTo(const PipelinedRefusal& c, std::ostream* os) {
    *os << c.name;
}

class SmtpPipelinedRefusalTest : public SmtpClientTest,
                                 public ::testing::WithParamInterface<PipelinedRefusal> {};

// The replies arrive together after the whole batch is sent, so a refusal cannot stop the later
// commands. The client raises the first refusal in the order of the commands, even if later
// replies are refusals too.
TEST_P(SmtpPipelinedRefusalTest, RaisesTheFirstRefusalOfTheBatch) {
    const PipelinedRefusal& c = GetParam();
    // A second recipient makes it possible to have one accepted and one refused in the same batch.
    message.Recipients().Add()->SetAddress("carol@example.org");
    Serve({GreetingTurn(), EhloTurn({"PIPELINING"}), {c.envelope, c.replies}});
    client.Connect();
    try {
        client.Send(message);
        ADD_FAILURE() << "nothing raised";
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), c.raisedCode);
        EXPECT_EQ(e.Message(), c.raisedText);
        EXPECT_EQ(e.EnhancedCode().ReplyAsStr(), c.raisedEnhancedCode);
    }
    // The connection survives when DATA was refused too, since the server then waits for a
    // command. After a 354 it waits for message text, and closing is the way out that delivers
    // nothing.
    EXPECT_EQ(client.IsConnected(), !c.closesWithoutDot);
    ExpectScriptPlayed();
    EXPECT_EQ(server->DataBlocks(), std::vector<std::string>{});
}

// Five commands, so each case below has five replies; the fifth answers DATA and decides whether
// the connection can stay open.
const std::vector<std::string> kTwoRecipientEnvelope{"RSET", "MAIL FROM:<alice@example.org>",
                                                     "RCPT TO:<bob@example.org>",
                                                     "RCPT TO:<carol@example.org>", "DATA"};

// In the first case the fourth reply, 550, is raised and the fifth, 354, forces the close. In the
// third case 451 is raised although a 550 follows, because position counts and not severity. In
// the last case 251 passes as an acceptance, so the refusal of DATA is the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpPipelinedRefusalTest,
    ::testing::Values(
        PipelinedRefusal{"SecondRecipientRefusedDataAccepted", kTwoRecipientEnvelope,
                         "250 ok\r\n250 ok\r\n250 2.1.5 ok\r\n550 5.1.1 no such user\r\n"
                         "354 go ahead\r\n",
                         true, 550, "no such user\r\n", "5.1.1"},
        PipelinedRefusal{"SenderRefusedThenDataRefused", kTwoRecipientEnvelope,
                         "250 ok\r\n553 5.1.8 bad sender\r\n554 5.5.1 no valid sender\r\n"
                         "554 5.5.1 no valid sender\r\n503 5.5.1 no recipients\r\n",
                         false, 553, "bad sender\r\n", "5.1.8"},
        PipelinedRefusal{"FirstRecipientRefusedBeforeSecond", kTwoRecipientEnvelope,
                         "250 ok\r\n250 ok\r\n451 4.3.0 try later\r\n"
                         "550 5.1.1 no such user\r\n503 5.5.1 no recipients\r\n",
                         false, 451, "try later\r\n", "4.3.0"},
        PipelinedRefusal{"OnlyDataRefused", kTwoRecipientEnvelope,
                         "250 ok\r\n250 ok\r\n250 ok\r\n251 forwarded\r\n"
                         "554 5.3.4 too big\r\n",
                         false, 554, "too big\r\n", "5.3.4"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The client must have read all four replies of the refused batch; one left over would be taken
// for the answer to the next RSET. The second envelope is then accepted on the same connection.
TEST_F(SmtpSessionTest, PipelinedRefusalKeepsTheConnectionForTheNextSend) {
    Serve({GreetingTurn(),
           EhloTurn({"PIPELINING"}),
           {Envelope(), "250 ok\r\n250 ok\r\n550 5.1.1 no such user\r\n503 no recipients\r\n"},
           {Envelope(), kEnvelopeReplies},
           {{"."}, "250 queued\r\n"},
           QuitTurn()});
    client.Connect();
    EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Send(message); }), "no such user\r\n");
    client.Send(message);
    client.Disconnect();
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

TEST_F(SmtpSessionTest, RecipientAnswered251IsAccepted) {
    auto turns = Concat({{GreetingTurn(), EhloTurn({})}, OneByOneDelivery()});
    // Index 4 is RCPT TO: greeting 0, EHLO 1, RSET 2, MAIL FROM 3. The code 251 tells that the
    // server will forward the message, so the delivery goes on to DATA.
    turns[4].reply = "251 2.1.5 user not local; will forward\r\n";
    Serve(turns);
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

// Unlike in a batch, each reply is read before the next command. The script ends with the refused
// recipient, so a DATA after it would be noticed, and the connection stays open for another
// message.
TEST_F(SmtpSessionTest, RefusalStopsOneByOneDeliveryAtOnce) {
    Serve({GreetingTurn(),
           EhloTurn({}),
           {{"RSET"}, "250 ok\r\n"},
           {{"MAIL FROM:<alice@example.org>"}, "250 ok\r\n"},
           {{"RCPT TO:<bob@example.org>"}, "550 5.1.1 no such user\r\n"}});
    client.Connect();
    try {
        client.Send(message);
        ADD_FAILURE() << "nothing raised";
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 550);
        EXPECT_EQ(e.EnhancedCode().ReplyAsStr(), "5.1.1");
    }
    EXPECT_TRUE(client.IsConnected());
    ExpectScriptPlayed();
}

// The client does not reject an empty list itself: it goes from MAIL FROM straight to DATA, and
// the caller sees the server's answer as the error.
TEST_F(SmtpSessionTest, EmptyRecipientListSendsNoRcptAndRaisesTheDataRefusal) {
    message.Recipients().Clear();
    Serve({GreetingTurn(),
           EhloTurn({}),
           {{"RSET"}, "250 ok\r\n"},
           {{"MAIL FROM:<alice@example.org>"}, "250 ok\r\n"},
           {{"DATA"}, "503 5.5.1 no valid recipients\r\n"}});
    client.Connect();
    EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Send(message); }),
              "no valid recipients\r\n");
    ExpectScriptPlayed();
}

TEST_F(SmtpSessionTest, RsetAnsweredWithAnyCodeIsAccepted) {
    auto turns = Concat({{GreetingTurn(), EhloTurn({})}, OneByOneDelivery()});
    // Index 2 is RSET. It just clears what an earlier message may have left, so even a 500 does
    // not stop the delivery.
    turns[2].reply = "500 5.5.2 unrecognised command\r\n";
    Serve(turns);
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

// The turn with no awaited lines is the greeting, as the server speaks first. After a refusal
// there the client sends no EHLO, and QUIT is the whole transcript.
TEST_F(SmtpSessionTest, GreetingRefusedRaisesAfterQuitAndClose) {
    Serve({{{}, "554 5.3.2 no service\r\n"}, QuitTurn()});
    try {
        client.Connect();
        ADD_FAILURE() << "nothing raised";
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 554);
        EXPECT_EQ(e.Message(), "no service\r\n");
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
    EXPECT_EQ(server->Transcript(), "QUIT\r\n");
}

TEST_F(SmtpSessionTest, GreetingRefusedAndQuitRefusedRaisesTheGreetingRefusal) {
    // The first failure tells what went wrong; the goodbye's own failure is ignored.
    Serve({{{}, "554 no service\r\n"}, {{"QUIT"}, "500 no\r\n"}});
    // A refused QUIT is raised when the caller asked for the disconnect, but here it would hide
    // the 554 that explains the failure.
    EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Connect(); }), "no service\r\n");
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

// A hyphen after the code marks a line that is followed by others. The client has to read on to
// "220 ready" before it sends EHLO, or the rest would be taken for the EHLO reply.
TEST_F(SmtpSessionTest, MultiLineGreetingIsAccepted) {
    Serve({{{}, "220-mx.test\r\n220-no spam please\r\n220 ready\r\n"}, EhloTurn({}), QuitTurn()});
    client.Connect();
    client.Disconnect();
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

TEST_F(SmtpSessionTest, EmptyHeloNameSendsTheMachineName) {
    client.SetHeloName("");
    const std::string name = GStack()->MachineName();
    // An empty machine name would make the awaited line a bare "EHLO ", so the test stops here
    // instead of comparing that.
    ASSERT_FALSE(name.empty());
    Serve({GreetingTurn(), {{"EHLO " + name}, "250 mx.test\r\n"}, QuitTurn()});
    client.Connect();
    client.Disconnect();
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

// Brackets and a space pass through as they are: the client neither checks the form of the name
// nor cuts it at the space.
TEST_F(SmtpSessionTest, HeloNameIsSentUnchanged) {
    client.SetHeloName("[192.0.2.1] relay.example");
    Serve({GreetingTurn(), {{"EHLO [192.0.2.1] relay.example"}, "250 mx.test\r\n"}, QuitTurn()});
    client.Connect();
    client.Disconnect();
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

// The envelope names To, Cc and Bcc recipients in this order, which gives seven commands and seven
// replies. The message itself shows the Cc address, while the Bcc address looked for appears in
// the envelope alone.
TEST_F(SmtpSessionTest, CcAndBccRecipientsFollowTheRecipients) {
    message.CCList().Add()->SetAddress("carol@example.org");
    message.BccList().Add()->SetAddress("dave@example.org");
    message.BccList().Add()->SetAddress("erin@example.org");
    Serve({GreetingTurn(),
           EhloTurn({"PIPELINING"}),
           {{"RSET", "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>",
             "RCPT TO:<carol@example.org>", "RCPT TO:<dave@example.org>",
             "RCPT TO:<erin@example.org>", "DATA"},
            "250 ok\r\n250 ok\r\n250 ok\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"},
           {{"."}, "250 queued\r\n"}});
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
    // at() throws if no block arrived, where an index would read past the end of the vector.
    const std::string data = server->DataBlocks().at(0);
    EXPECT_NE(data.find("Cc: carol@example.org\r\n"), std::string::npos) << data;
    EXPECT_EQ(data.find("dave@example.org"), std::string::npos) << data;
}

// The message brings its own X-Mailer. The first send replaces it with the client's MailAgent, and
// the second, with an empty one, sends no X-Mailer line at all rather than an empty or the old
// one.
TEST_F(SmtpSessionTest, MailAgentSetsOrRemovesXMailer) {
    message.ExtraHeaders().SetValue("X-Mailer", "Old Mailer 1.0");
    Serve({GreetingTurn(),
           EhloTurn({"PIPELINING"}),
           {Envelope(), kEnvelopeReplies},
           {{"."}, "250 queued\r\n"},
           {Envelope(), kEnvelopeReplies},
           {{"."}, "250 queued\r\n"}});
    client.Connect();
    client.SetMailAgent("veltro 1.0");
    client.Send(message);
    client.SetMailAgent("");
    client.Send(message);
    ExpectScriptPlayed();
    const std::vector<std::string> data = server->DataBlocks();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_NE(data[0].find("\r\nX-Mailer: veltro 1.0\r\n"), std::string::npos) << data[0];
    EXPECT_EQ(data[0].find("Old Mailer"), std::string::npos) << data[0];
    EXPECT_EQ(data[1].find("X-Mailer"), std::string::npos) << data[1];
}

// The caller asked for this QUIT, so its refusal is reported, but the connection is closed first.
// A caller who catches the exception need not disconnect again.
TEST_F(SmtpSessionTest, DisconnectSendsQuitAndRaisesItsRefusalAfterClosing) {
    Serve({GreetingTurn(), EhloTurn({}), {{"QUIT"}, "500 5.5.1 not now\r\n"}});
    client.Connect();
    try {
        client.Disconnect();
        ADD_FAILURE() << "nothing raised";
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 500);
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

// With atNone there is no log-on to take part, so the error has to come from the missing
// connection. No server is started, as nothing may be sent.
TEST_F(SmtpSessionTest, SendBeforeConnectRaisesNotConnected) {
    client.SetAuthType(TIdSMTPAuthenticationType::atNone);
    EXPECT_EQ(MessageOf<EIdNotConnected>([&] { client.Send(message); }), "Not connected.");
}

TEST_F(SmtpSessionTest, ConnectAgainAfterDisconnectRebuildsCapabilities) {
    Serve({GreetingTurn(), EhloTurn({"PIPELINING"}), QuitTurn()});
    // One script per connection: a second server for the second connection.
    ScriptedSmtpServer second({GreetingTurn(), EhloTurn({"8BITMIME"}), QuitTurn()});
    client.Connect();
    EXPECT_EQ(client.Capabilities().IndexOf("PIPELINING"), 0);
    client.Disconnect();
    // The same client moves to the second server, which offers a different capability from the
    // first.
    client.SetPort(second.Port());
    client.Connect();
    EXPECT_EQ(client.Capabilities().IndexOf("PIPELINING"), -1);
    // Index 0 shows that the list was built anew; entries added to the old list would have put
    // 8BITMIME at 1.
    EXPECT_EQ(client.Capabilities().IndexOf("8BITMIME"), 0);
    client.Disconnect();
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
    EXPECT_EQ(second.Errors(), std::vector<std::string>{});
}

// EXPN leaves its result in LastReply, one text line per member, while VRFY returns the text
// without the code and the enhanced code. The 251 counts as success; the 550 is raised, and the
// session can still end with an ordinary QUIT.
TEST_F(SmtpSessionTest, ExpandListAndVerifyAddress) {
    Serve({GreetingTurn(),
           EhloTurn({}),
           {{"EXPN staff"}, "250-Ann <ann@example.org>\r\n250 Ben <ben@example.org>\r\n"},
           {{"VRFY ann"}, "251 2.1.5 Ann <ann@elsewhere.example>\r\n"},
           {{"VRFY nobody"}, "550 5.1.1 unknown\r\n"},
           QuitTurn()});
    client.Connect();
    client.ExpandList("staff");
    EXPECT_EQ(client.LastReply().Text().Count(), 2);
    EXPECT_EQ(client.VerifyAddress("ann"), "Ann <ann@elsewhere.example>");
    EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.VerifyAddress("nobody"); }), "unknown\r\n");
    client.Disconnect();
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

} // namespace
} // namespace veltro::test
