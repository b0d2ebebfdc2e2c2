/*
 * Drives a client I/O handler over loopback TCP connections against a server whose side of the
 * talk is a small script. A test starts the server first, because the handler needs its port, then
 * opens the handler and compares what was read, sent or reported. Tests that count transmissions
 * declare a recording stack before the server and handler, so it outlives both, and read the send
 * sizes from its shared list. Locals captured by a script are likewise declared before the server.
 * A few tests use a handler with no connection, to fix what happens without a socket.
 */
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "RecordingStack.h"
#include "net/IdExceptionCore.h"
#include "net/IdIOHandlerStack.h"
#include "support/Elapsed.h"
#include "support/LoopbackServer.h"
#include "support/LoopbackSockets.h"
#include "support/Raises.h"
#include "support/TempDir.h"

using veltro::test::LoopbackPeer;
using veltro::test::LoopbackServer;
using veltro::test::RecordingStack;
using veltro::test::ScopedRecordingStack;
using veltro::test::TempDir;

namespace {

using veltro::test::Clock;
using veltro::test::MsSince;

// Host and port must be set before OpenHandler, which connects to them. Callbacks that a test
// attaches to the returned handler therefore miss the messages of the connect itself.
std::unique_ptr<TIdIOHandlerStack> OpenTo(const std::string& host, uint16_t port) {
    auto handler = std::make_unique<TIdIOHandlerStack>();
    handler->SetHost(host);
    handler->SetPort(port);
    handler->OpenHandler();
    return handler;
}

// Sends the bytes and keeps the connection until the client closes it.
LoopbackServer::Script Sending(std::string bytes) {
    // The bytes are captured by value because the script runs after this function has returned.
    // Tests declare the handler after the server, so it is destroyed first, and its closing ends
    // the wait in ReceiveUntilClosed.
    return [bytes](LoopbackPeer& peer) {
        peer.Send(bytes);
        peer.ReceiveUntilClosed();
    };
}

// Sends the bytes and closes.
LoopbackServer::Script SendingThenClosing(std::string bytes) {
    // The data goes out before the close, so the client can still read it and then meets the end
    // of the stream.
    return [bytes](LoopbackPeer& peer) {
        peer.Send(bytes);
        peer.Close();
    };
}

} // namespace

TEST(IOHandlerReadLine, EndsAtLFAndDropsACRBeforeIt) {
    // A CR is dropped when it stands directly before the LF, and just one of them: "\r\r\n" gives
    // "\r", and the CR inside "a\rb" stays.
    const struct {
        const char* Input;
        std::vector<std::string> Lines;
    } cases[] = {
        {"250 OK\r\n", {"250 OK"}},       {"abc\n", {"abc"}}, {"a\rb\n", {"a\rb"}}, {"\r\n", {""}},
        {"one\r\ntwo\n", {"one", "two"}}, {"\r\r\n", {"\r"}},
    };
    for (const auto& c : cases) {
        LoopbackServer server(Sending(c.Input));
        auto handler = OpenTo("127.0.0.1", server.Port());
        // Bounds the wait, so a line end that is not recognised gives a timeout instead of a hang.
        handler->SetReadTimeout(5000);
        for (const auto& line : c.Lines) {
            EXPECT_EQ(handler->ReadLine(), line) << c.Input;
        }
        // The terminator must leave the buffer along with the line, even though it is not
        // returned.
        EXPECT_TRUE(handler->InputIsEmpty());
    }
}

TEST(IOHandlerReadLine, FindsATerminatorSplitAcrossArrivals) {
    LoopbackServer server([](LoopbackPeer& peer) {
        peer.Send("abc\r");
        // The pause lets the client receive "abc\r" on its own, so the search has to match a
        // terminator that begins in one arrival and ends in the next.
        LoopbackPeer::Pause(150);
        peer.Send("\ndef\r\n");
        peer.ReceiveUntilClosed();
    });
    auto handler = OpenTo("127.0.0.1", server.Port());
    handler->SetReadTimeout(5000);
    EXPECT_EQ(handler->ReadLine("\r\n"), "abc");
    // A stray LF left over from the first terminator would show up at the front of this line.
    EXPECT_EQ(handler->ReadLine("\r\n"), "def");
}

