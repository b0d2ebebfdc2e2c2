// The message writer: the exact text a message becomes, written into memory; and the message
// client, whose data phase gives that text CR LF line ends and dot protection on the wire.
#include "message/IdMessageWriter.h"

#include <gtest/gtest.h>

#include <string>

#include "coders/IdCoderQuotedPrintable.h"
#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdText.h"
#include "net/IdExceptionCore.h"
#include "net/IdStreamVCL.h"
#include "platform/Exception.h"
#include "protocols/IdGlobalProtocols.h"
#include "support/MemoryIOHandler.h"
#include "support/Raises.h"
#include "support/ReproducibleMessage.h"
#include "support/TempDir.h"

using veltro::test::MemoryIOHandler;
using veltro::test::TempDir;

namespace {

const std::string B = veltro::test::kBoundary;
using veltro::test::kDate;
using veltro::test::MakeReproducible;

/// 100 bytes 0..99 in Base64 lines of 76 characters.
const std::string kReportBase64 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
    "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==\r\n";

// The 100 bytes are 57 for a full Base64 line and 43 more: 14 groups of three and one single byte,
// which is why the second line has 60 characters and ends in "==".
std::string Bytes0To99() {
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

/// What the server keeps of the data-phase text: one leading "." taken off every line that
/// has one (RFC 5321 section 4.5.2).
std::string ServerView(const std::string& wire) {
    // lineStart is worked out after each byte, so it is true just for the byte that follows CR LF
    // or comes first. Only the first dot of a line is dropped, "..a" becoming ".a", and a bare LF
    // does not start a line.
    std::string kept;
    bool lineStart = true;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (!(lineStart && wire[i] == '.')) {
            kept += wire[i];
        }
        lineStart = i > 0 && wire[i - 1] == '\r' && wire[i] == '\n';
    }
    return kept;
}

/// Whether some line of the wire text is "." alone, which would end the data phase.
bool HasEndOfData(const std::string& wire) {
    return wire.starts_with(".\r\n") || wire.find("\r\n.\r\n") != std::string::npos;
}

/// A message with the settings of the program's message that do not depend on the machine
/// (charset, date, boundary), and a folder for attachments.
class MessageFixture : public ::testing::Test {
public:
    MessageFixture() { MakeReproducible(message); }

    void BuildProgramMessage(const StringList& body) {
        message.SetBody(body);
        message.SetSubject("Monthly figures");
        message.From().SetText("John <john@example.org>");
        // SetText has already taken the address from this text; the name is now set to the full
        // text, so the From line shows it in quotes with the address once more after it.
        message.From().SetName("John <john@example.org>");
        Attach("report.pdf", Bytes0To99());
        message.Recipients().Add()->SetAddress("bob@example.org");
    }

    TIdAttachmentFile* Attach(const std::string& name, const std::string& content) {
        return message.MessageParts().Add<TIdAttachmentFile>(dir.WriteFile(name, content));
    }

    TIdText* AddText(const StringList& body, const std::string& transfer = "7bit") {
        auto* text = message.MessageParts().Add<TIdText>(&body);
        text->SetContentTransfer(transfer);
        return text;
    }

    /// The message's text (or its header block alone).
    virtual std::string Send(bool headersOnly = false) = 0;

    /// The text from the line after the header block on.
    std::string Body() {
        // Date is the last line of the message's header block, so the text after it starts with
        // the blank line or, in a single-part message, with the part's own headers. The message
        // must carry kDate, and a test that clears the message before calling this sets the date
        // again.
        const std::string all = Send();
        return all.substr(all.find(date) + date.size());
    }

    const std::string date = "Date: " + FormatInternetDate(kDate) + "\r\n";
    TempDir dir;
    TIdMessage message;
};

/// The writer over a memory stream, reporting to a component.
class MessageWriterTest : public MessageFixture {
public:
    std::string Send(bool headersOnly = false) override {
        writer.WriteMessage(message, headersOnly);
        return written.DataString();
    }

