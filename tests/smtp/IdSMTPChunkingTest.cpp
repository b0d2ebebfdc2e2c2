// The message in BDAT chunks (RFC 3030): chunk sizes, the LAST chunk, replies checked one at a
// time or pipelined, refusals in the middle and at the end, SIZE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/IdExceptionCore.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Raises.h"

namespace veltro::test {
namespace {

/// The message as the server keeps it; its writes make chunks of 17, 22, 16 and 5 octets
/// with a chunk size of 16: the headers and the blank line, a long line, two short lines
/// (one with a bare LF, which goes as CR LF), and the last line.
const std::string kMessageText =
    "Subject: Test\r\n\r\n0123456789abcdefghij\r\n.dot\r\nbare\r\nLF\r\nend\r\n";
const std::vector<std::string> kChunks{"BDAT 17", "BDAT 22", "BDAT 16", "BDAT 5 LAST"};

struct ChunkingCase {
    const char* name;
    bool pipelining;
    /// The replies to the chunks, in order; fewer than the chunks when the send stops.
    std::vector<std::string> replies;
    /// The failure's message, or "" when the message is delivered.
    std::string failure;
};

void PrintTo(const ChunkingCase& c, std::ostream* os) {
    *os << c.name;
}

class SmtpChunkingTest : public SmtpClientTest {
protected:
    SmtpChunkingTest() {
        message.SetNoEncode(true);
        message.Headers().Add("Subject: Test");
        message.SetBody({"0123456789abcdefghij", ".dot", "bare\nLF", "end"});
        client.SetChunking(true);
        client.SetChunkSize(16);
    }

    /// The envelope of alice to bob, as one batch with PIPELINING, else one at a time.
    static std::vector<SmtpTurn> EnvelopeTurns(bool pipelining, const std::string& mailFrom) {
        if (pipelining) {
            return {{{"RSET", mailFrom, "RCPT TO:<bob@example.org>"},
                     "250 ok\r\n250 ok\r\n250 ok\r\n"}};
        }
        return {{{"RSET"}, "250 ok\r\n"},
                {{mailFrom}, "250 ok\r\n"},
                {{"RCPT TO:<bob@example.org>"}, "250 ok\r\n"}};
    }

    /// The chunks the server received, joined.
    std::string ReceivedText() {
        std::string text;
        for (const std::string& block : server->DataBlocks()) {
            text += block;
        }
        return text;
    }
};

class ChunkReplies : public SmtpChunkingTest, public ::testing::WithParamInterface<ChunkingCase> {};

TEST_P(ChunkReplies, AreCheckedAndARefusalEndsTheMessage) {
    const ChunkingCase& c = GetParam();
    std::vector<std::string> capabilities{"CHUNKING"};
    if (c.pipelining) {
        capabilities.push_back("PIPELINING");
    }
    std::vector<SmtpTurn> turns{GreetingTurn(), EhloTurn(capabilities)};
    for (const SmtpTurn& turn : EnvelopeTurns(c.pipelining, "MAIL FROM:<alice@example.org>")) {
        turns.push_back(turn);
    }
    const size_t sent = c.pipelining ? kChunks.size() : c.replies.size();
    if (c.pipelining) {
        std::string replies;
        for (const std::string& reply : c.replies) {
            replies += reply;
        }
        turns.push_back({kChunks, replies});
    } else {
        for (size_t i = 0; i < c.replies.size(); ++i) {
            turns.push_back({{kChunks[i]}, c.replies[i]});
        }
    }
    Serve(turns);
    client.Connect();
    if (c.failure.empty()) {
        client.Send(message);
    } else {
        EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { client.Send(message); }), c.failure);
    }
    ExpectScriptPlayed();
    const std::vector<std::string> blocks = server->DataBlocks();
    ASSERT_EQ(blocks.size(), sent);
    EXPECT_TRUE(kMessageText.starts_with(ReceivedText()));
    EXPECT_EQ(server->Transcript().find("DATA"), std::string::npos);
}

const std::string kOk = "250 2.0.0 ok\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ChunkReplies,
    ::testing::Values(
        ChunkingCase{"OneAtATime", false, {kOk, kOk, kOk, "250 2.0.0 queued\r\n"}, ""},
        ChunkingCase{"Pipelined", true, {kOk, kOk, kOk, "250 2.0.0 queued\r\n"}, ""},
        ChunkingCase{"RefusedInTheMiddleStopsTheChunks",
                     false,
                     {kOk, "552 5.3.4 message too big\r\n"},
                     "message too big\r\n"},
        ChunkingCase{"PipelinedRefusalIsTheFirstOfTheBatch",
                     true,
                     {kOk, "554 5.6.0 bad chunk\r\n", "503 5.5.1 no transaction\r\n",
                      "503 5.5.1 no transaction\r\n"},
                     "bad chunk\r\n"},
        ChunkingCase{"RefusedAtLast",
                     false,
                     {kOk, kOk, kOk, "550-5.7.1 refused by policy\r\n550 5.7.1 see the site\r\n"},
                     "refused by policy\r\nsee the site\r\n"}),
    [](const ::testing::TestParamInfo<ChunkingCase>& testCase) { return testCase.param.name; });