TEST(IOHandlerReadLine, MaximumLineLengthRaisesOrSplits) {
    // No maximum is set on the handler, so this is the longest line its default accepts: 16384
    // characters pass, and one more raises or splits.
    const std::string longest(16384, 'x');
    const struct {
        std::string Input;
        TIdMaxLineAction Action;
        bool Raises;
        std::vector<std::string> Lines;
    } cases[] = {
        {longest + "\n", TIdMaxLineAction::maException, false, {longest}},
        {longest + "y\n", TIdMaxLineAction::maException, true, {}},
        {longest + "y\n", TIdMaxLineAction::maSplit, false, {longest, "y"}},
        // No line end at all: decided without waiting for more data.
        {std::string(20000, 'z'), TIdMaxLineAction::maException, true, {}},
        {std::string(20000, 'z'), TIdMaxLineAction::maSplit, false, {std::string(16384, 'z')}},
    };
    for (const auto& c : cases) {
        LoopbackServer server(Sending(c.Input));
        auto handler = OpenTo("127.0.0.1", server.Port());
        handler->SetReadTimeout(3000);
        handler->SetMaxLineAction(c.Action);
        if (c.Raises) {
            try {
                handler->ReadLine();
                FAIL() << "a too-long line was read";
            } catch (const EIdReadLnMaxLineLengthExceeded& e) {
                EXPECT_EQ(e.Message(), "Max line length exceeded.");
            }
            // The failed read leaves its input in the queue. One byte past the limit, 16385 in
            // all, is the least that shows the line is too long.
            EXPECT_GE(handler->ReceiveQueue()->ByteCount(), 16385);
            continue;
        }
        for (size_t i = 0; i < c.Lines.size(); ++i) {
            EXPECT_EQ(handler->ReadLine(), c.Lines[i]);
            // The flag belongs to the latest read. For 16384 x's followed by "y", the first part
            // sets it, and the second read ends at a real LF and clears it. The unterminated row
            // reads just its first part and leaves 3616 characters unread.
            EXPECT_EQ(handler->LineWasSplit(), c.Action == TIdMaxLineAction::maSplit && i == 0);
        }
    }
}

TEST(IOHandlerReadLineEcho, EditsWithBackspaceAndTabWithinTheMaximumLength) {
    // Backspace after "ab" removes the b and echoes "\b \b" to wipe it; at the start of a line it
    // echoes nothing. With width 4, a tab after one character adds three spaces. With width 8 and
    // maximum 5, a tab after "abc" would need five spaces but is cut to two, and the following "d"
    // is dropped. With a mask, "p" and "w" echo as two asterisks while the escape character
    // vanishes from line and echo.
    const struct {
        const char* Name;
        std::string Input;
        std::string Mask;
        int32_t TabWidth;
        int32_t MaxLength;
        std::string Line;
        std::string Echo; // ends with the echoed line end
    } cases[] = {
        {"backspace", "ab\bc\r\n", "", 8, -1, "ac", "ab\b \bc\r\n"},
        {"backspace at the start", "\ba\n", "", 8, -1, "a", "a\r\n"},
        {"tab to the next stop", "a\tb\n", "", 4, -1, "a   b", "a   b\r\n"},
        {"tab width 0 keeps the tab", "a\tb\n", "", 0, -1, "a\tb", "a\tb\r\n"},
        {"tab cut at the maximum", "abc\td\n", "", 8, 5, "abc  ", "abc  \r\n"},
        {"tab at a full line", "abcdef\tx\n", "", 8, 4, "abcd", "abcd\r\n"},
        {"masked, escape dropped", "p\x1bw\n", "*", 8, -1, "pw", "**\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string echoed;
        LoopbackServer server([&](LoopbackPeer& peer) {
            peer.Send(c.Input);
            peer.ReceiveUntilClosed();
            echoed = peer.Received();
        });
        auto handler = OpenTo("127.0.0.1", server.Port());
        EXPECT_EQ(handler->ReadLineEcho(c.Mask, true, c.TabWidth, c.MaxLength), c.Line);
        // Closing the client ends ReceiveUntilClosed, and only then does the script copy what it
        // received. Waiting for the script before comparing keeps the test from reading the string
        // too early.
        handler.reset();
        ASSERT_TRUE(server.WaitUntilDone());
        EXPECT_EQ(echoed, c.Echo);
    }
}

TEST(IOHandlerReadLine, PeerClosingKeepsAPartialLineBuffered) {
    LoopbackServer server(SendingThenClosing("abc"));
    auto handler = OpenTo("127.0.0.1", server.Port());
    int disconnected = 0;
    handler->OnStatus = [&](TIdComponent*, TIdStatus status, const std::string&) {
        // The comparison adds 1 for a disconnect and 0 for any other status.
        disconnected += status == TIdStatus::hsDisconnected;
    };
    try {
        handler->ReadLine();
        FAIL() << "a line was read";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
    }
    // The failed read does not consume the three bytes. While they are buffered the handler still
    // counts as connected, although the peer has closed; taking them turns that to false. The
    // order of these checks matters for that reason.
    EXPECT_EQ(handler->ReceiveQueue()->ByteCount(), 3);
    EXPECT_TRUE(handler->IsConnected());
    EXPECT_EQ(handler->TakeAllInput(), "abc");
    EXPECT_FALSE(handler->IsConnected());
    EXPECT_EQ(disconnected, 1);
}

TEST(IOHandlerReadLine, PeerClosingWithNothingBufferedIsReportedOnce) {
    LoopbackServer server(SendingThenClosing(""));
    auto handler = OpenTo("127.0.0.1", server.Port());
    std::vector<std::string> texts;
    handler->OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) {
        texts.push_back(text);
    };
    EXPECT_THROW(handler->ReadLine(), EIdConnClosedGracefully);
    // The second read raises again but must not report again, so the list holds a single text.
    EXPECT_THROW(handler->ReadLine(), EIdConnClosedGracefully);
    EXPECT_EQ(texts, std::vector<std::string>{"Disconnected."});
}