    // stream and writer use members above them, and members are built in this order and destroyed
    // in reverse, so the writer is gone before the stream it writes to. Nothing empties written
    // between sends: a second message is added after the first.
    StringStream written;
    TIdStreamVCL stream{&written, false};
    TIdComponent reporter;
    TIdMessageWriter writer{stream, &reporter};
};

/// A client writing its data phase into memory.
class MessageClientTest : public MessageFixture {
public:
    MessageClientTest() { client.SetIOHandler(&handler); }

    /// The wire text of the message built afresh by build.
    std::string WireOf(const std::function<void(MessageClientTest&)>& build) {
        MemoryIOHandler fresh;
        client.SetIOHandler(&fresh);
        message.Clear();
        message.SetDate(kDate);
        build(*this);
        client.SendMessage(message);
        // fresh ends with this function, so the client must be given back the fixture's handler,
        // or it would keep a pointer to a destroyed object.
        client.SetIOHandler(&handler);
        return fresh.Written();
    }

    std::string Send(bool headersOnly = false) override {
        client.SendMessage(message, headersOnly);
        return handler.Written();
    }

    MemoryIOHandler handler;
    TIdMessageClient client;
};

TEST_F(MessageWriterTest, ProgramMessageIsWrittenExactly) {
    BuildProgramMessage({"Hello,", "the figures are attached."});
    EXPECT_EQ(Send(), "From: \"John <john@example.org>\" <john@example.org>\r\n"
                      "Subject: Monthly figures\r\n"
                      "To: bob@example.org\r\n"
                      "Content-Type: multipart/mixed; boundary=\"" +
                          B + "\"\r\nMIME-Version: 1.0\r\n" + date +
                          "\r\n"
                          "This is a multi-part message in MIME format\r\n"
                          "\r\n"
                          "--" +
                          B +
                          "\r\n"
                          "Content-Type: text/plain\r\n"
                          "Content-Transfer-Encoding: 7bit\r\n"
                          "\r\n"
                          "Hello,\r\n"
                          "the figures are attached.\r\n"
                          "\r\n"
                          "--" +
                          B +
                          "\r\n"
                          "Content-Type: application/octet-stream;\r\n"
                          "        name=\"report.pdf\"\r\n"
                          "Content-Transfer-Encoding: base64\r\n"
                          "Content-Disposition: attachment;\r\n"
                          "        filename=\"report.pdf\"\r\n"
                          "\r\n" +
                          kReportBase64 + "\r\n--" + B + "--\r\n\r\n");
    EXPECT_EQ(message.MIMEBoundary().Count(), 0);
    EXPECT_EQ(reporter.WorkState(TWorkMode::wmWrite).Level, 0);
}

TEST_F(MessageWriterTest, WritingTwiceGivesTheSameBytesAndLeavesThePartsAsTheyWere) {
    BuildProgramMessage({"Hello,", "the figures are attached."});
    const std::string first = Send();
    // The one part is the attachment; the text part made from the body existed only during the
    // write.
    EXPECT_EQ(message.MessageParts().Count(), 1);
    // The stream still holds the first text, so the second message is what follows it.
    EXPECT_EQ(Send().substr(first.size()), first);
}

TEST_F(MessageWriterTest, BlankBodyGivesTheSinglePartLayout) {
    // Blank lines alone count as no body. With the attachment left as the single part there is no
    // multipart, preamble or boundary: the part's headers join the message's own right after Date,
    // so no blank line comes before Content-Type.
    BuildProgramMessage({" ", ""});
    EXPECT_EQ(Body(), "Content-Type: application/octet-stream;\r\n"
                      "        name=\"report.pdf\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "Content-Disposition: attachment;\r\n"
                      "        filename=\"report.pdf\"\r\n"
                      "\r\n" +
                          kReportBase64 + "\r\n");
}

TEST_F(MessageWriterTest, BodyWithAByteOf128OrMoreIsSent8bitWithTheCharset) {
    // The bytes 0xFC (252) and 0xDF (223) do not fit 7bit, so the part declares 8bit and the
    // charset, and the bytes themselves go out unchanged.
    BuildProgramMessage({"Gr\xfc\xdf"
                         "e"});
    EXPECT_NE(Body().find("Content-Type: text/plain ; charset=\"ISO-8859-1\"\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n\r\nGr\xfc\xdf"
                          "e\r\n"),
              std::string::npos);
}

TEST_F(MessageClientTest, LinesBeginningWithADotGetOneMoreOnEveryCopyingPath) {
    const StringList lines{".", ".hidden", "a.b", "..", "RCPT TO:<x@y>"};
    // The three lines that start with a dot gain one, so "." becomes ".."; a dot inside a line is
    // left alone. The last line looks like an SMTP command, but is text like the others and must
    // arrive as such.
    const std::string protectedLines = "..\r\n..hidden\r\na.b\r\n...\r\nRCPT TO:<x@y>\r\n";
    struct Path {
        const char* name;
        std::function<void(MessageClientTest&)> build;
    };
    const Path paths[] = {
        {"body as text part", [&](auto& t) { t.BuildProgramMessage(lines); }},
        {"body as preamble",
         [&](auto& t) {
             // Since the message already has a text part by the time it is sent, the body is not
             // made into a part but goes ahead of the first boundary.
             t.message.SetBody(lines);
             t.AddText({"x"});
         }},
        {"text part", [&](auto& t) { t.AddText(lines); }},
        {"attachment copied line by line",
         [&](auto& t) {
             // 7bit makes the file go out as lines of text. Left at Base64, which has no dot in
             // its alphabet, the attachment could not show any dot being added.
             t.Attach("a.txt", ".\r\n.hidden\r\na.b\r\n..\r\nRCPT TO:<x@y>\r\n")
                 ->SetContentTransfer("7bit");
         }},
        {"plain-text body",
         [&](auto& t) {
             t.message.SetEncoding(TIdMessageEncoding::mePlainText);
             t.message.SetBody(lines);
         }},
        {"unencoded message",
         [&](auto& t) {
             t.message.SetNoEncode(true);
             t.message.SetBody(lines);
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const std::string wire = WireOf(path.build);
        EXPECT_NE(wire.find("\r\n" + protectedLines), std::string::npos) << wire;
        EXPECT_FALSE(HasEndOfData(wire));
    }
}

TEST_F(MessageClientTest, QuotedPrintableTextPartArrivesIntact) {
    // The encoder writes a leading "." of a line as "=2E" but may begin a continuation line
    // after a soft line break with "."; the server must still get the encoder's text.
    const std::string continued = std::string(70, 'a') + "....b";
    // The expected text comes from the encoder itself, run apart from the message, so the test
    // does not depend on where exactly it breaks the line.
    const std::string encoded =
        TIdEncoder::EncodeTextWith<TIdEncoderQuotedPrintable>(continued + "\r\n");
    // Without a soft break just before a dot the input would not reach the case under test, so the
    // test stops here.
    ASSERT_NE(encoded.find("=\r\n."), std::string::npos) << encoded;
    AddText({".first", continued}, "quoted-printable");
    message.Body().Add("x");
    const std::string body = Body();
    EXPECT_NE(body.find("\r\n=2Efirst\r\n"), std::string::npos) << body;
    EXPECT_NE(ServerView(body).find("=2Efirst\r\n" + encoded), std::string::npos) << body;
    EXPECT_EQ(static_cast<TIdText*>(message.MessageParts()[0])->Body()[0], ".first");
}

TEST_F(MessageClientTest, UUELineBeginningWithADotArrivesIntact) {
    // 14 bytes make a UUE line whose length character is ".".
    message.SetEncoding(TIdMessageEncoding::mePlainText);
    message.Body().Add("see attached");
    Attach("n.bin", "ABCDEFGHIJKLMN");
    const std::string body = Body();
    // The length character is 32 + 14 = 46, a dot, and the dot in front of it is the added one.
    // The data follows: A, B, C split into the six-bit values 16, 20, 9 and 3, which with 32 added
    // give "04)#".
    EXPECT_NE(body.find("begin 660 n.bin\r\n..04)#1$5&1TA)2DM,34"), std::string::npos) << body;
    EXPECT_NE(ServerView(body).find("\r\n.04)#1$5&1TA)2DM,34"), std::string::npos);
}

TEST_F(MessageClientTest, BareLineEndsInTextSetThroughTheLibraryCannotEndTheData) {
    // One list entry with a bare LF inside. Sent as it is, that LF could pass for a line end at a
    // server, which would then see a lone "." and a command. Sent as CR LF, it puts the dot on a
    // line of its own, where it is doubled.
    const std::string smuggled = "x\n.\r\nRSET";
    struct Path {
        const char* name;
        std::function<void(MessageClientTest&)> build;
    };
    const Path paths[] = {
        {"body as text part", [&](auto& t) { t.BuildProgramMessage({smuggled}); }},
        {"7bit text part", [&](auto& t) { t.AddText({smuggled}); }},
        {"unencoded message",
         [&](auto& t) {
             t.message.SetNoEncode(true);
             t.message.SetBody({smuggled});
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const std::string wire = WireOf(path.build);
        EXPECT_NE(wire.find("\r\nx\r\n..\r\nRSET\r\n"), std::string::npos) << wire;
        EXPECT_FALSE(HasEndOfData(wire));
    }
}

TEST_F(MessageWriterTest, EmptyAttachmentGivesTwoBlankLinesBeforeTheClosingBoundary) {
    AddText({"x"});
    // Encoding no bytes writes no line at all. The first of the two blank lines ends the part's
    // headers, the second comes after its empty content.
    Attach("empty.bin", "");
    EXPECT_EQ(Body(), "\r\nThis is a multi-part message in MIME format\r\n\r\n--" + B +
                          "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n"
                          "\r\nx\r\n\r\n--" +
                          B +
                          "\r\n"
                          "Content-Type: application/octet-stream;\r\n"
                          "        name=\"empty.bin\"\r\n"
                          "Content-Transfer-Encoding: base64\r\n"
                          "Content-Disposition: attachment;\r\n"
                          "        filename=\"empty.bin\"\r\n"
                          "\r\n\r\n--" +
                          B + "--\r\n\r\n");
}

TEST_F(MessageWriterTest, SevenBitAttachmentIsCopiedAsItIs) {
    AddText({"x"});
    // The writer itself changes neither line ends nor dots; the client does that. The file has no
    // final line end, so the CR LF written after the part ends ".d" and no blank line appears
    // before the boundary.
    Attach("a.txt", "a\nb\rc\r\n.d")->SetContentTransfer("7bit");
    EXPECT_NE(Body().find("filename=\"a.txt\"\r\n\r\na\nb\rc\r\n.d\r\n--" + B + "--\r\n"),
              std::string::npos);
}

TEST_F(MessageClientTest, SevenBitAttachmentIsSentWithCRLFLineEnds) {
    struct Case {
        const char* content;
        const char* sent;
    };
    // sent includes the CR LF written after the part's content: content that ends in a line end is
    // followed by a blank line, "last" gets only the line end it lacked, and an empty file leaves
    // that CR LF alone.
    const Case cases[] = {
        {"a\nb\n", "a\r\nb\r\n\r\n"},                         // a bare LF becomes CR LF
        {"...\n.\r\nRSET\r\n", "....\r\n..\r\nRSET\r\n\r\n"}, // no end of data, no command
        {"a\r\nb\r\n", "a\r\nb\r\n\r\n"},                     // CR LF kept
        {"a\rb", "a\r\nb\r\n"}, // a lone CR ends a line and keeps the next byte
        {"last", "last\r\n"},   // no line end: the part's blank line ends it
        {"", "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string wire = WireOf([&](auto& t) {
            t.AddText({"x"});
            t.Attach("a.txt", c.content)->SetContentTransfer("7bit");
        });
        const std::string headers = "Content-Type: text/plain;\r\n"
                                    "        name=\"a.txt\"\r\n"
                                    "Content-Transfer-Encoding: 7bit\r\n"
                                    "Content-Disposition: attachment;\r\n"
                                    "        filename=\"a.txt\"\r\n\r\n";
        EXPECT_NE(wire.find(headers + c.sent + "--" + B + "--\r\n\r\n"), std::string::npos) << wire;
    }
}

TEST_F(MessageWriterTest, TwoTextPartsWithoutBodyEachFollowTheirBoundary) {
    AddText({"one"});
    AddText({"two"});
    EXPECT_EQ(Body(), "\r\nThis is a multi-part message in MIME format\r\n\r\n"
                      "--" +
                          B +
                          "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n"
                          "\r\none\r\n\r\n"
                          "--" +
                          B +
                          "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n"
                          "\r\ntwo\r\n\r\n"
                          "--" +
                          B + "--\r\n\r\n");
}

TEST_F(MessageWriterTest, NestedMultipartGetsALongerBoundaryAndItsOwnClosing) {
    message.MessageParts().Add<TIdText>()->SetContentType("multipart/alternative");
    // The parent is given by index in MessageParts: 0 is the multipart/alternative part just
    // added, and both texts are written inside it.
    AddText({"plain"})->SetParentPart(0);
    AddText({"<p>html</p>"})->SetParentPart(0);
    const std::string body = Body();
    const std::string open = "--" + B +
                             "\r\nContent-Type: multipart/alternative;\r\n"
                             "        boundary=\"";
    const size_t at = body.find(open);
    ASSERT_NE(at, std::string::npos) << body;
    // One character more than B is cut out. If the inner boundary were B itself, that last
    // character would be the closing quote, so the check against a quote proves that the boundary
    // is longer.
    const std::string inner = body.substr(at + open.size(), B.size() + 1);
    EXPECT_TRUE(inner.starts_with(B)) << inner;
    EXPECT_NE(inner.back(), '"');
    EXPECT_EQ(body.substr(at + open.size() + inner.size()),
              "\"\r\n\r\n"
              "--" +
                  inner +
                  "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n"
                  "\r\nplain\r\n\r\n"
                  "--" +
                  inner +
                  "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n"
                  "\r\n<p>html</p>\r\n\r\n"
                  "--" +
                  inner +
                  "--\r\n\r\n"
                  "--" +
                  B + "--\r\n\r\n");
}

TEST_F(MessageWriterTest, PartWithAnUnknownParentStaysAtTheTopLevel) {
    AddText({"top"});
    // Only the indexes 0 and 1 exist. A parent that cannot be found does not drop the part: it is
    // written between the outer boundaries.
    AddText({"lost"})->SetParentPart(7);
    EXPECT_NE(Body().find("--" + B +
                          "\r\nContent-Type: text/plain\r\n"
                          "Content-Transfer-Encoding: 7bit\r\n\r\nlost\r\n\r\n--" +
                          B + "--\r\n"),
              std::string::npos);
    EXPECT_EQ(message.MIMEBoundary().Count(), 0);
}

TEST_F(MessageWriterTest, UnencodedMessageIsSentAsItStands) {
    message.SetNoEncode(true);
    message.Headers().Add("Subject: as is");
    message.Headers().Add("X-Odd: kept");
    message.SetBody({"line", ".dot"});
    // No Date line appears although the message has a date, and ".dot" keeps its single dot,
    // because doubling belongs to the client and not to the writer.
    EXPECT_EQ(Send(), "Subject: as is\r\nX-Odd: kept\r\n\r\nline\r\n.dot\r\n");
    EXPECT_EQ(message.LastGeneratedHeaders().Count(), 0);
}

TEST_F(MessageWriterTest, HeadersOnlyWriteTheHeaderBlockAlone) {
    BuildProgramMessage({"Hello,"});
    const std::string sent = Send(true);
    // The block stops after its last line, without the blank line that would separate it from a
    // body.
    EXPECT_TRUE(sent.ends_with(date)) << sent;
    EXPECT_EQ(sent.find("\r\n\r\n"), std::string::npos);
}

TEST_F(MessageWriterTest, MissingAttachmentFailsAfterItsHeadersWereWritten) {
    BuildProgramMessage({"Hello,"});
    message.MessageParts().Add<TIdAttachmentFile>(dir.File("missing.pdf"));
    // The missing file is noticed only when its part's turn comes, so the text written up to there
    // stays in the stream, the part's headers included.
    const std::string failure = MessageOf<EFOpenError>([&] { Send(); });
    EXPECT_NE(failure.find("missing.pdf"), std::string::npos) << failure;
    EXPECT_TRUE(written.DataString().ends_with("        filename=\"missing.pdf\"\r\n\r\n"));
    // The work report is ended even when the write fails.
    EXPECT_EQ(reporter.WorkState(TWorkMode::wmWrite).Level, 0);
    // The text part made from the body is gone again, also after a failed write.
    EXPECT_EQ(message.MessageParts().Count(), 2);
}

TEST_F(MessageWriterTest, AttachmentNameCannotBreakItsQuotedParameter) {
    // Quote and backslash each get a backslash in front, so neither can end the quoted value
    // early.
    Attach("x", "data")->SetFileName("a\"b\\c.txt");
    const std::string body = Body();
    EXPECT_NE(body.find("        name=\"a\\\"b\\\\c.txt\"\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("        filename=\"a\\\"b\\\\c.txt\"\r\n"), std::string::npos);
}

// A name that is not plain ASCII gets RFC 2047 words in name= and RFC 2231 in filename*;
// one too long for a line continues over several lines of at most 78 characters.
TEST_F(MessageWriterTest, AttachmentNamesBeyondPlainAsciiAreEncoded) {
    message.OnInitializeISO = [](TTransfer& transfer, char& letter, std::string& charSet) {
        transfer = TTransfer::bit8;
        letter = 'B';
        charSet = "UTF-8";
    };
    // The type stays application/octet-stream although the new name ends in .txt: renaming the
    // part does not change it. In filename* the three bytes of the euro sign become %E2%82%AC and
    // the space %20.
    Attach("x", "data")->SetFileName("\xE2\x82\xAC rates.txt");
    std::string body = Body();
    EXPECT_NE(body.find("Content-Type: application/octet-stream;\r\n"
                        "        name=\"=?UTF-8?B?4oKsIHJhdGVzLnR4dA==?=\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment;\r\n"
                        "        filename*=UTF-8''%E2%82%AC%20rates.txt\r\n\r\n"),
              std::string::npos)
        << body;

    message.Clear();
    message.SetDate(kDate);
    Attach("y", "data")->SetFileName(std::string(1000, 'n') + ".txt");
    // The stream still holds the first message, and Body cuts after the first Date line, so this
    // text covers both messages; the checks below search and measure it and do not compare it
    // whole.
    body = Body();
    const std::size_t start = body.find("        filename*0*=UTF-8''nnn");
    ASSERT_NE(start, std::string::npos) << body.substr(0, 400);
    std::size_t lines = 0;
    // end is set in the condition and the step skips the CR LF, so end - at is the line length
    // without its line end.
    for (std::size_t at = 0, end; (end = body.find("\r\n", at)) != std::string::npos;
         at = end + 2, ++lines) {
        EXPECT_LE(end - at, 78u) << body.substr(at, end - at);
    }
    EXPECT_GT(lines, 30u);
}

TEST_F(MessageWriterTest, AttachmentNameWithALineBreakIsRefusedBeforeAnythingIsWritten) {
    // CR LF, a bare LF and a lone CR are each refused; written into a header, such a name could
    // start a header line of its own.
    for (const char* name : {"evil\r\nBcc: victim@example.org", "a\nb", "a\rb"}) {
        SCOPED_TRACE(name);
        message.Clear();
        Attach("x", "data")->SetFileName(name);
        EXPECT_THROW(Send(), EIdHeaderLineBreak);
        // The name is checked before the first header goes out, unlike a missing file. The stream
        // is not emptied between rounds, so this also covers the earlier ones.
        EXPECT_EQ(written.DataString(), "");
    }
}

TEST_F(MessageWriterTest, EncodedWholeBody) {
    message.SetContentTransferEncoding("base64");
    message.SetBody({"Hello"});
    // The encoded bytes are the line with its CR LF, 7 in all: two groups of three and one byte
    // over, hence 12 characters ending in "==".
    EXPECT_EQ(Body(), "\r\nSGVsbG8NCg==\r\n");
}

TEST_F(MessageWriterTest, EncodedWholeBodyRefusesParts) {
    message.SetContentTransferEncoding("quoted-printable");
    AddText({"x"});
    // WriteBody is called on its own, so the refusal comes from there and not from writing the
    // headers.
    EXPECT_EQ(MessageOf<EIdException>([&] { writer.WriteBody(message); }),
              "Message parts cannot be used in a message which has a ContentTransferEncoding "
              "value.");
}

TEST_F(MessageWriterTest, PlainTextMessageWithTextAndUUEAttachment) {
    message.SetEncoding(TIdMessageEncoding::mePlainText);
    message.SetBody({"Hi"});
    AddText({"inner"});
    Attach("a.bin", "abc");
    // There are no MIME boundaries: the text part stands between two marker lines and the
    // attachment is UUE. "#" is the length character for 3 bytes (32 + 3 = 35), "86)C" holds abc,
    // and the line with a backquote is the empty line that ends the data.
    EXPECT_EQ(Body(), "\r\nHi\r\n\r\n"
                      "\r\n------- Start of text attachment -------\r\n"
                      "Content-Type: text/plain\r\nContent-Transfer-Encoding: UUE\r\n\r\n"
                      "inner\r\n"
                      "------- End of text attachment -------\r\n\r\n"
                      "begin 660 a.bin\r\n#86)C\r\n`\r\nend\r\n\r\n");
}

TEST_F(MessageWriterTest, BinHexAttachmentHasNoTransferOrDispositionLine) {
    AddText({"x"});
    auto* part = Attach("mac.bin", "data");
    // This transfer also decides the type, application/mac-binhex40. The blank line expected right
    // after name= shows that neither Content-Transfer-Encoding nor Content-Disposition was
    // written.
    part->SetContentTransfer("binhex40");
    part->SetCharSet("us-ascii");
    const std::string body = Body();
    EXPECT_NE(body.find("--" + B +
                        "\r\n"
                        "Content-Type: application/mac-binhex40; charset=\"us-ascii\";\r\n"
                        "        name=\"mac.bin\"\r\n\r\n"
                        "(This file must be converted with BinHex 4.0)\r\n:"),
              std::string::npos)
        << body;
}

TEST_F(MessageWriterTest, TextPartCharsetReplacesTheTypesOwnParameter) {
    auto* text = AddText({"x"});
    // The charset parameter is taken out and format kept, so two spaces remain before
    // format=flowed; the part's own charset is then added at the end.
    text->SetContentType("text/plain; charset=us-ascii; format=flowed");
    text->SetCharSet("UTF-8");
    text->SetContentID("<part1@example.org>");
    const std::string body = Body();
    EXPECT_NE(body.find("Content-Type: text/plain;  format=flowed ; charset=\"UTF-8\"\r\n"
                        "Content-Transfer-Encoding: 7bit\r\n"
                        "Content-ID: <part1@example.org>\r\n\r\nx\r\n"),
              std::string::npos)
        << body;
}

} // namespace
