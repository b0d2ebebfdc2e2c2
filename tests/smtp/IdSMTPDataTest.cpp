#include <gtest/gtest.h>

#include "message/IdAttachmentFile.h"
#include "platform/Exception.h"
#include "protocols/IdGlobalProtocols.h"
#include "smtp/IdSMTP.h"
#include "smtp/SmtpTestSupport.h"
#include "support/TempDir.h"

namespace veltro::test {
namespace {

/// Bytes 0 to 119: two full Base64 lines of 76 characters and a shorter third one.
std::string AttachmentBytes() {
    std::string bytes;
    for (int i = 0; i < 120; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

const std::string kAttachmentBase64 = Wire(
    {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4",
     "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx", "cnN0dXZ3"});

const std::string kAttachmentHeaders =
    Wire({"Content-Type: application/octet-stream;", "        name=\"report.pdf\"",
          "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
          "        filename=\"report.pdf\""});

/// The message the program builds: the sender's text as author name, one recipient, the body
/// lines and the attachment.
class SmtpDataTest : public SmtpClientTest {
protected:
    SmtpDataTest() {
        message.Clear();
        message.SetDate(kDate);
        message.SetSubject("Monthly figures");
        message.From().SetText("John <john@example.org>");
        message.From().SetName("John <john@example.org>");
        message.Recipients().Add()->SetAddress("bob@example.org");
    }

    void Attach(const std::string& path) { message.MessageParts().Add<TIdAttachmentFile>(path); }

    /// Sends the message through a pipelining server and returns the data block.
    std::string SendAndCapture(const std::vector<std::string>& capabilities = {"PIPELINING"},
                               const std::string& mailFrom = "MAIL FROM:<john@example.org>") {
        Serve({GreetingTurn(),
               EhloTurn(capabilities),
               {{"RSET", mailFrom, "RCPT TO:<bob@example.org>", "DATA"},
                "250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"},
               {{"."}, "250 queued\r\n"}});
        client.Connect();
        client.Send(message);
        ExpectScriptPlayed();
        const std::vector<std::string> blocks = server->DataBlocks();
        return blocks.size() == 1 ? blocks[0] : std::string();
    }

    std::string HeaderBlock(bool multipart) {
        std::vector<std::string> lines{"From: \"John <john@example.org>\" <john@example.org>",
                                       "Subject: Monthly figures", "To: bob@example.org"};
        if (multipart) {
            lines.push_back("Content-Type: multipart/mixed; boundary=\"" + kBoundary + "\"");
        }
        lines.push_back("MIME-Version: 1.0");
        lines.push_back("Date: " + FormatInternetDate(kDate));
        return Wire(lines);
    }

    TempDir directory;
};

// 8-bit text is labelled with its charset and announced with BODY=8BITMIME (RFC 6152) to a
// server that offers 8BITMIME; to others it goes quoted-printable, as does a line over 998
// octets (RFC 5322 section 2.1.1). 7-bit text keeps its exact form.
TEST_F(SmtpDataTest, ProgramMessageText) {
    struct Case {
        const char* name;
        StringList body;
        std::vector<std::string> capabilities;
        std::string mailFrom;
        std::string contentType;
        std::string transfer;
        std::string bodyText;
    };
    const std::string plainMailFrom = "MAIL FROM:<john@example.org>";
    const std::string latin1 = "Content-Type: text/plain ; charset=\"ISO-8859-1\"";
    const std::string longLine(6003, 'x');
    const std::vector<Case> cases{
        {"7bit",
         {"Hello,", "the figures are attached."},
         {"PIPELINING", "8BITMIME"},
         plainMailFrom,
         "Content-Type: text/plain",
         "7bit",
         Wire({"Hello,", "the figures are attached."})},
        {"8bit to a server with 8BITMIME",
         {"Gr\xfc\xdf"
          "e,",
          ".hidden", "."},
         {"PIPELINING", "8BITMIME"},
         plainMailFrom + " BODY=8BITMIME",
         latin1,
         "8bit",
         Wire({"Gr\xfc\xdf"
               "e,",
               "..hidden", ".."})},
        {"8bit to a server without 8BITMIME",
         {"Gr\xfc\xdf"
          "e,",
          ".hidden", "."},
         {"PIPELINING"},
         plainMailFrom,
         latin1,
         "quoted-printable",
         Wire({"Gr=FC=DFe,", "=2Ehidden", "=2E"})},
        {"line over 998 octets",
         {longLine},
         {"PIPELINING", "8BITMIME"},
         plainMailFrom,
         "Content-Type: text/plain",
         "quoted-printable",
         [&] {
             std::vector<std::string> lines(6003 / 70, std::string(70, 'x') + "=");
             lines.push_back(std::string(6003 % 70, 'x'));
             return Wire(lines);
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        message.SetBody(c.body);
        Attach(directory.WriteFile("report.pdf", AttachmentBytes()));
        const std::string expected =
            HeaderBlock(true) + "\r\n" + "This is a multi-part message in MIME format\r\n\r\n" +
            "--" + kBoundary + "\r\n" +
            Wire({c.contentType, "Content-Transfer-Encoding: " + c.transfer, ""}) + c.bodyText +
            "\r\n" + "--" + kBoundary + "\r\n" + kAttachmentHeaders + "\r\n" + kAttachmentBase64 +
            "\r\n" + "--" + kBoundary + "--\r\n" + "\r\n" + ".\r\n";
        EXPECT_EQ(SendAndCapture(c.capabilities, c.mailFrom), expected);
        message.MessageParts().Clear();
    }
}

TEST_F(SmtpDataTest, EmptyBodyGivesTheSinglePartLayout) {
    Attach(directory.WriteFile("report.pdf", AttachmentBytes()));
    const std::string expected =
        HeaderBlock(false) + kAttachmentHeaders + "\r\n" + kAttachmentBase64 + "\r\n" + ".\r\n";
    EXPECT_EQ(SendAndCapture(), expected);
}

TEST_F(SmtpDataTest, SmallMessageAndItsEndLeaveInOneSend) {
    RecordingIOHandler handler;
    client.SetIOHandler(&handler);
    message.SetBody({"Hello"});
    const std::string data = SendAndCapture();
    ASSERT_FALSE(handler.Transmitted.empty());
    // The envelope batch, then the data phase: the whole message and "." in one block.
    EXPECT_EQ(handler.Transmitted.back(), data);
    EXPECT_TRUE(data.ends_with("\r\n.\r\n"));
}

TEST_F(SmtpDataTest, LargeAttachmentGoesOutInThresholdSizedSendsEndingWithTheDot) {
    RecordingIOHandler handler;
    client.SetIOHandler(&handler);
    message.SetBody({"Hello"});
    Attach(directory.WriteFile("report.pdf", std::string(1 << 20, 'x')));
    const std::string data = SendAndCapture();
    const size_t threshold = TIdSMTP::DataWriteThreshold;
    const size_t expectedSends = (data.size() + threshold - 1) / threshold;
    ASSERT_GE(handler.Transmitted.size(), expectedSends);
    const std::vector<std::string> dataSends(handler.Transmitted.end() - expectedSends,
                                             handler.Transmitted.end());
    std::string joined;
    for (size_t i = 0; i < dataSends.size(); ++i) {
        if (i + 1 < dataSends.size()) {
            EXPECT_EQ(dataSends[i].size(), threshold) << i;
        }
        joined += dataSends[i];
    }
    EXPECT_EQ(joined, data);
    EXPECT_TRUE(dataSends.back().ends_with("--\r\n\r\n.\r\n"));
}

TEST_F(SmtpDataTest, WhatWasWrittenBeforeAMissingAttachmentReachesTheServer) {
    RecordingIOHandler handler;
    client.SetIOHandler(&handler);
    message.SetBody({"Hello"});
    Attach(directory.File("missing.pdf"));
    Serve({GreetingTurn(),
           EhloTurn({"PIPELINING"}),
           {{"RSET", "MAIL FROM:<john@example.org>", "RCPT TO:<bob@example.org>", "DATA"},
            "250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"}});
    client.Connect();
    EXPECT_THROW(client.Send(message), EFOpenError);
    // Before the client does anything else, the part's header lines have been sent.
    EXPECT_FALSE(handler.WriteBufferingActive());
    const std::string written = "        filename=\"missing.pdf\"\r\n\r\n";
    ASSERT_FALSE(handler.Transmitted.empty());
    EXPECT_TRUE(handler.Transmitted.back().ends_with(written)) << handler.Transmitted.back();
    EXPECT_TRUE(server->WaitForTranscript(written));
    EXPECT_EQ(server->Transcript().find("\r\n.\r\n"), std::string::npos);
    client.Disconnect(false);
}

} // namespace
} // namespace veltro::test