TEST(IOHandlerReadLine, ReadTimeoutRaisesAndAnExplicitTimeoutReturnsEmpty) {
    LoopbackServer server(Sending(""));
    auto handler = OpenTo("127.0.0.1", server.Port());
    // This timeout applies to reads that pass none of their own, and it ends in an exception.
    handler->SetReadTimeout(200);
    auto start = Clock::now();
    try {
        handler->ReadLine();
        FAIL() << "a line was read";
    } catch (const EIdReadTimeout& e) {
        EXPECT_EQ(e.Message(), "Read Timeout");
    }
    // The bound lies a little under the 200 ms set, so slight timer inaccuracy does not fail the
    // test.
    EXPECT_GE(MsSince(start), 180);
    start = Clock::now();
    // A timeout passed as an argument gives an empty string instead of an exception. LineTimedOut
    // is what tells this from a line that really was empty.
    EXPECT_EQ(handler->ReadLine("\n", 100), "");
    EXPECT_TRUE(handler->LineTimedOut());
    EXPECT_GE(MsSince(start), 90);
    EXPECT_LT(MsSince(start), 2000);
}

TEST(IOHandlerWrite, WriteLinesIsOneTransmission) {
    ScopedRecordingStack recording;
    LoopbackServer server([](LoopbackPeer& peer) { peer.ReceiveCount(13); });
    auto handler = OpenTo("127.0.0.1", server.Port());
    StringList lines;
    lines.Add("a");
    lines.Add("b");
    lines.Add("c");
    handler->WriteLines(lines, true);
    // The count 3 comes first as four bytes, high byte first, then three lines of three bytes, 13
    // in all. The length is passed explicitly because the literal starts with zero bytes, where a
    // plain C string would end.
    EXPECT_EQ(server.Received(), std::string("\0\0\0\3a\r\nb\r\nc\r\n", 13));
    EXPECT_EQ(RecordingStack::Sends, std::vector<int64_t>{13});
    // WriteLines must not leave buffering switched on for the writes that follow.
    EXPECT_FALSE(handler->WriteBufferingActive());
}

