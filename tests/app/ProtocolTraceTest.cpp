#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/ProtocolTrace.h"
#include "platform/Streams.h"
#include "support/Raises.h"
#include "support/TempDir.h"

using namespace std::string_literals;

namespace {

// Plays a conversation through the trace: "C:" parts as sent, "S:" parts as received, each
// with its line ends; sendStep > 0 hands what the client sends over in pieces of that size.
struct TracedConversation {
    StringStream Out;
    TProtocolTrace Trace{Out};

    TracedConversation() { Trace.Connect(nullptr); }

    void Sent(const std::string& text, std::size_t step = 0) {
        if (step == 0) {
            step = text.size();
        }
        for (std::size_t pos = 0; pos < text.size(); pos += step) {
            const std::string piece = text.substr(pos, step);
            Trace.Send({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
        }
    }
    void Received(const std::string& text) {
        TIdBytes bytes(text.begin(), text.end());
        Trace.Receive(bytes);
    }

    // The written lines without their time offsets; each must carry one.
    std::vector<std::string> Lines() {
        Trace.Disconnect();
        std::vector<std::string> lines;
        std::istringstream in(Out.DataString());
        const std::regex offset(R"(^ *\d+\.\d{3} ([<>*] .*)$)");
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, offset)) << line;
            lines.push_back(match[1]);
        }
        return lines;
    }
};

struct AuthCase {
    const char* Name;
    // Alternating server and client turns after the EHLO reply: S, C, S, C, ...
    std::vector<std::string> Turns;
    std::vector<std::string> Expected;
    std::vector<std::string> Secrets;
};

void PrintTo(const AuthCase& c, std::ostream* os) {
    *os << c.Name;
}

class ProtocolTraceAuth : public testing::TestWithParam<AuthCase> {};

} // namespace

TEST(ProtocolTrace, ShowsBothDirectionsAndSummarisesTheMessageBody) {
    TracedConversation conversation;
    conversation.Received("220 sink ready\r\n");
    conversation.Sent("EHLO client\r\n");
    conversation.Received("250-sink\r\n250 PIPELINING\r\n");
    conversation.Sent("MAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\nDATA\r\n");
    conversation.Received("250 OK\r\n250 OK\r\n354 go ahead\r\n");
    // Header, blank line, a body with a dot-protected line, the end of data; handed over in
    // pieces so that lines and the end-of-data line are split across sends.
    conversation.Sent("Subject: hi\r\nTo: b@y\r\n\r\nline one\r\n..\r\n.x\r\nend\r\n.\r\n", 3);
    conversation.Received("250 queued\r\n");
    conversation.Sent("QUIT\r\n");
    conversation.Received("221 bye\r\n");

    EXPECT_EQ(conversation.Lines(), (std::vector<std::string>{"* connected",
                                                              "< 220 sink ready",
                                                              "> EHLO client",
                                                              "< 250-sink",
                                                              "< 250 PIPELINING",
                                                              "> MAIL FROM:<a@x>",
                                                              "> RCPT TO:<b@y>",
                                                              "> DATA",
                                                              "< 250 OK",
                                                              "< 250 OK",
                                                              "< 354 go ahead",
                                                              "> Subject: hi",
                                                              "> To: b@y",
                                                              "> ",
                                                              "> (message body: 4 lines, 23 bytes)",
                                                              "> .",
                                                              "< 250 queued",
                                                              "> QUIT",
                                                              "< 221 bye",
                                                              "* disconnected"}));
}

TEST(ProtocolTrace, ShowsBdatCommandsButNeverTheirOctets) {
    TracedConversation conversation;
    conversation.Sent("RCPT TO:<b@y>\r\n");
    conversation.Received("250 OK\r\n");
    // The chunks' octets hold line ends and text that looks like commands; split in pieces.
    conversation.Sent("BDAT 24\r\nSubject: hi\r\n\r\nQUIT\r\nsecBDAT 4 LAST\r\nret\n", 5);
    conversation.Received("250 OK\r\n250 OK\r\n");
    conversation.Sent("BDAT 0 LAST\r\nQUIT\r\n");
    EXPECT_EQ(conversation.Lines(),
              (std::vector<std::string>{"* connected", "> RCPT TO:<b@y>", "< 250 OK", "> BDAT 24",
                                        "> BDAT 4 LAST", "< 250 OK", "< 250 OK", "> BDAT 0 LAST",
                                        "> QUIT", "* disconnected"}));
}

// Server text in the trace cannot drive the terminal: controls show as \xHH, as in the failure
// report (a raw C1 byte is one under every locale: invalid alone in UTF-8).
TEST(ProtocolTrace, WritesControlCharactersOfEitherDirectionAsHex) {
    TracedConversation conversation;
    conversation.Received("220 \x1B]0;owned\x07\x1B[2J\x9B"
                          "2J\0ok\r\n"s);
    conversation.Sent("EHLO a\tb\x1B[K\r\n");
    conversation.Received("250 x\ry\r\n");

    EXPECT_EQ(
        conversation.Lines(),
        (std::vector<std::string>{"* connected", "< 220 \\x1B]0;owned\\x07\\x1B[2J\\x9B2J\\x00ok",
                                  "> EHLO a\tb\\x1B[K", "< 250 x\\x0Dy", "* disconnected"}));
}

