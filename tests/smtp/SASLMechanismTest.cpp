// PLAIN, XOAUTH2 and OAUTHBEARER responses, and the exchange's defences against challenges
// that cannot be answered, over the scripted SMTP server.
#include <gtest/gtest.h>

#include "net/IdExceptionCore.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/IdSASLOAuthBearer.h"
#include "smtp/IdSASLPlain.h"
#include "smtp/IdSASLXOAuth2.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"

namespace veltro::test {
namespace {

using namespace std::string_literals;

// Returns the mechanism with its credentials already set, owned by the caller. The token
// mechanisms take their bearer token through the same SetPassword that gives PLAIN its password.
// Taking std::string rather than const char* lets the tests pass credentials with a NUL inside.
template <class M>
std::unique_ptr<M> Mechanism(const std::string& user, const std::string& secret) {
    auto mechanism = std::make_unique<M>();
    mechanism->SetUsername(user);
    mechanism->SetPassword(secret);
    return mechanism;
}

// OAUTHBEARER also writes the server's host and port into its response, so the two values fixed
// here come back as host=server.example.com and port=587 in the expected texts, including the
// Base64 one further down. Changing them breaks those expectations.
std::unique_ptr<TIdSASLOAuthBearer> OAuthBearer(const std::string& user, const std::string& token) {
    auto mechanism = Mechanism<TIdSASLOAuthBearer>(user, token);
    mechanism->SetHost("server.example.com");
    mechanism->SetPort(587);
    return mechanism;
}

TEST(SASLMechanisms, FirstResponsesFollowTheirFormats) {
    struct Case {
        const char* name;
        std::unique_ptr<TIdSASL> mechanism;
        std::string response;
    };
    // The s suffix keeps the NULs of the PLAIN response; a plain literal would end at its leading
    // NUL and give an empty string. The literals are split after \x01 because a hex escape
    // swallows every hex digit that follows, so "\x01auth" would start with the escape \x01a. In
    // the last case "=" becomes =3D and "," becomes =2C, since a bare comma would end the name
    // field: a=b,c is sent as a=3Db=2Cc.
    Case cases[] = {
        {"PLAIN", Mechanism<TIdSASLPlain>("tim", "tanstaaf"), "\0tim\0tanstaaf"s},
        {"XOAUTH2", Mechanism<TIdSASLXOAuth2>("someuser@example.com", "ya29.vF9dft4"),
         "user=someuser@example.com\x01"
         "auth=Bearer ya29.vF9dft4\x01\x01"},
        // RFC 7628 section 4.1, with the user's name as authorization identity.
        {"OAUTHBEARER",
         OAuthBearer("user@example.com", "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg=="),
         "n,a=user@example.com,\x01"
         "host=server.example.com\x01"
         "port=587\x01"
         "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01"},
        {"OAUTHBEARER without user", OAuthBearer("", "tok"),
         "n,,\x01"
         "host=server.example.com\x01"
         "port=587\x01"
         "auth=Bearer tok\x01\x01"},
        {"OAUTHBEARER escapes the user", OAuthBearer("a=b,c", "tok"),
         "n,a=a=3Db=2Cc,\x01"
         "host=server.example.com\x01"
         "port=587\x01"
         "auth=Bearer tok\x01\x01"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // StartExchange gives the raw bytes. Base64 is added by the client's exchange, which is
        // why the scripted tests below expect encoded text.
        EXPECT_EQ(c.mechanism->StartExchange(""), c.response);
    }
}

TEST(SASLMechanisms, SeparatorsInCredentialsAreRefusedWithoutShowingThem) {
    struct Case {
        const char* name;
        std::unique_ptr<TIdSASL> mechanism;
    };
    // Each credential holds the byte that separates the fields of its own format: NUL for PLAIN,
    // \x01 for the token mechanisms. Let through, the XOAUTH2 user here would add an auth field of
    // its own to the response. "to\x01k" needs no split because k is not a hex digit.
    Case cases[] = {
        {"PLAIN user", Mechanism<TIdSASLPlain>("ti\0m"s, "pw")},
        {"PLAIN password", Mechanism<TIdSASLPlain>("tim", "p\0w"s)},
        {"XOAUTH2 user", Mechanism<TIdSASLXOAuth2>("u\x01"
                                                   "auth=Bearer x",
                                                   "tok")},
        {"XOAUTH2 token", Mechanism<TIdSASLXOAuth2>("u", "to\x01k")},
        {"OAUTHBEARER token", OAuthBearer("u", "to\x01k")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message =
            MessageOf<EIdSASLInvalidCredentials>([&] { c.mechanism->StartExchange(""); });
        // Comparing the whole text proves that neither the user name nor the secret appears in it;
        // a looser match could miss a leak.
        EXPECT_EQ(message, "The user name or secret holds a character that " +
                               c.mechanism->MechanismName() + " cannot carry.");
    }
}

TEST(SASLMechanisms, OneShotMechanismsRefuseChallengesBeyondTheirs) {
    // PLAIN answers once; the token mechanisms answer one error challenge (XOAUTH2 with an
    // empty line, OAUTHBEARER with ^A), then refuse.
    struct Case {
        std::unique_ptr<TIdSASL> mechanism;
        // The expected answers to the challenges that follow the first response, in order. Their
        // number is how many challenges the mechanism accepts before it refuses.
        std::vector<std::string> answers;
    };
    Case cases[] = {
        {Mechanism<TIdSASLPlain>("u", "p"), {}},
        {Mechanism<TIdSASLXOAuth2>("u", "t"), {""}},
        {OAuthBearer("u", "t"), {"\x01"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.mechanism->MechanismName());
        // The second round runs on the same object and shows that StartExchange resets the state.
        // Without that reset, a token mechanism would refuse the error challenge of round two,
        // having used up its one answer in round one.
        for (int round = 0; round < 2; ++round) {
            c.mechanism->StartExchange("");
            for (const std::string& answer : c.answers) {
                EXPECT_EQ(c.mechanism->ContinueExchange("{\"status\":\"401\"}"), answer);
            }
            // PLAIN has no answers listed, so for it "more" is the first challenge and is refused
            // at once; for the token mechanisms it is the second.
            EXPECT_EQ(
                MessageOf<EIdSASLChallengeError>([&] { c.mechanism->ContinueExchange("more"); }),
                "The server sent a " + c.mechanism->MechanismName() +
                    " challenge after the exchange had ended.");
        }
    }
}

class SASLExchangeTest : public SmtpClientTest {
protected:
    // Makes the client log in through its SASL mechanism list, which the tests fill with Use.
    SASLExchangeTest() { client.SetAuthType(TIdSMTPAuthenticationType::atSASL); }

    // Passes an address while the test keeps ownership, so the mechanism has to stay alive until
    // the client has finished sending.
    void Use(TIdSASL& mechanism) { client.SASLMechanisms().Add(&mechanism); }

    /// Greeting, EHLO offering the mechanisms, then the turns.
    void ServeAuth(const std::string& offered, std::vector<SmtpTurn> turns) {
        // PIPELINING is offered so that the envelope arrives as one batch, the way kDelivery
        // scripts it. Connect plays just the greeting and EHLO; the AUTH turns are played when the
        // test calls Send, so login failures are raised there.
        std::vector<SmtpTurn> all{GreetingTurn(), EhloTurn({"PIPELINING", "AUTH " + offered})};
        all.insert(all.end(), turns.begin(), turns.end());
        Serve(std::move(all));
        client.Connect();
    }
};

// The turns after a successful login: four pipelined commands answered by four replies in one
// block, then the end of the message.
const std::vector<SmtpTurn> kDelivery{
    {{"RSET", "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>", "DATA"},
     "250 ok\r\n250 ok\r\n250 ok\r\n354 go ahead\r\n"},
    {{"."}, "250 queued\r\n"}};

TEST_F(SASLExchangeTest, PlainAndXOAuth2SucceedInOneResponse) {
    auto plain = Mechanism<TIdSASLPlain>("alice", "secret");
    auto xoauth2 = Mechanism<TIdSASLXOAuth2>("alice@example.org", "token");
    struct Case {
        TIdSASL* mechanism;
        // The response as it goes over the wire, in Base64: AGFsaWNlAHNlY3JldA== is NUL, alice,
        // NUL, secret. It travels on a line of its own after the empty 334, not on the AUTH line.
        std::string response;
    } cases[] = {{plain.get(), "AGFsaWNlAHNlY3JldA=="},
                 {xoauth2.get(), "dXNlcj1hbGljZUBleGFtcGxlLm9yZwFhdXRoPUJlYXJlciB0b2tlbgEB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mechanism->MechanismName());
        // The client is shared by the cases, so the mechanism of the previous one is taken out
        // first and the list holds just the one under test.
        client.SASLMechanisms().Clear();
        Use(*c.mechanism);
        std::vector<SmtpTurn> turns{{{"AUTH " + c.mechanism->MechanismName()}, "334 \r\n"},
                                    {{c.response}, "235 2.7.0 Authentication successful\r\n"}};
        turns.insert(turns.end(), kDelivery.begin(), kDelivery.end());
        ServeAuth(c.mechanism->MechanismName(), turns);
        client.Send(message);
        // Also disconnects the client, which lets the next case connect to a new server.
        ExpectScriptPlayed();
    }
}

TEST_F(SASLExchangeTest, RefusedTokenAnswersTheErrorChallengeAndRaisesTheFinalReply) {
    // The JSON error: {"status":"401","schemes":"bearer"}.
    const std::string error = "334 eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIn0=\r\n";
    auto xoauth2 = Mechanism<TIdSASLXOAuth2>("alice", "expired");
    auto bearer = OAuthBearer("alice", "expired");
    struct Case {
        TIdSASL* mechanism;
        std::string response;
        // Encoded like any other answer: XOAUTH2's empty answer is an empty line, and
        // OAUTHBEARER's single \x01 byte becomes AQ==.
        std::string errorAnswer;
    } cases[] = {
        {xoauth2.get(), "dXNlcj1hbGljZQFhdXRoPUJlYXJlciBleHBpcmVkAQE=", ""},
        {bearer.get(),
         "bixhPWFsaWNlLAFob3N0PXNlcnZlci5leGFtcGxlLmNvbQFwb3J0PTU4NwFhdXRoPUJlYXJlciBleHBpcmVkAQE=",
         "AQ=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mechanism->MechanismName());
        client.SASLMechanisms().Clear();
        Use(*c.mechanism);
        ServeAuth(c.mechanism->MechanismName(),
                  {{{"AUTH " + c.mechanism->MechanismName()}, "334 \r\n"},
                   {{c.response}, error},
                   {{c.errorAnswer}, "535 5.7.8 Username and Password not accepted\r\n"}});
        // The error comes from the 535 that follows the answered challenge, not from the JSON in
        // the 334. Its message leaves out both the reply code and the 5.7.8.
        EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Send(message); }),
                  "Username and Password not accepted\r\n");
        ExpectScriptPlayed();
    }
}

/// A mechanism that answers every challenge with "ok", for the exchange's own limits.
class AnsweringMechanism : public TIdSASL {
public:
    // Goes over the wire as b2s=. As this mechanism refuses nothing, a cancelled exchange must
    // come from the checks of the client itself.
    std::string StartExchange(const std::string&) override { return "ok"; }
    std::string ContinueExchange(const std::string&) override { return "ok"; }
    std::string MechanismName() const override { return "X-ANSWER"; }
};

TEST_F(SASLExchangeTest, UnanswerableChallengesCancelWithAStarAndRaise) {
    struct Case {
        const char* name;
        // Each challenge breaks one rule. YQ=a has data after its padding. YWJj and ZGVm are each
        // valid Base64, so it is the split over two lines that is refused. The huge one has 12292
        // characters, the first multiple of four above 12288, so its length is its sole fault.
        std::string challenge;
        std::string message;
    } cases[] = {
        {"not Base64", "334 not base64!\r\n", "The server's SASL challenge is not Base64."},
        {"bad padding", "334 YQ=a\r\n", "The server's SASL challenge is not Base64."},
        {"two lines", "334-YWJj\r\n334 ZGVm\r\n", "The server's SASL challenge is not Base64."},
        {"huge", "334 " + std::string(12292, 'A') + "\r\n",
         "The server's SASL challenge is longer than 12288 characters."},
    };
    AnsweringMechanism mechanism;
    Use(mechanism);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad challenge is the reply to AUTH itself, so the mechanism's "ok" is not sent and
        // the next line is the cancelling star. The client takes the 501 that answers it, yet
        // raises its own error.
        ServeAuth("X-ANSWER", {{{"AUTH X-ANSWER"}, c.challenge},
                               {{"*"}, "501 5.7.0 Authentication aborted\r\n"}});
        EXPECT_EQ(MessageOf<EIdSASLChallengeError>([&] { client.Send(message); }), c.message);
        ExpectScriptPlayed();
    }
}

TEST_F(SASLExchangeTest, ServerThatChallengesForeverIsCutOffAfterSixteenAnswers) {
    AnsweringMechanism mechanism;
    Use(mechanism);
    std::vector<SmtpTurn> turns{{{"AUTH X-ANSWER"}, "334 \r\n"}};
    // With the 334 that answers AUTH, the server sends 17 challenges. The first 16 are each
    // answered with b2s=, and the seventeenth gets the star.
    for (int i = 0; i < 16; ++i) {
        turns.push_back({{"b2s="}, "334 \r\n"});
    }
    turns.push_back({{"*"}, "501 5.7.0 Authentication aborted\r\n"});
    ServeAuth("X-ANSWER", turns);
    EXPECT_EQ(MessageOf<EIdSASLChallengeError>([&] { client.Send(message); }),
              "The server sent more than 16 SASL challenges.");
    ExpectScriptPlayed();
}

TEST_F(SASLExchangeTest, ChallengeAfterTheResponseOfAOneShotMechanismCancels) {
    auto plain = Mechanism<TIdSASLPlain>("alice", "secret");
    Use(*plain);
    // bW9yZQ== is valid Base64 for "more", so the challenge passes the exchange's own checks and
    // it is PLAIN that refuses it. The client still has to send the star before the error reaches
    // the caller, or the server would be left waiting for an answer.
    ServeAuth("PLAIN", {{{"AUTH PLAIN"}, "334 \r\n"},
                        {{"AGFsaWNlAHNlY3JldA=="}, "334 bW9yZQ==\r\n"},
                        {{"*"}, "501 5.7.0 Authentication aborted\r\n"}});
    EXPECT_THROW(client.Send(message), EIdSASLChallengeError);
    ExpectScriptPlayed();
}

} // namespace
} // namespace veltro::test