TEST(IOHandlerWrite, BufferingSendsExactlyTheThresholdAndKeepsTheRest) {
    ScopedRecordingStack recording;
    LoopbackServer server([](LoopbackPeer& peer) { peer.ReceiveCount(25); });
    auto handler = OpenTo("127.0.0.1", server.Port());
    handler->StartWriteBuffering(10);
    handler->WriteText(std::string(25, 'q'));
    // One write of 25 bytes causes one send of exactly 10. The other 15 stay buffered, although
    // they exceed the threshold, until FinishWriteBuffering sends them together.
    EXPECT_EQ(RecordingStack::Sends, std::vector<int64_t>{10});
    EXPECT_EQ(handler->WriteBufferSize(), 15);
    handler->FinishWriteBuffering();
    EXPECT_EQ(RecordingStack::Sends, (std::vector<int64_t>{10, 15}));
    EXPECT_EQ(server.Received(), std::string(25, 'q'));
}

TEST(IOHandlerWrite, BufferedLinesCostOneSendPerThreshold) {
    ScopedRecordingStack recording;
    const std::string line(76, 'L');
    const int lines = 1000;
    LoopbackServer server([&](LoopbackPeer& peer) { peer.ReceiveCount(78 * lines); });
    auto handler = OpenTo("127.0.0.1", server.Port());
    handler->StartWriteBuffering(32768);
    for (int i = 0; i < lines; ++i) {
        handler->WriteLine(line);
    }
    handler->FinishWriteBuffering();
    // A line takes 76 characters plus CR LF, 78 bytes, so the total is 78000. Two full blocks make
    // 65536 and the final flush sends 12464. Blocks end inside a line: 420 lines fill 32760 bytes,
    // and the first block takes 8 more from the next.
    EXPECT_EQ(RecordingStack::Sends, (std::vector<int64_t>{32768, 32768, 78 * lines - 65536}));
    EXPECT_EQ(server.Received().size(), 78u * lines);
}

TEST(IOHandlerWrite, CancelledBufferSendsNothing) {
    ScopedRecordingStack recording;
    LoopbackServer server(Sending(""));
    auto handler = OpenTo("127.0.0.1", server.Port());
    handler->StartWriteBuffering(100);
    handler->WriteText("dropped");
    handler->AbandonWriteBuffering();
    EXPECT_FALSE(handler->WriteBufferingActive());
    // An empty write after the abandoned buffer must neither bring back the dropped text nor cause
    // a send of zero bytes.
    handler->WriteText("");
    EXPECT_TRUE(RecordingStack::Sends.empty());
}

TEST(IOHandlerWrite, FileContentIsSentWholeAndOnlyARegularFileIsTaken) {
    TempDir dir;
    const std::string content(100000, 'f');
    LoopbackServer server([&](LoopbackPeer& peer) { peer.ReceiveCount(content.size()); });
    auto handler = OpenTo("127.0.0.1", server.Port());
    EXPECT_EQ(handler->WriteFileContent(dir.WriteFile("data.bin", content)),
              static_cast<int64_t>(content.size()));
    EXPECT_EQ(server.Received(), content);
    // A missing file and a directory are refused with the same exception and wording.
    for (const std::string& name : {dir.File("missing.bin"), dir.Path()}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(MessageOf<EIdFileNotFound>([&] { handler->WriteFileContent(name); }),
                  "File \"" + name + "\" not found");
    }
}

TEST(IOHandlerWrite, EmptyTextNeedsNoConnection) {
    TIdIOHandlerStack handler;
    // Empty data returns before the connection is needed; a single character is enough to raise.
    EXPECT_NO_THROW(handler.WriteText(""));
    EXPECT_NO_THROW(handler.WriteByteArray({}));
    EXPECT_THROW(handler.WriteText("x"), EIdNotConnected);
}

TEST(IOHandlerWrite, LargeWritesLoopUntilAcceptedAndReportWork) {
    ScopedRecordingStack recording;
    // Caps what one send accepts, so 100000 bytes need a second call for the remaining 34464.
    RecordingStack::SendCap = 65536;
    std::string payload(100000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) {
        // The conversion keeps the low eight bits, giving a payload of varied binary values, zero
        // bytes included, that text handling would damage.
        payload[i] = static_cast<char>(i * 7);
    }
    LoopbackServer server([&](LoopbackPeer& peer) { peer.ReceiveCount(payload.size()); });
    auto handler = OpenTo("127.0.0.1", server.Port());
    std::vector<int64_t> work;
    handler->OnWork = [&](TIdComponent*, TWorkMode mode, int64_t count) {
        EXPECT_EQ(mode, TWorkMode::wmWrite);
        work.push_back(count);
    };
    handler->BeginWorkPhase(TWorkMode::wmWrite, 100000);
    handler->WriteText(payload);
    handler->EndWorkPhase(TWorkMode::wmWrite);
    EXPECT_EQ(RecordingStack::Sends, (std::vector<int64_t>{65536, 34464}));
    // The counts are running totals within the work phase, not the sizes of the single sends.
    EXPECT_EQ(work, (std::vector<int64_t>{65536, 100000}));
    EXPECT_EQ(server.Received(), payload);
}