TEST(ProtocolTrace, CountsABodyHandedOverInLargePieces) {
    TracedConversation conversation;
    conversation.Received("354 go ahead\r\n");
    const std::string line(998, 'A');
    std::string body = "X: y\r\n\r\n";
    for (int i = 0; i < 1000; ++i) {
        body += line + "\r\n";
    }
    conversation.Sent(body + ".\r\n", 4096);

    const auto lines = conversation.Lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], "> (message body: 1000 lines, 1000000 bytes)");
    EXPECT_EQ(lines[5], "> .");
}

TEST_P(ProtocolTraceAuth, HidesEveryCredentialLineUntilTheFinalReply) {
    const AuthCase& c = GetParam();
    TracedConversation conversation;
    for (std::size_t i = 0; i < c.Turns.size(); ++i) {
        if (i % 2 == 0) {
            conversation.Received(c.Turns[i] + "\r\n");
        } else {
            conversation.Sent(c.Turns[i] + "\r\n");
        }
    }
    conversation.Sent("MAIL FROM:<a@x>\r\n");

    std::vector<std::string> expected = {"* connected"};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    expected.insert(expected.end(), {"> MAIL FROM:<a@x>", "* disconnected"});
    EXPECT_EQ(conversation.Lines(), expected);
    for (const auto& secret : c.Secrets) {
        EXPECT_EQ(conversation.Out.DataString().find(secret), std::string::npos) << secret;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, ProtocolTraceAuth,
    testing::Values(
        AuthCase{"Login",
                 {"220 hi", "AUTH LOGIN", "334 VXNlcm5hbWU6", "YWxpY2U=", "334 UGFzc3dvcmQ6",
                  "c2VjcmV0", "235 2.7.0 ok"},
                 {"< 220 hi", "> AUTH LOGIN", "< 334 VXNlcm5hbWU6", "> ***", "< 334 UGFzc3dvcmQ6",
                  "> ***", "< 235 2.7.0 ok"},
                 {"YWxpY2U=", "c2VjcmV0"}},
        AuthCase{"PlainWithInitialResponse",
                 {"220 hi", "auth plain AGFsaWNlAHNlY3JldA==", "235 ok"},
                 {"< 220 hi", "> auth plain ***", "< 235 ok"},
                 {"AGFsaWNlAHNlY3JldA=="}},
        AuthCase{"ScramTwoRounds",
                 {"220 hi", "AUTH SCRAM-SHA-256 biwsbj11c2VyLHI9bm9uY2U=", "334 cj1ub25jZQ==",
                  "Yz1iaXdzLHA9cHJvb2Y=", "334 dj1zaWduYXR1cmU=", "", "235 ok"},
                 {"< 220 hi", "> AUTH SCRAM-SHA-256 ***", "< 334 cj1ub25jZQ==", "> ***",
                  "< 334 dj1zaWduYXR1cmU=", "> ***", "< 235 ok"},
                 {"biwsbj11c2VyLHI9bm9uY2U=", "Yz1iaXdzLHA9cHJvb2Y="}},
        AuthCase{"Xoauth2RefusedWithMultilineReply",
                 {"220 hi", "AUTH XOAUTH2 dXNlcj1hAWF1dGg9QmVhcmVyIHRva2VuAQE=",
                  "334 eyJzdGF0dXMiOiI0MDEifQ==", "", "535-5.7.8 refused\r\n535 5.7.8 bye"},
                 {"< 220 hi", "> AUTH XOAUTH2 ***", "< 334 eyJzdGF0dXMiOiI0MDEifQ==", "> ***",
                  "< 535-5.7.8 refused", "< 535 5.7.8 bye"},
                 {"dXNlcj1hAWF1dGg9QmVhcmVyIHRva2VuAQE="}}),
    [](const testing::TestParamInfo<AuthCase>& testCase) {
        return std::string(testCase.param.Name);
    });

TEST(MakeProtocolTrace, NoneStandardErrorOrAFileWrittenLineByLine) {
    veltro::test::TempDir dir;
    StringStream standardError;
    EXPECT_EQ(MakeProtocolTrace("", standardError), nullptr);
    MakeProtocolTrace("-", standardError)->Connect(nullptr);
    EXPECT_TRUE(standardError.DataString().ends_with(" * connected\n"))
        << standardError.DataString();

    const std::string file = dir.WriteFile("trace.txt", "an older trace, longer than this one\n");
    auto trace = MakeProtocolTrace(file, standardError);
    trace->Connect(nullptr);
    // Each line is in the file as soon as it is traced, not when the trace ends.
    const std::string written = veltro::test::TempDir::ReadFile(file);
    EXPECT_TRUE(written.ends_with(" * connected\n")) << written;
    EXPECT_EQ(written.find("older"), std::string::npos);
}

TEST(MakeProtocolTrace, AFileThatCannotBeCreatedIsRefusedByName) {
    veltro::test::TempDir dir;
    StringStream standardError;
    const std::string file = dir.File("missing/trace.txt");
    EXPECT_EQ(MessageOf<EInvalidOption>([&] { MakeProtocolTrace(file, standardError); }),
              "Cannot create trace file \"" + file + "\". No such file or directory");
}

// Writing the trace fails with "No space left on device": the trace is lost, not the send.
TEST(MakeProtocolTrace, AFileThatCannotBeWrittenEndsTheTraceNotTheSend) {
    StringStream standardError;
    auto trace = MakeProtocolTrace("/dev/full", standardError);
    const std::string command = "NOOP\r\n";
    EXPECT_NO_THROW({
        trace->Connect(nullptr);
        trace->Send({reinterpret_cast<const uint8_t*>(command.data()), command.size()});
        trace->Disconnect();
    });
}
