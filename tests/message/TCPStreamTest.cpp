// The stream adapter over a message client's connection.
#include "message/IdTCPStream.h"

#include <gtest/gtest.h>

#include "message/IdMessageClient.h"
#include "support/MemoryIOHandler.h"

using veltro::test::MemoryIOHandler;

namespace {

struct StreamOverMemory {
    explicit StreamOverMemory(const std::string& input) : handler(input) {
        client.SetIOHandler(&handler);
    }
    // The order of the members matters: the stream is built from the client, and the handler,
    // being destroyed last, outlives the client that points to it.
    MemoryIOHandler handler;
    TIdMessageClient client;
    TIdTCPStream stream{client};
};

} // namespace

TEST(TCPStream, ReadsLinesBlocksAndSizedTextFromTheConnection) {
    // The explicit length 7 keeps the zero bytes, and 0, 0, 0, 3 is the size, high byte first, of
    // "xyz".
    StreamOverMemory s("first\r\nsec\nond\r\nABCDE" + std::string("\0\0\0\3xyz", 7));
    EXPECT_EQ(s.stream.ReadTextLine(), "first");
    EXPECT_EQ(s.stream.ReadTextLine(), "sec\nond");
    TIdBytes target = TextToBytes("1234");
    // Three bytes go in at offset 2, so "1234" keeps "12" and grows to five bytes.
    EXPECT_EQ(s.stream.ReadBlock(target, 3, false, 2), 3);
    EXPECT_EQ(BytesToText(target), "12ABC");
    TIdBytes rest;
    EXPECT_EQ(s.stream.ReadBlock(rest, 2), 2);
    EXPECT_EQ(BytesToText(rest), "DE");
    EXPECT_EQ(s.stream.ReadSizedText(), "xyz");
}

TEST(TCPStream, WritesGoThroughTheClientsDataFilter) {
    StreamOverMemory s("");
    s.stream.WriteRawText(".a\r\nb.");
    // The count 6 stops before ".d", which must not be sent.
    s.stream.WriteBlock(TextToBytes("\r\n.c\r\n.d"), 6);
    s.stream.WriteRawText("x\r");
    // The line break began in the previous write, so the filter has to remember the "\r" to double
    // the dot of ".y".
    s.stream.WriteRawText("\n.y\n.z\r.w");
    EXPECT_EQ(s.handler.Transmissions(),
              (std::vector<std::string>{"..a\r\nb.", "\r\n..c\r\n", "x\r", "\n..y\r\n..z\r\n..w"}));
}