TEST(IOHandlerWrite, WritingToAPeerThatHasGoneRaisesInsteadOfKillingTheProcess) {
    for (bool reset : {false, true}) {
        std::promise<void> opened;
        // Sharing the future makes it copyable, so the closure that holds it can be copied too.
        // The script's wait is limited, so a failed connect cannot block it forever.
        LoopbackServer server([reset, connected = opened.get_future().share()](LoopbackPeer& peer) {
            // Only once the client's connect is complete: a reset that comes first fails the
            // connect itself (the peer's address is gone), which is not what is tested here.
            connected.wait_for(std::chrono::seconds(5));
            reset ? peer.Reset() : peer.Close();
        });
        auto handler = OpenTo("127.0.0.1", server.Port());
        opened.set_value();
        // The peer must have closed or reset before the first write, otherwise the writes could
        // succeed for a reason unrelated to the test.
        ASSERT_TRUE(server.WaitUntilDone());
        try {
            // A write to a closed peer can succeed locally, since the failure shows once the
            // peer's reset has come back. Repeated writes with pauses give it time to arrive, and
            // both ways of closing must end in the same code.
            for (int i = 0; i < 100; ++i) {
                handler->WriteText(std::string(4096, 'w'));
                LoopbackPeer::Pause(10);
            }
            FAIL() << "every write succeeded";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.SocketErrorCode(), 10054);
            EXPECT_EQ(e.Message(), "Socket Error # 10054\r\nConnection reset by peer.");
        }
    }
}

TEST(IOHandlerConnect, ResolvingAndConnectingAreReported) {
    const struct {
        const char* Host;
        std::vector<std::string> Texts;
    } cases[] = {
        {"localhost", {"Resolving hostname localhost.", "Connecting to 127.0.0.1."}},
        {"127.0.0.1", {"Connecting to 127.0.0.1."}},
    };
    for (const auto& c : cases) {
        LoopbackServer server([](LoopbackPeer&) {});
        TIdIOHandlerStack handler;
        std::vector<std::string> texts;
        // Attached before OpenHandler, which is why the shared open helper is not used: the texts
        // come from the connect itself. A numeric address skips the resolving message.
        handler.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) {
            texts.push_back(text);
        };
        handler.SetHost(c.Host);
        handler.SetPort(server.Port());
        handler.OpenHandler();
        EXPECT_EQ(texts, c.Texts);
        EXPECT_EQ(handler.Endpoint()->PeerPortNumber(), server.Port());
    }
}

TEST(IOHandlerConnect, WithoutHostOpensWithoutASocket) {
    TIdIOHandlerStack handler;
    handler.SetPort(25);
    handler.OpenHandler();
    // Open and connected are separate states: without a host the handler opens but has no socket,
    // and a read ends at once as if the peer had closed.
    EXPECT_TRUE(handler.IsOpen());
    EXPECT_FALSE(handler.HasSocket());
    EXPECT_FALSE(handler.IsConnected());
    try {
        handler.ReadLine();
        FAIL() << "a line was read";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
    }
}

TEST(IOHandlerConnect, NoDelayFollowsUseNagle) {
    LoopbackServer server(Sending(""));
    TIdIOHandlerStack handler;
    // Set before the socket exists, so the choice has to be applied on connecting; the later
    // change has to reach the live socket. The no-delay option is the inverse of Nagle, hence 1
    // for false.
    handler.SetUseNagle(false);
    handler.SetHost("127.0.0.1");
    handler.SetPort(server.Port());
    handler.OpenHandler();
    const auto noDelay = [&] {
        return veltro::test::loopback::TcpNoDelay(handler.Endpoint()->SocketNumber());
    };
    EXPECT_EQ(noDelay(), 1);
    handler.SetUseNagle(true);
    EXPECT_EQ(noDelay(), 0);
}

