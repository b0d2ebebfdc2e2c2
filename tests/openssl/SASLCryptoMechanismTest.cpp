// CRAM-MD5 and SCRAM-SHA-256 against the exchanges published in RFC 2195 and RFC 7677, their
// refusals, and both over the scripted SMTP server.
#include <gtest/gtest.h>

#include "coders/IdCoderMIME.h"
#include "net/IdExceptionCore.h"
#include "openssl/IdSASLCRAMMD5.h"
#include "openssl/IdSASLSCRAMSHA256.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"

namespace veltro::test {
namespace {

// RFC 7677 section 3.
const std::string kClientNonce = "rOprNGfwEbeRWgbNEkqO";
// Follows from the user name "user" and kClientNonce, which both fixtures below set, so the
// exchange comes out the same on each run.
const std::string kClientFirst = "n,,n=user,r=rOprNGfwEbeRWgbNEkqO";
// The server's nonce begins with kClientNonce and adds to it. Nonce, salt and iteration count all
// enter the proof, so changing one of them here makes kClientFinal and kServerFinal wrong as well.
const std::string kServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
const std::string kClientFinal = "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                 "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
const std::string kServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

std::string Base64(const std::string& text) {
    return TIdEncoder::EncodeTextWith<TIdEncoderMIME>(text);
}

// Holds a mechanism with the user, password and nonce of the published exchange. The nonce source
// takes the place of random drawing; without it the proof could not be compared with a constant.
class ScramTest : public ::testing::Test {
protected:
    ScramTest() {
        scram.SetUsername("user");
        scram.SetPassword("pencil");
        scram.SetNonceSource([] { return kClientNonce; });
    }
    TIdSASLSCRAMSHA256 scram;
};

TEST(CramMD5, AnswersTheRfc2195Challenge) {
    TIdSASLCRAMMD5 cram;
    cram.SetUsername("tim");
    cram.SetPassword("tanstaaftanstaaf");
    // The answer is the user name, a space and the hex HMAC-MD5 of the challenge, keyed with the
    // password.
    EXPECT_EQ(cram.StartExchange("<1896.697170952@postoffice.reston.mci.net>"),
              "tim b913a602c7eda7a495b4e6e7334d3890");
    EXPECT_EQ(MessageOf<EIdSASLChallengeError>([&] { cram.StartExchange(""); }),
              "The server sent an empty CRAM-MD5 challenge where one was required.");
    // CRAM-MD5 has a single round, so a second challenge is refused instead of answered.
    EXPECT_THROW(cram.ContinueExchange("again"), EIdSASLChallengeError);
}

// StartExchange gets an empty challenge because in SCRAM the client speaks first. The first
// ContinueExchange returns the proof; the second checks the server's signature and has nothing
// left to say, so it returns an empty answer. Only after that does FinishExchange pass.
TEST_F(ScramTest, PlaysTheRfc7677Exchange) {
    EXPECT_EQ(scram.StartExchange(""), kClientFirst);
    EXPECT_EQ(scram.ContinueExchange(kServerFirst), kClientFinal);
    EXPECT_EQ(scram.ContinueExchange(kServerFinal), "");
    EXPECT_NO_THROW(scram.FinishExchange());
    // The exchange is over, so even the correct signature is refused a second time.
    EXPECT_THROW(scram.ContinueExchange(kServerFinal), EIdSASLChallengeError);
}

TEST_F(ScramTest, EscapesTheUserNameAndDrawsAFreshRandomNonce) {
    // A mechanism of its own, because the fixture's has the fixed nonce source and would give the
    // same first message twice.
    TIdSASLSCRAMSHA256 random;
    random.SetUsername("a=b,c");
    const std::string first = random.StartExchange("");
    const std::string second = random.StartExchange("");
    // In a user name "=" becomes "=3D" and "," becomes "=2C", since both characters have a meaning
    // in the message: "a=b,c" is sent as "a=3Db=2Cc".
    ASSERT_TRUE(first.starts_with("n,,n=a=3Db=2Cc,r=")) << first;
    EXPECT_EQ(first.size(), std::string("n,,n=a=3Db=2Cc,r=").size() + 32);
    EXPECT_NE(first, second);
    // The prefix is 17 characters long, so the search starts at the first character of the nonce.
    // A comma in the nonce would end the attribute early.
    EXPECT_EQ(first.find(',', 17), std::string::npos);
}

TEST_F(ScramTest, RefusesServerFirstMessagesItCannotTrust) {
    // A valid extension of the client's nonce, so that the cases using it fail for their own
    // defect and not for the nonce.
    const std::string nonce = "r=" + kClientNonce + "%hvY";
    // Each case spoils the server's first message in one way. The iteration limits are tested at
    // their edges: 4095 and 600001 are the nearest refused values around the range 4096 to 600000.
    // A negative count and one too long for an integer are reported as not being a number, not as
    // out of range.
    struct Case {
        const char* name;
        std::string serverFirst;
        std::string message;
    } cases[] = {
        {"nonce not extending ours", "r=other%hvY,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
         "The server's SCRAM nonce does not extend the client's nonce."},
        {"nonce equal to ours", "r=" + kClientNonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
         "The server's SCRAM nonce does not extend the client's nonce."},
        // Below RFC 7677's minimum the proof would make offline guessing cheap: no proof.
        {"iteration count 0", nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0",
         "The server's SCRAM iteration count 0 is below RFC 7677's minimum of 4096, which would "
         "make the password cheap to guess offline; no proof was sent."},
        {"iteration count 1", nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1",
         "The server's SCRAM iteration count 1 is below RFC 7677's minimum of 4096, which would "
         "make the password cheap to guess offline; no proof was sent."},
        {"iteration count 4095", nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4095",
         "The server's SCRAM iteration count 4095 is below RFC 7677's minimum of 4096, which "
         "would make the password cheap to guess offline; no proof was sent."},
        {"iteration count above the cap", nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=600001",
         "The server's SCRAM iteration count 600001 is above 600000."},
        {"absurd iteration count", nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=99999999999999999999",
         "The server's SCRAM message is malformed: the iteration count is not a number."},
        {"negative iteration count", nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=-1",
         "The server's SCRAM message is malformed: the iteration count is not a number."},
        {"mandatory extension", "m=ext," + nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
         "The server's SCRAM message is malformed: it does not start with r=."},
        {"attributes out of order", nonce + ",i=4096,s=W22ZaJ0SNY7soEsUEjb6gQ==",
         "The server's SCRAM message is malformed: r= is not followed by s=."},
        {"salt not Base64", nonce + ",s=W22ZaJ0S!,i=4096",
         "The server's SCRAM message is malformed: bad salt."},
        {"empty salt", nonce + ",s=,i=4096", "The server's SCRAM message is malformed: bad salt."},
        {"missing count", nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==",
         "The server's SCRAM message is malformed: it needs the attributes r, s and i."},
        {"empty", "",
         "The server's SCRAM message is malformed: it needs the attributes r, s and i."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts afresh, so that the refusal in the previous case does not decide this one.
        scram.StartExchange("");
        EXPECT_EQ(MessageOf<EIdSASLChallengeError>([&] { scram.ContinueExchange(c.serverFirst); }),
                  c.message);
    }
}

TEST_F(ScramTest, ServerThatCannotProveItKnowsThePasswordFails) {
    // The truncated value is the first 32 of the right signature's 44 Base64 characters; a
    // comparison over the shorter length alone would accept it.
    struct Case {
        const char* name;
        std::string serverFinal;
        std::string message;
    } cases[] = {
        {"wrong signature", "v=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
         "The server's SCRAM signature is wrong: the server does not know the password."},
        {"truncated signature", "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5n",
         "The server's SCRAM signature is wrong: the server does not know the password."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scram.StartExchange("");
        scram.ContinueExchange(kServerFirst);
        EXPECT_EQ(
            MessageOf<EIdSASLServerNotVerified>([&] { scram.ContinueExchange(c.serverFinal); }),
            c.message);
        // A caller that swallows the exception above still cannot finish: the exchange stays
        // unverified.
        EXPECT_THROW(scram.FinishExchange(), EIdSASLServerNotVerified);
    }
    scram.StartExchange("");
    scram.ContinueExchange(kServerFirst);
    // An e= message is the server's own refusal, so it is raised with the server's error text and
    // not as a failed signature.
    EXPECT_EQ(MessageOf<EIdSASLException>([&] { scram.ContinueExchange("e=invalid-proof"); }),
              "The server ended the SCRAM exchange with the error \"invalid-proof\".");
    EXPECT_THROW(scram.ContinueExchange("x=1"), EIdSASLChallengeError);
    // Accepted before the server signature arrived.
    scram.StartExchange("");
    // The proof has been made but no v= message follows, so ContinueExchange never gets to check a
    // signature. FinishExchange is the step that notices.
    scram.ContinueExchange(kServerFirst);
    EXPECT_EQ(MessageOf<EIdSASLServerNotVerified>([&] { scram.FinishExchange(); }),
              "The server accepted without its SCRAM signature, so it has not proved that it "
              "knows the password.");
}

// Runs the mechanisms through the SMTP client against a scripted server. The fixed nonce makes the
// client's lines predictable, so the scripts can hold them as constants.
class CryptoExchangeTest : public SmtpClientTest {
protected:
    CryptoExchangeTest() {
        client.SetAuthType(TIdSMTPAuthenticationType::atSASL);
        scram.SetUsername("user");
        scram.SetPassword("pencil");
        scram.SetNonceSource([] { return kClientNonce; });
    }
    // Puts the greeting and an EHLO reply offering the given mechanisms in front of the turns,
    // then connects. The turns therefore begin with the AUTH command, which goes out during Send
    // and not during Connect.
    void ServeAuth(const std::string& offered, std::vector<SmtpTurn> turns) {
        std::vector<SmtpTurn> all{GreetingTurn(), EhloTurn({"AUTH " + offered})};
        all.insert(all.end(), turns.begin(), turns.end());
        Serve(std::move(all));
        client.Connect();
    }
    TIdSASLSCRAMSHA256 scram;
};

TEST_F(CryptoExchangeTest, ScramAndCramMD5RunTheirExchangesToDelivery) {
    TIdSASLCRAMMD5 cram;
    cram.SetUsername("tim");
    cram.SetPassword("tanstaaftanstaaf");
    // The mail transaction that follows each logon. Its turns are played only if the client
    // accepted the authentication and went on.
    const std::vector<SmtpTurn> delivery{{{"RSET"}, "250 ok\r\n"},
                                         {{"MAIL FROM:<alice@example.org>"}, "250 ok\r\n"},
                                         {{"RCPT TO:<bob@example.org>"}, "250 ok\r\n"},
                                         {{"DATA"}, "354 go\r\n"},
                                         {{"."}, "250 queued\r\n"}};
    // Each turn pairs what the client must send with the server's reply. SCRAM gets three 334
    // replies: an empty one that calls for the client's first message, the server's first message,
    // and the signature, which the client answers with an empty line before the 235. CRAM-MD5
    // needs one, because the server's challenge opens the exchange.
    struct Case {
        TIdSASL* mechanism;
        std::vector<SmtpTurn> exchange;
    } cases[] = {
        {&scram,
         {{{"AUTH SCRAM-SHA-256"}, "334 \r\n"},
          {{Base64(kClientFirst)}, "334 " + Base64(kServerFirst) + "\r\n"},
          {{Base64(kClientFinal)}, "334 " + Base64(kServerFinal) + "\r\n"},
          {{""}, "235 2.7.0 Authentication successful\r\n"}}},
        {&cram,
         {{{"AUTH CRAM-MD5"}, "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n"},
          {{"dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"}, "235 2.7.0 ok\r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mechanism->MechanismName());
        // The list holds one mechanism at a time, the same one the server is about to offer.
        client.SASLMechanisms().Clear();
        client.SASLMechanisms().Add(c.mechanism);
        std::vector<SmtpTurn> turns = c.exchange;
        turns.insert(turns.end(), delivery.begin(), delivery.end());
        ServeAuth(c.mechanism->MechanismName(), turns);
        client.Send(message);
        ExpectScriptPlayed();
    }
}

TEST_F(CryptoExchangeTest, ScramServerWithoutProofIsAFailureNotASuccess) {
    client.SASLMechanisms().Add(&scram);
    // The server fails to prove itself at three points: with a wrong signature, which the client
    // answers with "*" to cancel; with a 235 straight after the proof; and with a 235 to the bare
    // AUTH command, before any SCRAM message was exchanged. A 235 alone must not count as success.
    struct Case {
        const char* name;
        std::vector<SmtpTurn> exchange;
    } cases[] = {
        {"wrong signature: cancelled",
         {{{"AUTH SCRAM-SHA-256"}, "334 \r\n"},
          {{Base64(kClientFirst)}, "334 " + Base64(kServerFirst) + "\r\n"},
          {{Base64(kClientFinal)},
           "334 " + Base64("v=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=") + "\r\n"},
          {{"*"}, "501 5.7.0 Authentication aborted\r\n"}}},
        {"accepted without a signature",
         {{{"AUTH SCRAM-SHA-256"}, "334 \r\n"},
          {{Base64(kClientFirst)}, "334 " + Base64(kServerFirst) + "\r\n"},
          {{Base64(kClientFinal)}, "235 2.7.0 Authentication successful\r\n"}}},
        {"accepted at once", {{{"AUTH SCRAM-SHA-256"}, "235 2.7.0 welcome\r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeAuth("SCRAM-SHA-256", c.exchange);
        // In the first case the server answers the cancellation with 501, yet the verification
        // error is the one raised. No script goes on to MAIL FROM, so no mail may follow.
        EXPECT_THROW(client.Send(message), EIdSASLServerNotVerified);
        ExpectScriptPlayed();
    }
}

TEST_F(CryptoExchangeTest, RefusedProofRaisesTheServersReply) {
    client.SASLMechanisms().Add(&scram);
    ServeAuth("SCRAM-SHA-256",
              {{{"AUTH SCRAM-SHA-256"}, "334 \r\n"},
               {{Base64(kClientFirst)}, "334 " + Base64(kServerFirst) + "\r\n"},
               {{Base64(kClientFinal)}, "535 5.7.8 Authentication credentials invalid\r\n"}});
    // The message leaves out the code 535 and the status 5.7.8 but keeps the line end. No
    // signature arrived here either, but the server refused the logon, so its reply is raised and
    // not EIdSASLServerNotVerified.
    EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Send(message); }),
              "Authentication credentials invalid\r\n");
    ExpectScriptPlayed();
}

} // namespace
} // namespace veltro::test
