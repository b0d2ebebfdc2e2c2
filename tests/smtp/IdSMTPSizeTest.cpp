// The message's size on MAIL FROM (RFC 1870) and a message the server's limit cannot take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/IdAttachmentFile.h"
#include "message/IdMessageSize.h"
#include "net/IdExceptionCore.h"
#include "smtp/IdSMTP.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"
#include "support/TempDir.h"

namespace veltro::test {
namespace {

/// The octets of a data block as the server keeps them: without the final "." and without
/// the dots put in front of lines.
size_t ServerOctets(std::string block) {
    // Drops the three octets of the end mark, so the block must still carry it. The CR LF before
    // the mark belongs to the last line and is counted.
    block.resize(block.size() - std::string(".\r\n").size());
    size_t doubled = 0;
    for (size_t i = 0; i < block.size(); ++i) {
        // A line starts at offset 0 or right after a CR LF; the test for i >= 2 keeps the unsigned
        // subtraction from wrapping. For "Hello", "..dot" and the end mark the block has 17
        // octets: 14 remain without the mark, one dot at offset 7 was added, and the result is 13.
        const bool lineStart = i == 0 || (i >= 2 && block[i - 2] == '\r' && block[i - 1] == '\n');
        doubled += lineStart && block[i] == '.' ? 1 : 0;
    }
    return block.size() - doubled;
}

/// The line of the transcript that begins with prefix, without its CR LF.
std::string LineStartingWith(const std::string& transcript, const std::string& prefix) {
    // A missing prefix gives an empty string, so the comparison in the test fails with a readable
    // message. If no CR LF follows, the count passed to substr is larger than the rest and the
    // text is taken to its end.
    const size_t at = transcript.find(prefix);
    return at == std::string::npos ? std::string()
                                   : transcript.substr(at, transcript.find("\r\n", at) - at);
}

class SmtpSizeTest : public SmtpClientTest {
protected:
    /// A server offering the capabilities that accepts every command.
    void ServeAccepting(const std::vector<std::string>& capabilities) {
        // The server answers by rule instead of by script, so pipelined and single commands need
        // no separate turns. The capabilities are captured by value because the handler is used
        // after this call has returned.
        server = std::make_unique<ScriptedSmtpServer>(
            kGreeting, [capabilities](const std::string& line) -> SmtpAnswer {
                if (line.starts_with("EHLO")) {
                    return {EhloReply(capabilities)};
                }
                if (line == "DATA") {
                    return {"354 go\r\n"};
                }
                if (line == "QUIT") {
                    return {kQuitReply, true};
                }
                return {"250 ok\r\n"};
            });
        client.SetHost("127.0.0.1");
        // Each call creates another server, so the client has to be given the new port before it
        // connects.
        client.SetPort(server->Port());
        client.SetReadTimeout(ScriptedSmtpServer::WaitMs);
    }