TEST(IOHandlerConnect, DestinationCombinesHostAndPort) {
    // The handler starts with host "before" and port 110. A port that is not a number gives way to
    // the default 25, while text without a colon leaves both earlier values untouched.
    const struct {
        const char* Text;
        std::string Host;
        int32_t Port;
    } cases[] = {
        {"mail.example.org:2525", "mail.example.org", 2525},
        {"mail.example.org:abc", "mail.example.org", 25},
        {"other.example.org", "before", 110},
    };
    for (const auto& c : cases) {
        TIdIOHandlerStack handler;
        handler.SetDefaultPort(25);
        handler.SetHost("before");
        handler.SetPort(110);
        handler.SetDestination(c.Text);
        EXPECT_EQ(handler.Host(), c.Host) << c.Text;
        EXPECT_EQ(handler.Port(), c.Port) << c.Text;
    }
    TIdIOHandlerStack handler;
    handler.SetDefaultPort(25);
    handler.SetHost("h");
    handler.SetPort(25);
    // In the other direction, a port equal to the default is left out and a different one is
    // appended after a colon.
    EXPECT_EQ(handler.Destination(), "h");
    handler.SetPort(26);
    EXPECT_EQ(handler.Destination(), "h:26");
}

TEST(IOHandlerRead, CaptureLinesUndoesDotStuffingUpToTheEndMarker) {
    LoopbackServer server(Sending("one\r\n..two\r\n.\r\nafter\r\n"));
    auto handler = OpenTo("127.0.0.1", server.Port());
    handler->SetReadTimeout(5000);
    StringList lines;
    // The lone dot ends the capture and is neither counted nor stored, while "..two" loses one
    // dot. Reading "after" next shows that nothing past the marker was consumed.
    EXPECT_EQ(handler->CaptureLines(lines), 2);
    EXPECT_EQ(lines.Text(), "one\r\n.two\r\n");
    EXPECT_EQ(handler->ReadLine(), "after");
}

TEST(IOHandlerRead, ReadIntoStreamUntilClosedTakesEverything) {
    const std::string payload = std::string(70000, 'p') + "end";
    LoopbackServer server(SendingThenClosing(payload));
    auto handler = OpenTo("127.0.0.1", server.Port());
    MemoryStream stream;
    // With -1 and true the length is open, and the peer's close ends the read normally instead of
    // raising.
    handler->ReadIntoStream(stream, -1, true);
    std::string received(static_cast<size_t>(stream.Size()), '\0');
    // The stream stands at its end after being filled, so it must be rewound before its content
    // can be read back.
    stream.SetPosition(0);
    stream.ReadBuffer(received.data(), stream.Size());
    EXPECT_EQ(received, payload);
}

TEST(IOHandlerWrite, StartingBufferingAgainKeepsWhatWasCollected) {
    ScopedRecordingStack recording;
    LoopbackServer server([](LoopbackPeer& peer) { peer.ReceiveCount(6); });
    auto handler = OpenTo("127.0.0.1", server.Port());
    handler->StartWriteBuffering();
    handler->WriteText("abc");
    // Starting again joins the buffering already in progress: "abc" is neither sent nor lost, and
    // one finish sends all six bytes together.
    handler->StartWriteBuffering();
    handler->WriteText("def");
    handler->FinishWriteBuffering();
    EXPECT_EQ(server.Received(), "abcdef");
    EXPECT_EQ(RecordingStack::Sends, std::vector<int64_t>{6});
}

TEST(IOHandlerRead, ReadingFromAHandlerNeverOpenedRaisesInsteadOfWaitingForever) {
    TIdIOHandlerStack handler;
    TIdBytes bytes;
    try {
        // Unlike a handler opened without a host, one that was never opened reports that it is not
        // connected. No read timeout is set, so the error has to come from its state and not from
        // a wait running out.
        handler.ReadIntoBytes(bytes, 4, false);
        FAIL() << "bytes were read";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Not Connected");
    }
    EXPECT_THROW(handler.ReadLine(), EIdException);
}
