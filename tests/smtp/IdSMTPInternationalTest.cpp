// Addresses beyond ASCII (RFC 6531): SMTPUTF8 where the server offers it, else domains as
// A-labels and a local part beyond ASCII refused before MAIL FROM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/IdExceptionCore.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"

namespace veltro::test {
namespace {

// An empty failure marks a case whose message goes out; otherwise failure holds the whole text of
// the exception, and mailFrom, rcptTo and toHeader stay empty because the test does not read them.
struct InternationalCase {
    const char* name;
    std::vector<std::string> capabilities;
    std::string from;
    std::string to;
    /// MAIL FROM and RCPT TO as sent, and the To header line; no MAIL FROM when refused.
    std::string mailFrom;
    std::string rcptTo;
    std::string toHeader;
    std::string failure;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure report instead of the raw bytes of the struct. It must stay in the same namespace as the
// struct.
void PrintTo(const InternationalCase& c, std::ostream* os) {
    *os << c.name;
}

class InternationalAddresses : public SmtpClientTest,
                               public ::testing::WithParamInterface<InternationalCase> {};

// The script follows from c.failure. A sent case expects the envelope and the message after EHLO,
// while a refused case expects QUIT straight after EHLO, so that even a RSET would depart from the
// script.
TEST_P(InternationalAddresses, GoAsUtf8OrALabelsOrAreRefused) {
    const InternationalCase& c = GetParam();
    message.From().SetAddress(c.from);
    message.Recipients().Items(0)->SetAddress(c.to);
    std::vector<SmtpTurn> turns{GreetingTurn(), EhloTurn(c.capabilities)};
    if (c.failure.empty()) {
        // One turn holds the four commands because each case that is sent offers PIPELINING. A new
        // sent case without it would need one turn per command.
        turns.push_back(
            {{"RSET", c.mailFrom, c.rcptTo, "DATA"}, "250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"});
        turns.push_back({{"."}, "250 queued\r\n"});
    } else {
        // The refusal is raised inside Send, which also ends the session, so the script has to
        // await a QUIT that the test itself does not ask for.
        turns.push_back(QuitTurn());
    }
    Serve(turns);
    client.Connect();
    if (c.failure.empty()) {
        client.Send(message);
        ExpectScriptPlayed();
        const std::vector<std::string> blocks = server->DataBlocks();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_NE(blocks[0].find("\r\n" + c.toHeader + "\r\n"), std::string::npos) << blocks[0];
    } else {
        EXPECT_EQ(MessageOf<EIdSMTPAddressNotASCII>([&] { client.Send(message); }), c.failure);
        // The client refuses the address by itself, yet the connection is closed when the
        // exception arrives. A caller has to connect again before the next message.
        EXPECT_FALSE(client.IsConnected());
        EXPECT_EQ(server->Errors(), std::vector<std::string>{});
    }
}

// The octets c3 bc are the UTF-8 form of the u with umlaut. The address has them in the local part
// and in the domain, so without SMTPUTF8 the domain could still become an A-label but the local
// part could not.
const std::string kJuergen = "j\xc3\xbcrgen@m\xc3\xbcller.test";

// Without SMTPUTF8 the domain is converted label by label: the label with the umlaut becomes
// "xn--mller-kva", while "test" stays as it is. The third case offers SMTPUTF8 to plain ASCII
// addresses and expects no parameter on MAIL FROM. In the last case the sender is ASCII, so the
// recipient alone causes the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, InternationalAddresses,
    ::testing::Values(
        InternationalCase{
            "Utf8WhereSmtpUtf8IsOffered",
            {"PIPELINING", "8BITMIME", "SMTPUTF8"},
            kJuergen,
            "\xe7\x94\xa8\xe6\x88\xb7@\xe4\xbe\x8b\xe5\xad\x90.\xe6\xb5\x8b\xe8\xaf\x95",
            "MAIL FROM:<" + kJuergen + "> SMTPUTF8",
            "RCPT TO:<\xe7\x94\xa8\xe6\x88\xb7@\xe4\xbe\x8b\xe5\xad\x90."
            "\xe6\xb5\x8b\xe8\xaf\x95>",
            "To: \xe7\x94\xa8\xe6\x88\xb7@\xe4\xbe\x8b\xe5\xad\x90."
            "\xe6\xb5\x8b\xe8\xaf\x95",
            ""},
        InternationalCase{"DomainsAsALabelsWithoutSmtpUtf8",
                          {"PIPELINING", "8BITMIME"},
                          "alice@m\xc3\xbcller.test",
                          "bob@\xe4\xbe\x8b\xe5\xad\x90.\xe6\xb5\x8b\xe8\xaf\x95",
                          "MAIL FROM:<alice@xn--mller-kva.test>",
                          "RCPT TO:<bob@xn--fsqu00a.xn--0zwm56d>",
                          "To: bob@xn--fsqu00a.xn--0zwm56d",
                          ""},
        InternationalCase{"AsciiAddressesAskForNothing",
                          {"PIPELINING", "SMTPUTF8"},
                          "alice@example.org",
                          "bob@example.org",
                          "MAIL FROM:<alice@example.org>",
                          "RCPT TO:<bob@example.org>",
                          "To: bob@example.org",
                          ""},
        InternationalCase{"ALocalPartBeyondAsciiWithoutSmtpUtf8EndsTheSession",
                          {"PIPELINING", "8BITMIME"},
                          "alice@example.org",
                          kJuergen,
                          "",
                          "",
                          "",
                          "The address \"" + kJuergen +
                              "\" has a local part that is not ASCII and the server does not "
                              "offer SMTPUTF8, so nothing was sent."}),
    [](const ::testing::TestParamInfo<InternationalCase>& testCase) {
        // The name becomes part of the test's name, so it has to be unique in the table and made
        // of letters, digits or underscores.
        return testCase.param.name;
    });

struct HeaderTextCase {
    const char* name;
    std::vector<std::string> capabilities;
    std::string mailFrom;
    /// The From and Subject header lines as sent.
    std::string fromHeader;
    std::string subjectHeader;
};

void PrintTo(const HeaderTextCase& c, std::ostream* os) {
    *os << c.name;
}

class InternationalHeaderText : public SmtpClientTest,
                                public ::testing::WithParamInterface<HeaderTextCase> {};

// Both cases set the same names, address and subject, so the difference in the headers comes from
// the server's capabilities alone.
TEST_P(InternationalHeaderText, IsUtf8OnlyInASessionWithSmtpUtf8) {
    const HeaderTextCase& c = GetParam();
    // The letter B selects base64 for encoded words and the charset names what they hold. The
    // handler is set in both cases, and the expected lines with SMTPUTF8 show that it does not
    // force encoding there.
    message.OnInitializeISO = [](TTransfer& transfer, char& letter, std::string& charSet) {
        transfer = TTransfer::bit8;
        letter = 'B';
        charSet = "UTF-8";
    };
    message.From().SetName("J\xc3\xbcrgen M\xc3\xbcller");
    message.From().SetAddress("juergen@m\xc3\xbcller.test");
    // The literal is split because "e" is a hexadecimal digit: written in one piece, the last
    // escape would be read as \x9fe.
    message.SetSubject("Gr\xc3\xbc\xc3\x9f"
                       "e");
    // The block with a line end before it, so that its first header line is found too.
    const std::string lines = "\r\n" + SendAndCapture(c.capabilities, c.mailFrom);
    EXPECT_NE(lines.find("\r\n" + c.fromHeader + "\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\r\n" + c.subjectHeader + "\r\n"), std::string::npos) << lines;
}

// The encoded subject can be checked by length: the text is 7 octets in UTF-8, which base64 turns
// into 12 characters ending in "==". The display name is quoted when sent as UTF-8 but stands bare
// as an encoded word.
INSTANTIATE_TEST_SUITE_P(
    Table, InternationalHeaderText,
    ::testing::Values(
        HeaderTextCase{"Utf8WithSmtpUtf8",
                       {"PIPELINING", "8BITMIME", "SMTPUTF8"},
                       "MAIL FROM:<juergen@m\xc3\xbcller.test> SMTPUTF8",
                       "From: \"J\xc3\xbcrgen M\xc3\xbcller\" <juergen@m\xc3\xbcller.test>",
                       "Subject: Gr\xc3\xbc\xc3\x9f"
                       "e"},
        HeaderTextCase{"EncodedWordsWithoutSmtpUtf8",
                       {"PIPELINING", "8BITMIME"},
                       "MAIL FROM:<juergen@xn--mller-kva.test>",
                       "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen@xn--mller-kva.test>",
                       "Subject: =?UTF-8?B?R3LDvMOfZQ==?="}),
    [](const ::testing::TestParamInfo<HeaderTextCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace veltro::test