    TempDir dir;
};

// The expected number is counted from the block that the server received, not taken from the
// client's own calculation, so a mistake in that calculation cannot hide.
TEST_F(SmtpSizeTest, MailFromDeclaresTheSizeTheServerReceives) {
    struct Case {
        const char* name;
        std::vector<std::string> capabilities;
        bool declare;
        StringList body;
        std::string attachment;
        /// What follows the address on MAIL FROM; "{n}" stands for the octets received.
        std::string parameters;
    };
    // The first line holds octets above 127, which need 8BITMIME or an encoding; the second begins
    // with a dot, which is doubled on the wire but must not be counted. The literal is split
    // because "e" would extend the hexadecimal escape.
    const StringList eightBit{"Gr\xfc\xdf"
                              "e",
                              ".dot"};
    // A limit that is not a number still counts as an offer of SIZE without a known limit. On
    // Linux a file below /proc is generated while it is read and reports no useful size
    // beforehand, so the parameter is left out there. The last case requires the keyword itself to
    // match, not a part of it.
    const std::vector<Case> cases{
        {"SIZE offered, pipelined", {"PIPELINING", "SIZE"}, true, {"Hello"}, "", " SIZE={n}"},
        {"SIZE with a limit above the size",
         {"SIZE 1000000"},
         true,
         {"Hello", ".dot"},
         "a.bin",
         " SIZE={n}"},
        {"SIZE with a limit that is no number",
         {"SIZE unlimited"},
         true,
         {"Hello"},
         "",
         " SIZE={n}"},
        {"SIZE first, then BODY=8BITMIME",
         {"PIPELINING", "8BITMIME", "SIZE 1000000"},
         true,
         eightBit,
         "a.bin",
         " SIZE={n} BODY=8BITMIME"},
        {"8-bit text counted as the quoted-printable it becomes",
         {"SIZE"},
         true,
         eightBit,
         "",
         " SIZE={n}"},
        {"not declared unless asked", {"PIPELINING", "SIZE"}, false, {"Hello"}, "", ""},
        {"not declared when not offered",
         {"PIPELINING", "8BITMIME"},
         true,
         eightBit,
         "",
         " BODY=8BITMIME"},
        {"not declared when a size cannot be known",
         {"SIZE"},
         true,
         {"Hello"},
         "/proc/self/status",
         ""},
        {"SIZE in a longer keyword is no offer", {"XSIZE 10", "SIZER"}, true, {"Hello"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is shared by all rounds, so the body, parts and encoding of the previous
        // case have to be replaced before the next send.
        message.SetBody(c.body);
        message.MessageParts().Clear();
        // Chosen afresh from the parts: the first send made the message plain text.
        message.SetEncoding(TIdMessageEncoding::meDefault);
        // The name "a.bin" stands for a file of 1000 octets written to the temporary directory;
        // another non-empty name is attached as the path it is.
        if (c.attachment == "a.bin") {
            message.MessageParts().Add<TIdAttachmentFile>(
                dir.WriteFile("a.bin", std::string(1000, '\x01')));
        } else if (!c.attachment.empty()) {
            message.MessageParts().Add<TIdAttachmentFile>(c.attachment);
        }
        client.SetDeclareSize(c.declare);
        ServeAccepting(c.capabilities);
        client.Connect();
        client.Send(message);
        client.Disconnect();
        const std::vector<std::string> blocks = server->DataBlocks();
        ASSERT_EQ(blocks.size(), 1u);
        std::string parameters = c.parameters;
        // The 3 is the length of "{n}". With 1234 octets received, " SIZE={n} BODY=8BITMIME"
        // becomes " SIZE=1234 BODY=8BITMIME"; parameters without the mark stay unchanged.
        if (const size_t at = parameters.find("{n}"); at != std::string::npos) {
            parameters.replace(at, 3, std::to_string(ServerOctets(blocks[0])));
        }
        EXPECT_EQ(LineStartingWith(server->Transcript(), "MAIL FROM:"),
                  "MAIL FROM:<alice@example.org>" + parameters);
    }
}

TEST_F(SmtpSizeTest, MessageOverTheServersLimitIsRefusedBeforeMailFrom) {
    message.MessageParts().Add<TIdAttachmentFile>(dir.WriteFile("a.bin", std::string(5000, 'x')));
    client.SetDeclareSize(true);
    // The result is dereferenced, so a size must exist; an attachment from a real file of 5000
    // octets provides one. The limits below are derived from it, which keeps the test independent
    // of the exact header lengths.
    const int64_t size = *MessageDataSize(message, true);
    struct Case {
        const char* name;
        int64_t limit;
        bool sent;
    };
    // The pair fixes the boundary: a message as large as the limit is sent, and one octet more is
    // refused.
    const Case cases[] = {{"one octet over", size - 1, false}, {"exactly the limit", size, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeAccepting({"PIPELINING", "SIZE " + std::to_string(c.limit)});
        client.Connect();
        if (c.sent) {
            client.Send(message);
        } else {
            EXPECT_EQ(MessageOf<EIdSMTPMessageTooLarge>([&] { client.Send(message); }),
                      "The message is " + std::to_string(size) + " octets, more than the " +
                          std::to_string(c.limit) + " octets the server accepts (SIZE).");
        }
        // Nothing of a transaction was sent: the connection ends as usual.
        client.Disconnect();
        // Read after Disconnect, so that QUIT is part of it. Both checks below compare with
        // c.sent: a refused message leaves neither RSET nor MAIL FROM behind.
        const std::string transcript = server->Transcript();
        EXPECT_EQ(transcript.find("MAIL FROM:") != std::string::npos, c.sent);
        EXPECT_EQ(transcript.find("RSET") != std::string::npos, c.sent);
        EXPECT_TRUE(transcript.ends_with("QUIT\r\n"));
    }
}

} // namespace
} // namespace veltro::test
