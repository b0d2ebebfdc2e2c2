// Delivery status notifications (RFC 3461) on the envelope, and a send that goes on to the
// recipients the server accepted when refusals are allowed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/IdExceptionCore.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"

namespace veltro::test {
namespace {

// Adds a second recipient after bob. The plus sign in the address tells the plain form in RCPT TO
// from the encoded one in ORCPT.
class SmtpDeliveryTest : public SmtpClientTest {
protected:
    SmtpDeliveryTest() { message.Recipients().Add()->SetAddress("carol+tag@example.org"); }
};

// In xtext a byte that may not stand for itself becomes "+" and two hex digits: the space turns
// into +20, "+" into +2B and "=" into +3D, so "run 7+8=15" is sent as run+207+2B8+3D15. Only the
// parameters are encoded; the address inside the angle brackets stays as it is.
TEST_F(SmtpDeliveryTest, NotificationsGoOnMailAndEveryRecipientInXtext) {
    client.SetDeliveryNotification({"SUCCESS,FAILURE", "HDRS", "run 7+8=15"});
    const std::vector<std::string> envelope{
        "RSET", "MAIL FROM:<alice@example.org> RET=HDRS ENVID=run+207+2B8+3D15",
        "RCPT TO:<bob@example.org> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;bob@example.org",
        "RCPT TO:<carol+tag@example.org> NOTIFY=SUCCESS,FAILURE "
        "ORCPT=rfc822;carol+2Btag@example.org",
        "DATA"};
    // The five envelope commands form one turn, answered by five replies in the same order.
    Serve({GreetingTurn(),
           EhloTurn({"PIPELINING", "DSN"}),
           {envelope, "250 ok\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"},
           {{"."}, "250 queued\r\n"}});
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

// The address type is chosen per recipient: bob is plain ASCII and keeps rfc822, while the other
// address gets utf-8. There the ü stays raw, and "+", "=" and the backslash are written as \x{2B},
// \x{3D} and \x{5C}. The empty second and third settings leave RET and ENVID off the MAIL command,
// which carries SMTPUTF8 instead.
TEST_F(SmtpDeliveryTest, OriginalRecipientBeyondAsciiIsOfTheUtf8Type) {
    message.Recipients().Items(1)->SetAddress("j\xc3\xbcrgen+a=b\\c@m\xc3\xbcller.test");
    client.SetDeliveryNotification({"SUCCESS", "", ""});
    const std::vector<std::string> envelope{
        "RSET", "MAIL FROM:<alice@example.org> SMTPUTF8",
        "RCPT TO:<bob@example.org> NOTIFY=SUCCESS ORCPT=rfc822;bob@example.org",
        "RCPT TO:<j\xc3\xbcrgen+a=b\\c@m\xc3\xbcller.test> NOTIFY=SUCCESS "
        "ORCPT=utf-8;j\xc3\xbcrgen\\x{2B}a\\x{3D}b\\x{5C}c@m\xc3\xbcller.test",
        "DATA"};
    Serve({GreetingTurn(),
           EhloTurn({"PIPELINING", "DSN", "SMTPUTF8"}),
           {envelope, "250 ok\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"},
           {{"."}, "250 queued\r\n"}});
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

TEST_F(SmtpDeliveryTest, NotificationsFromAServerWithoutDsnEndTheSessionBeforeMail) {
    client.SetDeliveryNotification({"NEVER", "", ""});
    // After EHLO the script accepts nothing but QUIT, so a RSET or MAIL sent before the check
    // would show up among the server's errors.
    Serve({GreetingTurn(), EhloTurn({"PIPELINING"}), QuitTurn()});
    client.Connect();
    EXPECT_EQ(MessageOf<EIdSMTPDSNNotOffered>([&] { client.Send(message); }),
              "The server does not offer DSN: the delivery status notifications asked for "
              "cannot be requested, so nothing was sent.");
    // The failed send also closes the connection, so a caller has to connect again before another
    // try.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(server->Errors(), std::vector<std::string>{});
}

// One row of the table: how the envelope is sent, what the server answers to each recipient, and
// how the send must end.
struct RefusalCase {
    const char* name;
    bool pipelined;
    bool allowRefusals;
    /// The replies to RCPT TO for bob, then carol.
    std::string bobReply;
    // Left empty where the client stops at bob's refusal and carol is not asked.
    std::string carolReply;
    /// The failure's message, or "" when the message is sent.
    std::string failure;
    // Stays empty when refusals are not allowed, even though one occurred: that refusal is
    // reported by the exception alone.
    std::vector<TIdSMTPRefusedRecipient> refused;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already descends from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class RecipientRefusals : public SmtpDeliveryTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

// The exception's message is the text without "550 5.1.1", with its line end kept. The list of
// refused recipients holds the reply with its codes and without the line end.
const std::string kNoSuchUser = "550 5.1.1 no such user\r\n";

TEST_P(RecipientRefusals, GoOnToTheAcceptedOnlyWhenAllowed) {
    const RefusalCase& c = GetParam();
    client.SetAllowRecipientRefusals(c.allowRefusals);
    client.SetPipeLine(c.pipelined);
    const bool sends = c.failure.empty();
    const std::string rcptBob = "RCPT TO:<bob@example.org>";
    const std::string rcptCarol = "RCPT TO:<carol+tag@example.org>";
    std::vector<SmtpTurn> turns{GreetingTurn(), EhloTurn({"PIPELINING"})};
    if (c.pipelined) {
        // All five commands leave before a reply is read, so carol is asked and DATA is sent even
        // if bob was refused. The server therefore needs an answer to DATA in the failing cases
        // too, here 554.
        turns.push_back({{"RSET", "MAIL FROM:<alice@example.org>", rcptBob, rcptCarol, "DATA"},
                         "250 ok\r\n250 ok\r\n" + c.bobReply + c.carolReply +
                             (sends ? "354 go\r\n" : "554 5.5.1 no valid recipients\r\n")});
    } else {
        // One command per turn: the client has to wait for each reply before it sends the next
        // command.
        turns.push_back({{"RSET"}, "250 ok\r\n"});
        turns.push_back({{"MAIL FROM:<alice@example.org>"}, "250 ok\r\n"});
        turns.push_back({{rcptBob}, c.bobReply});
        // By default a refused bob ends the envelope, so a turn for carol would never be reached.
        if (c.allowRefusals || c.bobReply.starts_with("250")) {
            turns.push_back({{rcptCarol}, c.carolReply});
        }
        // Sent one by one, DATA goes out only after the recipients have been settled, so a failing
        // case has no turn for it.
        if (sends) {
            turns.push_back({{"DATA"}, "354 go\r\n"});
        }
    }
    if (sends) {
        turns.push_back({{"."}, "250 queued\r\n"});
    }
    Serve(turns);
    client.Connect();
    if (sends) {
        client.Send(message);
    } else {
        EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Send(message); }), c.failure);
    }
    // An assertion that stops the test, because the loop below indexes the client's list by the
    // expected size.
    ASSERT_EQ(client.RefusedRecipients().size(), c.refused.size());
    for (size_t i = 0; i < c.refused.size(); ++i) {
        EXPECT_EQ(client.RefusedRecipients()[i].Address, c.refused[i].Address);
        EXPECT_EQ(client.RefusedRecipients()[i].Reply, c.refused[i].Reply);
    }
    ExpectScriptPlayed();
}

// A reply of several lines is recorded as one, joined by a space, as in carol's 553. When nobody
// is accepted both refusals are listed in the order of the recipients, and the exception carries
// the first, "no such user", not "moved". The last argument names each test after its case, so the
// names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, RecipientRefusals,
    ::testing::Values(RefusalCase{"OneByOneRefusalEndsTheSendByDefault",
                                  false,
                                  false,
                                  kNoSuchUser,
                                  "",
                                  "no such user\r\n",
                                  {}},
                      RefusalCase{"PipelinedRefusalEndsTheSendByDefault",
                                  true,
                                  false,
                                  "250 ok\r\n",
                                  kNoSuchUser,
                                  "no such user\r\n",
                                  {}},
                      RefusalCase{"OneByOneGoesOnToTheAccepted",
                                  false,
                                  true,
                                  kNoSuchUser,
                                  "250 ok\r\n",
                                  "",
                                  {{"bob@example.org", "550 5.1.1 no such user"}}},
                      RefusalCase{"PipelinedGoesOnToTheAccepted",
                                  true,
                                  true,
                                  "250 ok\r\n",
                                  "553-5.1.3 bad address\r\n553 5.1.3 see the manual\r\n",
                                  "",
                                  {{"carol+tag@example.org",
                                    "553-5.1.3 bad address 553 5.1.3 see the manual"}}},
                      RefusalCase{"NoneAcceptedRaisesTheFirstRefusal",
                                  true,
                                  true,
                                  kNoSuchUser,
                                  "551 5.1.6 moved\r\n",
                                  "no such user\r\n",
                                  {{"bob@example.org", "550 5.1.1 no such user"},
                                   {"carol+tag@example.org", "551 5.1.6 moved"}}}),
    [](const ::testing::TestParamInfo<RefusalCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace veltro::test
