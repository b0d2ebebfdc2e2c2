#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "message/IdAttachmentFile.h"
#include "net/IdExceptionCore.h"
#include "platform/Exception.h"
#include "protocols/IdGlobalProtocols.h"
#include "smtp/IdSMTP.h"
#include "smtp/IdSSL.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"
#include "support/ReproducibleMessage.h"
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

    using SmtpClientTest::SendAndCapture;
    /// Sends John's message through a server offering PIPELINING; the data block.
    std::string SendAndCapture() {
        return SendAndCapture({"PIPELINING"}, "MAIL FROM:<john@example.org>");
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

// A message sent as it stands (NoEncode) cannot be made 7-bit: 8-bit bytes in its header
// lines or body are announced with BODY=8BITMIME, and a server without 8BITMIME gets nothing
// but QUIT.
TEST_F(SmtpClientTest, AnEightBitMessageSentAsItStandsNeeds8BitMime) {
    struct Case {
        const char* name;
        std::string header;
        std::string body;
        bool offered;
    };
    const Case cases[] = {
        {"8-bit body, offered", "Subject: hello",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         true},
        {"8-bit header, offered",
         "Subject: Gr\xc3\xbc\xc3\x9f"
         "e",
         "hello", true},
        {"8-bit body, not offered", "Subject: hello",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        message.Clear();
        message.SetNoEncode(true);
        message.From().SetAddress("alice@example.org");
        message.Recipients().Add()->SetAddress("bob@example.org");
        message.Headers().Add(c.header);
        message.SetBody({c.body});
        const std::vector<std::string> capabilities =
            c.offered ? std::vector<std::string>{"PIPELINING", "8BITMIME"}
                      : std::vector<std::string>{"PIPELINING"};
        if (c.offered) {
            Serve({GreetingTurn(),
                   EhloTurn(capabilities),
                   {{"RSET", "MAIL FROM:<alice@example.org> BODY=8BITMIME",
                     "RCPT TO:<bob@example.org>", "DATA"},
                    "250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"},
                   {{"."}, "250 queued\r\n"}});
            client.Connect();
            client.Send(message);
            ExpectScriptPlayed();
            EXPECT_EQ(server->DataBlocks(),
                      std::vector<std::string>{Wire({c.header, "", c.body}) + ".\r\n"});
        } else {
            Serve({GreetingTurn(), EhloTurn(capabilities), QuitTurn()});
            client.Connect();
            EXPECT_EQ(MessageOf<EIdSMTPEightBitNotOffered>([&] { client.Send(message); }),
                      "The message holds 8-bit bytes and goes as it stands, but the server does "
                      "not offer 8BITMIME, so nothing was sent.");
            EXPECT_EQ(server->Errors(), std::vector<std::string>{});
        }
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

/// A TLS handler whose negotiation changes nothing on the wire: what the data phase sees of
/// an encrypted connection.
class PassThroughTlsHandler : public TIdSSLIOHandlerSocketBase {
public:
    using TIdSSLIOHandlerSocketBase::TIdSSLIOHandlerSocketBase;

protected:
    void NegotiateTLS() override {}
};

/// The sends of the data phase after a message with a 1 MiB attachment: all but the last are
/// of the threshold's size, and together they are the data.
template <class Handler>
void ExpectThresholdSizedSends(const Handler& handler, const std::string& data, size_t threshold) {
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

TEST_F(SmtpDataTest, LargeAttachmentGoesOutInThresholdSizedSendsEndingWithTheDot) {
    RecordingIOHandler handler;
    client.SetIOHandler(&handler);
    message.SetBody({"Hello"});
    Attach(directory.WriteFile("report.pdf", std::string(1 << 20, 'x')));
    const std::string data = SendAndCapture();
    ExpectThresholdSizedSends(handler, data, TIdSMTP::DataWriteThreshold);
}

TEST_F(SmtpDataTest, OverTlsTheDataGoesOutInTheSmallerTlsBlocks) {
    Recording<PassThroughTlsHandler> handler;
    client.SetIOHandler(&handler);
    client.SetUseTLS(TIdUseTLS::utUseImplicitTLS);
    message.SetBody({"Hello"});
    Attach(directory.WriteFile("report.pdf", std::string(1 << 20, 'x')));
    const std::string data = SendAndCapture();
    ASSERT_FALSE(handler.Unencrypted());
    ExpectThresholdSizedSends(handler, data, TIdSMTP::TlsDataWriteThreshold);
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

namespace veltro::test {
namespace {

/// Threads of this process now (the sending thread of an overlapped data phase is one).
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

/// An attachment whose content can be read only up to a point, like a file on a failing
/// disk: the encoder fails after the lines of the bytes that came. (Sources are read to their
/// end, not by their size, so a size that claims too much fails nothing.)
class ShrinkingAttachment : public TIdAttachment {
public:
    ShrinkingAttachment(CollectionBase* collection, std::string content, int64_t readable)
        : TIdAttachment(collection), FContent(std::move(content)), FReadable(readable) {
        SetFileName("shrinking.bin");
    }
    Stream& OpenReadStream() override {
        FStream = std::make_unique<FailingStream>(FContent, FReadable);
        return *FStream;
    }
    void CloseReadStream() override { FStream.reset(); }
    Stream& OpenTempStream() override { return OpenReadStream(); }
    void CloseTempStream() override { FStream.reset(); }

private:
    class FailingStream : public StringStream {
    public:
        FailingStream(std::string text, int64_t readable)
            : StringStream(std::move(text)), FReadable(readable) {}
        int64_t Read(void* buffer, int64_t count) override {
            if (count > 0 && Position() >= FReadable) {
                throw EReadError("Stream read error");
            }
            return StringStream::Read(buffer, std::min(count, FReadable - Position()));
        }

    private:
        int64_t FReadable;
    };
    std::string FContent;
    int64_t FReadable;
    std::unique_ptr<FailingStream> FStream;
};

/// One send of a message with a large attachment, with or without the overlap: what the
/// handler sent, the server's data block, the work reported (and on which threads), and
/// the failure, if any.
struct DataRun {
    std::vector<std::string> Sends;
    std::string Data;
    int64_t WorkDone = 0;
    bool WorkOnOtherThread = false;
    std::string FailureClass;
    std::string Failure;
    int ThreadsAfter = 0;
};

enum class Source { Intact, Shrinking };

DataRun SendLarge(bool overlap, Source source, bool serverResets) {
    const std::string content(3 * TIdSMTP::DataWriteThreshold + 12345, 'x');
    std::vector<SmtpTurn> turns{
        GreetingTurn(),
        EhloTurn({"PIPELINING"}),
        {{"RSET", "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>", "DATA"},
         "250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n",
         serverResets}};
    if (!serverResets) {
        turns.push_back({{"."}, "250 queued\r\n"});
    }
    ScriptedSmtpServer server(std::move(turns));
    TIdMessage message;
    MakeReproducible(message);
    message.From().SetAddress("alice@example.org");
    message.Recipients().Add()->SetAddress("bob@example.org");
    message.SetBody({"Hello"});
    if (source == Source::Intact) {
        message.MessageParts().Add<ShrinkingAttachment>(content, content.size() + 1);
    } else {
        message.MessageParts().Add<ShrinkingAttachment>(content, content.size() / 2);
    }
    RecordingIOHandler handler;
    TIdSMTP client;
    client.SetIOHandler(&handler);
    client.SetHeloName("client.test");
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.SetReadTimeout(ScriptedSmtpServer::WaitMs);
    client.SetOverlapData(overlap);
    DataRun run;
    const auto caller = std::this_thread::get_id();
    client.OnWork = [&](Component*, TWorkMode mode, int64_t count) {
        if (mode == TWorkMode::wmWrite) {
            run.WorkDone = count;
            run.WorkOnOtherThread |= std::this_thread::get_id() != caller;
        }
    };
    client.Connect();
    try {
        client.Send(message);
    } catch (const Exception& e) {
        run.FailureClass = e.ClassName();
        run.Failure = e.Message();
    }
    run.ThreadsAfter = ThreadCount();
    client.Disconnect(false);
    run.Sends = handler.Transmitted;
    const std::vector<std::string> blocks = server.DataBlocks();
    run.Data = blocks.empty() ? std::string() : blocks[0];
    return run;
}

TEST(SmtpOverlappedData, SameSendsOnTheWireAsOnOneThread) {
    const DataRun single = SendLarge(false, Source::Intact, false);
    const DataRun overlapped = SendLarge(true, Source::Intact, false);
    EXPECT_EQ(single.Failure, "");
    EXPECT_EQ(overlapped.Failure, "");
    EXPECT_GT(single.Data.size(), 3 * size_t{TIdSMTP::DataWriteThreshold});
    EXPECT_TRUE(overlapped.Data == single.Data);
    // The same blocks, in the same order, handed to the socket.
    EXPECT_TRUE(overlapped.Sends == single.Sends);
    // Work: the same count, reported on the writing thread within the writer's phase.
    EXPECT_EQ(overlapped.WorkDone, single.WorkDone);
    EXPECT_FALSE(overlapped.WorkOnOtherThread);
    // No thread beyond the server's is left once Send returns.
    EXPECT_EQ(overlapped.ThreadsAfter, single.ThreadsAfter);
}

TEST(SmtpOverlappedData, FailuresEndAsOnOneThreadWithNoThreadLeft) {
    struct Case {
        const char* name;
        Source source;
        bool serverResets;
    };
    for (const Case& c : {Case{"source fails to read", Source::Shrinking, false},
                          Case{"peer resets during the data", Source::Intact, true}}) {
        const DataRun single = SendLarge(false, c.source, c.serverResets);
        const DataRun overlapped = SendLarge(true, c.source, c.serverResets);
        EXPECT_NE(single.FailureClass, "") << c.name;
        EXPECT_EQ(overlapped.FailureClass, single.FailureClass) << c.name;
        EXPECT_EQ(overlapped.ThreadsAfter, single.ThreadsAfter) << c.name;
        if (c.source == Source::Shrinking) {
            // The same failure, and what was written before it is sent, in both cases. (A
            // reset's errno, broken pipe or reset by peer, depends on when the RST arrives.)
            EXPECT_EQ(overlapped.Failure, single.Failure) << c.name;
            EXPECT_TRUE(overlapped.Sends == single.Sends) << c.name;
        }
    }
}

} // namespace
} // namespace veltro::test
