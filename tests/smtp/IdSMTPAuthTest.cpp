/*
 * Plays scripted SMTP sessions against the client to check when and how Send logs on. A script
 * pairs the lines expected from the client with the server's replies: greeting and EHLO first,
 * then the log-on steps, then the envelope and the message, so a missing or extra log-on step
 * breaks it. AUTH LOGIN runs once per connection, while a SASL exchange is picked from the
 * client's mechanism list and runs on every Send.
 */
#include <gtest/gtest.h>

#include "net/IdExceptionCore.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/IdSMTP.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"

namespace veltro::test {
namespace {

// One reply for each of the four commands in PipelinedDelivery, in the same order: three times
// 250, then 354 for DATA.
const std::string kEnvelopeReplies = "250 ok\r\n250 ok\r\n250 ok\r\n354 go ahead\r\n";

// The envelope is expected as one batch, so this fits only sessions whose EHLO reply offers
// PIPELINING.
std::vector<SmtpTurn> PipelinedDelivery() {
    return {{{"RSET", "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>", "DATA"},
             kEnvelopeReplies},
            {{"."}, "250 queued\r\n"}};
}

// Takes head by value, so the caller's turns stay intact for reuse and calls can be nested to
// chain several parts.
std::vector<SmtpTurn> Join(std::vector<SmtpTurn> head, const std::vector<SmtpTurn>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class SmtpAuthTest : public SmtpClientTest {
protected:
    // Only the credentials are set; the authentication type keeps the client's initial value. In
    // the scripts below, "alice" appears as YWxpY2U=.
    SmtpAuthTest() {
        client.SetUsername("alice");
        client.SetPassword("secret");
    }
};

// LOGIN must be a whole name on an AUTH line, in any letter case. When it is missing, Send
// delivers without logging on instead of failing.
TEST_F(SmtpAuthTest, AuthLoginOnlyWhenTheServerListsLogin) {
    struct Case {
        std::vector<std::string> capabilities;
        bool login;
    };
    const std::vector<Case> cases{
        {{"PIPELINING", "AUTH LOGIN PLAIN"}, true},
        {{"PIPELINING", "AUTH=LOGIN"}, true},
        {{"PIPELINING", "auth plain login"}, true},
        {{"PIPELINING", "AUTH PLAIN CRAM-MD5", "AUTH=DIGEST-MD5"}, false},
        {{"PIPELINING", "AUTHX LOGIN"}, false},
        {{"PIPELINING"}, false},
    };
    for (const Case& c : cases) {
        // The last capability is the one that tells the cases apart, so it labels them; each list
        // therefore needs at least one entry.
        SCOPED_TRACE(c.capabilities.back());
        std::vector<SmtpTurn> turns{GreetingTurn(), EhloTurn(c.capabilities)};
        if (c.login) {
            turns.push_back({{"AUTH LOGIN"}, "334 VXNlcm5hbWU6\r\n"});
            turns.push_back({{"YWxpY2U="}, "334 UGFzc3dvcmQ6\r\n"});
            turns.push_back({{"c2VjcmV0"}, "235 2.7.0 accepted\r\n"});
        }
        Serve(Join(turns, PipelinedDelivery()));
        client.Connect();
        client.Send(message);
        ExpectScriptPlayed();
    }
}

TEST_F(SmtpAuthTest, NoAuthWithoutUserNameOrWithAtNone) {
    // Each round has one reason not to log on: first an empty user name with atDefault, then a
    // user name with atNone. The server offers LOGIN both times, so only the client's settings
    // hold it back.
    for (bool withUser : {false, true}) {
        SCOPED_TRACE(withUser);
        client.SetUsername(withUser ? "alice" : "");
        client.SetAuthType(withUser ? TIdSMTPAuthenticationType::atNone
                                    : TIdSMTPAuthenticationType::atDefault);
        Serve(Join({GreetingTurn(), EhloTurn({"PIPELINING", "AUTH LOGIN"})}, PipelinedDelivery()));
        client.Connect();
        client.Send(message);
        ExpectScriptPlayed();
    }
}

TEST_F(SmtpAuthTest, LogsInOncePerConnection) {
    // The second delivery follows the first with no AUTH turn between them, so a repeated log-on
    // would not match the script.
    Serve(Join(Join({GreetingTurn(),
                     EhloTurn({"PIPELINING", "AUTH LOGIN"}),
                     {{"AUTH LOGIN"}, "334 VXNlcm5hbWU6\r\n"},
                     {{"YWxpY2U="}, "334 UGFzc3dvcmQ6\r\n"},
                     {{"c2VjcmV0"}, "235 accepted\r\n"}},
                    PipelinedDelivery()),
               PipelinedDelivery()));
    client.Connect();
    client.Send(message);
    client.Send(message);
    ExpectScriptPlayed();
}

TEST_F(SmtpAuthTest, LogsInAgainAfterReconnecting) {
    const std::vector<SmtpTurn> login{{{"AUTH LOGIN"}, "334 VXNlcm5hbWU6\r\n"},
                                      {{"YWxpY2U="}, "334 UGFzc3dvcmQ6\r\n"},
                                      {{"c2VjcmV0"}, "235 accepted\r\n"}};
    // The second round expects the full log-on again, so the logged-in state must not survive
    // Disconnect.
    for (int connection = 0; connection < 2; ++connection) {
        Serve(Join(Join({GreetingTurn(), EhloTurn({"PIPELINING", "AUTH LOGIN"})}, login),
                   Join(PipelinedDelivery(), {QuitTurn()})));
        client.Connect();
        client.Send(message);
        client.Disconnect();
        EXPECT_EQ(server->Errors(), std::vector<std::string>{});
    }
}

TEST_F(SmtpAuthTest, RefusedStepRaisesAndTheNextSendTriesAgain) {
    struct Case {
        const char* name;
        std::vector<SmtpTurn> login;
        int code;
        // The text is expected without the reply's enhanced code: "501 5.5.2 bad input" gives code
        // 501 and "bad input" with CR LF.
        std::string text;
    };
    const std::vector<Case> cases{
        {"LoginRefused",
         {{{"AUTH LOGIN"}, "504 5.5.4 mechanism not supported\r\n"}},
         504,
         "mechanism not supported\r\n"},
        {"UserRefused",
         {{{"AUTH LOGIN"}, "334 VXNlcm5hbWU6\r\n"}, {{"YWxpY2U="}, "501 5.5.2 bad input\r\n"}},
         501,
         "bad input\r\n"},
        {"PasswordRefused",
         {{{"AUTH LOGIN"}, "334 VXNlcm5hbWU6\r\n"},
          {{"YWxpY2U="}, "334 UGFzc3dvcmQ6\r\n"},
          {{"c2VjcmV0"}, "535 5.7.8 Authentication credentials invalid\r\n"}},
         535,
         "Authentication credentials invalid\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failed log-on leaves the client logged out, so the next Send starts over.
        Serve(Join(Join(Join({GreetingTurn(), EhloTurn({"AUTH LOGIN"})}, c.login), c.login),
                   {QuitTurn()}));
        client.Connect();
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                // The log-on happens inside Send; Connect has already succeeded before the refusal
                // comes.
                client.Send(message);
                ADD_FAILURE() << "nothing raised";
            } catch (const EIdSMTPReplyError& e) {
                EXPECT_EQ(e.ReplyCode(), c.code);
                EXPECT_EQ(e.Message(), c.text);
            }
            // A refusal leaves the connection open. The second attempt uses the same session,
            // which is why the script holds the log-on turns twice.
            EXPECT_TRUE(client.IsConnected());
        }
        client.Disconnect();
        EXPECT_EQ(server->Errors(), std::vector<std::string>{});
    }
}

TEST_F(SmtpAuthTest, LongUserNameGoesOnOneLineAndEmptyPasswordAsAnEmptyLine) {
    // 60 octets encode to 60 / 3 * 4 = 80 characters without padding. An encoder that wraps its
    // lines would split the name in two, and the server would take the second part as the next
    // answer.
    client.SetUsername(std::string(60, 'x'));
    // An empty password encodes to nothing, but the line must still be sent because the server is
    // waiting for an answer to its second 334.
    client.SetPassword("");
    Serve(Join({GreetingTurn(),
                EhloTurn({"PIPELINING", "AUTH LOGIN"}),
                {{"AUTH LOGIN"}, "334 VXNlcm5hbWU6\r\n"},
                // 80 characters, beyond a 76-character Base64 line.
                {{"eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"
                  "eHh4"},
                 "334 UGFzc3dvcmQ6\r\n"},
                {{""}, "235 accepted\r\n"}},
               PipelinedDelivery()));
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

TEST_F(SmtpAuthTest, CredentialsWithLineBreaksStayInsideTheirBase64Lines) {
    // The line break is encoded along with the rest, so the name stays one line, YWxpY2UNClJTRVQ=.
    // Sent raw, RSET would arrive as a line of its own.
    client.SetUsername("alice\r\nRSET");
    client.SetPassword("pass\r\nQUIT");
    Serve(Join({GreetingTurn(),
                EhloTurn({"PIPELINING", "AUTH LOGIN"}),
                {{"AUTH LOGIN"}, "334 VXNlcm5hbWU6\r\n"},
                {{"YWxpY2UNClJTRVQ="}, "334 UGFzc3dvcmQ6\r\n"},
                {{"cGFzcw0KUVVJVA=="}, "235 accepted\r\n"}},
               PipelinedDelivery()));
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

/// A mechanism that answers "start:" + the first challenge, then "next:" + each later one.
class EchoMechanism : public TIdSASL {
public:
    explicit EchoMechanism(std::string name) : FName(std::move(name)) {}
    std::string StartExchange(const std::string& challenge) override {
        Challenges.push_back(challenge);
        return "start:" + challenge;
    }
    std::string ContinueExchange(const std::string& challenge) override {
        Challenges.push_back(challenge);
        return "next:" + challenge;
    }
    std::string MechanismName() const override { return FName; }
    // The challenges in the order received, which lets a test check that they arrive decoded. If
    // it is empty, the mechanism was never asked for a response.
    std::vector<std::string> Challenges;

private:
    std::string FName;
};

class SmtpSASLTest : public SmtpClientTest {
protected:
    SmtpSASLTest() {
        client.SetAuthType(TIdSMTPAuthenticationType::atSASL);
        // The order counts, since the client takes the last entry that the server offers. X-NONE
        // comes last but is not offered, so the choice has to pass over it.
        client.SASLMechanisms().Add(&one);
        client.SASLMechanisms().Add(&two);
        client.SASLMechanisms().Add(&unoffered);
    }

    // These are built before the constructor body takes their addresses, and destroyed before the
    // members of the base fixture.
    EchoMechanism one{"X-ONE"};
    EchoMechanism two{"X-TWO"};
    EchoMechanism unoffered{"X-NONE"};
};

TEST_F(SmtpSASLTest, LastOfferedEntryRunsItsChallengesToTheFinalCode) {
    // Challenges "c1" and "c2" travel Base64-encoded: "YzE=", "YzI=".
    Serve(Join({GreetingTurn(),
                EhloTurn({"PIPELINING", "AUTH X-ONE", "AUTH=X-TWO"}),
                {{"AUTH X-TWO"}, "334 YzE=\r\n"},
                {{"c3RhcnQ6YzE="}, "334 YzI=\r\n"},
                {{"bmV4dDpjMg=="}, "235 2.7.0 accepted\r\n"}},
               PipelinedDelivery()));
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
    // The exchange runs "c1" to "start:c1", sent as c3RhcnQ6YzE=, then "c2" to "next:c2", sent as
    // bmV4dDpjMg==. The mechanism sees plain text; the client does the Base64 work both ways.
    EXPECT_EQ(two.Challenges, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_TRUE(one.Challenges.empty());
}

TEST_F(SmtpSASLTest, FinalCodeRightAfterTheCommandEndsTheExchange) {
    Serve(Join({GreetingTurn(),
                EhloTurn({"PIPELINING", "AUTH X-ONE"}),
                {{"AUTH X-ONE"}, "235 accepted\r\n"}},
               PipelinedDelivery()));
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
    // With 235 as the direct answer to the command there is no challenge, so StartExchange must
    // not be called.
    EXPECT_TRUE(one.Challenges.empty());
}

// A refusal of the AUTH command itself raises nothing: X-ONE is not tried although it is offered,
// and the envelope follows without a log-on. A refusal after a response raises, as the next test
// shows.
TEST_F(SmtpSASLTest, RefusedCommandTriesNoOtherMechanismAndSendGoesOn) {
    Serve(Join({GreetingTurn(),
                EhloTurn({"PIPELINING", "AUTH X-ONE X-TWO"}),
                {{"AUTH X-TWO"}, "504 5.5.4 not here\r\n"}},
               PipelinedDelivery()));
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

TEST_F(SmtpSASLTest, RefusedResponseRaisesAndNoEnvelopeFollows) {
    Serve({GreetingTurn(),
           EhloTurn({"PIPELINING", "AUTH X-ONE"}),
           {{"AUTH X-ONE"}, "334 \r\n"},
           {{"c3RhcnQ6"}, "535 5.7.8 credentials invalid\r\n"}});
    client.Connect();
    EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Send(message); }),
              "credentials invalid\r\n");
    ExpectScriptPlayed();
    // "334 " carries an empty challenge, which still counts as one: the mechanism is asked once
    // and its "start:" goes out as c3RhcnQ6.
    EXPECT_EQ(one.Challenges, std::vector<std::string>{""});
}

// Unlike AUTH LOGIN, the exchange is repeated for the second message on the same connection.
TEST_F(SmtpSASLTest, RunsOnEverySend) {
    const std::vector<SmtpTurn> exchange{{{"AUTH X-ONE"}, "235 accepted\r\n"}};
    Serve(Join(Join(Join({GreetingTurn(), EhloTurn({"PIPELINING", "AUTH X-ONE"})}, exchange),
                    PipelinedDelivery()),
               Join(exchange, PipelinedDelivery())));
    client.Connect();
    client.Send(message);
    client.Send(message);
    ExpectScriptPlayed();
}

TEST_F(SmtpSASLTest, NoMechanismsRaisesBeforeAnyCommand) {
    // Empties the list filled by the fixture. The server does offer X-ONE, so the failure comes
    // from the client's list alone.
    client.SASLMechanisms().Clear();
    Serve({GreetingTurn(), EhloTurn({"AUTH X-ONE"})});
    client.Connect();
    EXPECT_EQ(MessageOf<EIdSASLMechNeeded>([&] { client.Send(message); }),
              "Need SASL mechanisms to login with it!!");
    ExpectScriptPlayed();
    // EHLO belongs to Connect. Nothing after it shows that the check runs before AUTH or RSET is
    // sent.
    EXPECT_EQ(server->Transcript(), "EHLO client.test\r\n");
}

TEST_F(SmtpSASLTest, DestroyedMechanismLeavesTheList) {
    {
        // The inner scope ends its life before the client's. The three entries of the fixture and
        // this one make 4, and its destructor brings the count back to 3.
        EchoMechanism temporary("X-TEMP");
        client.SASLMechanisms().Add(&temporary);
        EXPECT_EQ(client.SASLMechanisms().Count(), 4);
    }
    EXPECT_EQ(client.SASLMechanisms().Count(), 3);
}

} // namespace
} // namespace veltro::test