TEST_F(SmtpChunkingTest, TheWholeMessageGoesInChunksWithItsSizeDeclared) {
    client.SetDeclareSize(true);
    const std::string mailFrom =
        "MAIL FROM:<alice@example.org> SIZE=" + std::to_string(kMessageText.size());
    std::vector<SmtpTurn> turns{GreetingTurn(), EhloTurn({"PIPELINING", "CHUNKING", "SIZE"})};
    turns.push_back(EnvelopeTurns(true, mailFrom)[0]);
    turns.push_back({kChunks, kOk + kOk + kOk + kOk});
    Serve(turns);
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
    EXPECT_EQ(ReceivedText(), kMessageText);
}

TEST_F(SmtpChunkingTest, DataUnlessAskedForAndOffered) {
    struct Case {
        const char* name;
        bool chunking;
        std::vector<std::string> capabilities;
    };
    const Case cases[] = {{"not asked for", false, {"PIPELINING", "CHUNKING"}},
                          {"not offered", true, {"PIPELINING"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.SetChunking(c.chunking);
        Serve({GreetingTurn(),
               EhloTurn(c.capabilities),
               {{"RSET", "MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>", "DATA"},
                "250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"},
               {{"."}, kOk}});
        client.Connect();
        client.Send(message);
        ExpectScriptPlayed();
        EXPECT_EQ(server->DataBlocks(), std::vector<std::string>{"Subject: Test\r\n\r\n"
                                                                 "0123456789abcdefghij\r\n"
                                                                 "..dot\r\nbare\r\nLF\r\nend\r\n"
                                                                 ".\r\n"});
    }
}

TEST_F(SmtpChunkingTest, PipelinedChunksAreAnsweredInBatchesWhileTheyAreSent) {
    // More chunks than may wait for their replies: the client reads the replies of a full
    // batch before it sends more. Every line fills a chunk, so the LAST one is empty.
    const size_t lines = TIdSMTP::ChunksInFlight + 10;
    StringList body;
    std::vector<std::string> chunks{"BDAT 17"};
    for (size_t i = 0; i < lines; ++i) {
        body.Add("line " + std::string(11, static_cast<char>('a' + i % 26)));
        chunks.push_back("BDAT 18");
    }
    chunks.push_back("BDAT 0 LAST");
    message.SetBody(body);
    std::vector<SmtpTurn> turns{GreetingTurn(), EhloTurn({"PIPELINING", "CHUNKING"})};
    turns.push_back(EnvelopeTurns(true, "MAIL FROM:<alice@example.org>")[0]);
    const auto batch = [&](size_t from, size_t to) {
        std::string replies;
        for (size_t i = from; i < to; ++i) {
            replies += kOk;
        }
        turns.push_back({{chunks.begin() + static_cast<std::ptrdiff_t>(from),
                          chunks.begin() + static_cast<std::ptrdiff_t>(to)},
                         replies});
    };
    batch(0, TIdSMTP::ChunksInFlight);
    batch(TIdSMTP::ChunksInFlight, chunks.size());
    Serve(turns);
    client.Connect();
    client.Send(message);
    ExpectScriptPlayed();
}

TEST_F(SmtpChunkingTest, ALargeMessageOverlappedInChunksArrivesAsWithData) {
    // Blocks sent by the second thread, and the replies of the chunks read between them.
    StringList body;
    for (int i = 0; body.Count() < 40000; ++i) {
        body.Add(std::string(70, static_cast<char>('a' + i % 26)));
    }
    message.SetNoEncode(false);
    message.SetBody(body);
    client.SetChunkSize(4096);
    const auto send = [&](bool chunking) {
        client.SetChunking(chunking);
        server = std::make_unique<ScriptedSmtpServer>(
            kGreeting, [](const std::string& line) -> SmtpAnswer {
                if (line.starts_with("EHLO")) {
                    return {EhloReply({"PIPELINING", "CHUNKING"})};
                }
                if (line == "DATA") {
                    return {"354 go\r\n"};
                }
                return line == "QUIT" ? SmtpAnswer{kQuitReply, true} : SmtpAnswer{kOk};
            });
        client.SetHost("127.0.0.1");
        client.SetPort(server->Port());
        client.SetReadTimeout(ScriptedSmtpServer::WaitMs);
        client.Connect();
        client.Send(message);
        client.Disconnect();
        return server->DataBlocks();
    };
    const std::vector<std::string> data = send(false);
    ASSERT_EQ(data.size(), 1u);
    const std::vector<std::string> chunks = send(true);
    // Enough chunks that replies were read while the second thread sent.
    EXPECT_GT(chunks.size(), static_cast<size_t>(2 * TIdSMTP::ChunksInFlight));
    std::string joined;
    for (const std::string& chunk : chunks) {
        joined += chunk;
    }
    EXPECT_EQ(joined + ".\r\n", data[0]);
}

} // namespace
} // namespace veltro::test
