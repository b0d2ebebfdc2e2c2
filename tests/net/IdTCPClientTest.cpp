/*
 * Runs the TCP client against loopback sockets through its life: connecting, settings and events,
 * failures, timeouts, disconnecting, and replacing its handler. A test sets host and port, and
 * Connect gives a fresh client its handler; after that, reads and writes go through IOHandler and
 * socket checks through SocketHandler. Tests that depend on what the machine offers, such as an
 * IPv6 loopback, skip themselves when it is lacking.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "net/IdExceptionCore.h"
#include "net/IdIOHandlerStack.h"
#include "net/IdTCPClient.h"
#include "support/Elapsed.h"
#include "support/LoopbackServer.h"
#include "support/LoopbackSockets.h"

using veltro::test::LoopbackPeer;
using veltro::test::LoopbackServer;
using veltro::test::SilentLoopbackEndpoint;
using veltro::test::UnusedLoopbackPort;

namespace {

using veltro::test::Clock;
using veltro::test::MsSince;

// Keeps the connection until the client closes it.
void Idle(LoopbackPeer& peer) {
    peer.ReceiveUntilClosed();
}

// Records the status texts a component reports.
struct StatusLog {
    std::vector<std::string> Texts;
    TIdStatusEvent Handler() {
        return [this](TIdComponent*, TIdStatus, const std::string& text) { Texts.push_back(text); };
    }
};

// A component that notes when a watched component is destroyed.
class Watcher : public Component {
public:
    bool Removed = false;

protected:
    void Notification(Component*, TOperation operation) override {
        // Stays true once set, so a later notification cannot hide a removal. The component
        // argument is ignored, so one Watcher can tell about one watched component.
        Removed = Removed || operation == TOperation::opRemove;
    }
};

// A listener on ::1 at a port the system chooses (port 0 when the system has no IPv6).
class Ipv6Listener {
public:
    // The class accepts no connections: the system completes the TCP handshake for a listening
    // socket by itself, which is enough for Connect to succeed.
    Ipv6Listener() : FSocket(veltro::test::loopback::ListenIpv6(4, FPort)) {}
    ~Ipv6Listener() {
        if (FSocket >= 0) {
            veltro::test::loopback::Close(FSocket);
        }
    }
    Ipv6Listener(const Ipv6Listener&) = delete;
    Ipv6Listener& operator=(const Ipv6Listener&) = delete;
    uint16_t Port() const { return FPort; }

private:
    // Must be declared before FSocket, whose initialiser fills in the port. In the other order the
    // = 0 would run after that call and wipe the port.
    uint16_t FPort = 0;
    int FSocket;
};

class FailingGoodbyeClient : public TIdTCPClient {
public:
    void SayGoodbye() override { throw EIdException("goodbye failed"); }
};

} // namespace

TEST(TCPClient, ConnectMakesAndOwnsOneHandlerAndReportsThroughOneEvent) {
    LoopbackServer server(Idle);
    TIdTCPClient client;
    StatusLog log;
    client.OnStatus = log.Handler();
    client.SetHost("localhost");
    client.SetPort(server.Port());
    client.Connect();
    ASSERT_NE(dynamic_cast<TIdIOHandlerStack*>(client.IOHandler()), nullptr);
    EXPECT_TRUE(client.OwnsIOHandler());
    EXPECT_EQ(client.SocketHandler(), client.IOHandler());
    EXPECT_TRUE(client.IsConnected());
    // The list is compared whole, so a text reported twice, by handler and client, would fail. The
    // second text shows the address that localhost resolved to.
    EXPECT_EQ(log.Texts, (std::vector<std::string>{"Resolving hostname localhost.",
                                                   "Connecting to 127.0.0.1.", "Connected."}));
}

TEST(TCPClient, ConnectingTwiceRaisesAndStaysConnected) {
    LoopbackServer server(Idle);
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.Connect();
    try {
        client.Connect();
        FAIL() << "connected twice";
    } catch (const EIdAlreadyConnected& e) {
        EXPECT_EQ(e.Message(), "Already connected.");
    }
    EXPECT_TRUE(client.IsConnected());
}

TEST(TCPClient, RefusedConnectRaises10061AndClosesTheHandler) {
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(UnusedLoopbackPort());
    try {
        client.Connect();
        FAIL() << "connected to a port nothing listens on";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.SocketErrorCode(), 10061);
        EXPECT_EQ(e.Message(), "Socket Error # 10061\r\nConnection refused.");
    }
    // The failed connect leaves the client with its handler, closed and without a socket, so the
    // same client can be given another port and connect again.
    EXPECT_FALSE(client.IOHandler()->IsOpen());
    EXPECT_FALSE(client.SocketHandler()->HasSocket());
    LoopbackServer server(Idle);
    client.SetPort(server.Port());
    client.Connect();
    EXPECT_TRUE(client.IsConnected());
}

TEST(TCPClient, UnknownHostRaises11001) {
    TIdTCPClient client;
    // A first label longer than DNS allows: refused by the resolver without asking a server.
    client.SetHost(std::string(64, 'a') + ".invalid");
    client.SetPort(25);
    try {
        client.Connect();
        FAIL() << "the name resolved";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.Message(), "Socket Error # 11001\r\nHost not found.");
    }
    EXPECT_FALSE(client.IOHandler()->IsOpen());
}

TEST(TCPClient, DisconnectReportsOnlyWhileTheHandlerIsOpen) {
    TIdTCPClient idle;
    // This client has never connected and so has nothing to close, which Disconnect must accept
    // quietly.
    EXPECT_NO_THROW(idle.Disconnect());

    LoopbackServer server(Idle);
    TIdTCPClient client;
    StatusLog log;
    int disconnectedEvents = 0;
    client.OnDisconnected = [&](Component*) { ++disconnectedEvents; };
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.Connect();
    // Attached after Connect, so the log holds just the disconnect texts. The second Disconnect
    // finds the handler closed and must add neither text nor event.
    client.OnStatus = log.Handler();
    client.Disconnect();
    client.Disconnect();
    EXPECT_EQ(log.Texts, (std::vector<std::string>{"Disconnecting.", "Disconnected."}));
    EXPECT_EQ(disconnectedEvents, 1);
    EXPECT_FALSE(client.SocketHandler()->HasSocket());
}

TEST(TCPClient, DisconnectAfterThePeerClosedReportsNothingMore) {
    LoopbackServer server([](LoopbackPeer& peer) { peer.Close(); });
    TIdTCPClient client;
    StatusLog log;
    client.OnStatus = log.Handler();
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.Connect();
    // Waiting for the peer's script to finish puts its close before the read, so the read meets
    // the end of the connection. That read also closes the handler on this side, which leaves
    // Disconnect nothing to report.
    ASSERT_TRUE(server.WaitUntilDone());
    EXPECT_THROW(client.IOHandler()->ReadLine(), EIdConnClosedGracefully);
    log.Texts.clear();
    client.Disconnect();
    EXPECT_TRUE(log.Texts.empty());
}

TEST(TCPClient, DisconnectClosesEvenWhenTheGoodbyeFails) {
    LoopbackServer server(Idle);
    FailingGoodbyeClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.Connect();
    // The exception has to reach the caller, yet handler and socket must be closed by then, or a
    // failed goodbye would leave the connection open.
    EXPECT_THROW(client.Disconnect(), EIdException);
    EXPECT_FALSE(client.IOHandler()->IsOpen());
    EXPECT_FALSE(client.SocketHandler()->HasSocket());
}

TEST(TCPClient, ReplacingAnOwnedHandlerFreesItButNeverAnOuterOne) {
    LoopbackServer server(Idle);
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.Connect();
    Watcher watcher;
    // The notification is how the test sees that SetIOHandler freed the old handler, since a
    // pointer to it may no longer be used afterwards.
    client.IOHandler()->FreeNotification(&watcher);
    auto outer = std::make_unique<TIdIOHandlerStack>();
    client.SetIOHandler(outer.get());
    EXPECT_TRUE(watcher.Removed);
    EXPECT_FALSE(client.OwnsIOHandler());
    // The new handler is given the host and port that were set on the client before it came.
    EXPECT_EQ(outer->Host(), "127.0.0.1");
    EXPECT_EQ(outer->Port(), server.Port());
    // Destroying a handler the client does not own must clear the client's pointer; otherwise it
    // would dangle, and RequireHandler could not tell that none is there.
    outer.reset();
    EXPECT_EQ(client.IOHandler(), nullptr);
    try {
        client.RequireHandler();
        FAIL() << "a handler was found";
    } catch (const EIdNotConnected& e) {
        EXPECT_EQ(e.Message(), "Not connected.");
    }
}

TEST(TCPClient, SettingsReachTheHandlerAndItsWorkReachesTheClient) {
    LoopbackServer server([](LoopbackPeer& peer) { peer.ReceiveCount(5); });
    TIdTCPClient client;
    // Set while the client has no handler yet, so the values must be kept and handed to the one
    // Connect makes.
    client.SetConnectTimeout(3000);
    client.SetReadTimeout(700);
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.Connect();
    EXPECT_EQ(client.IOHandler()->ConnectTimeout(), 3000);
    EXPECT_EQ(client.IOHandler()->ReadTimeout(), 700);
    int64_t written = 0;
    client.OnWork = [&](TIdComponent* sender, TWorkMode, int64_t count) {
        // The bytes are written through the handler, but the event has to name the client as its
        // sender.
        EXPECT_EQ(sender, &client);
        written = count;
    };
    client.BeginWorkPhase(TWorkMode::wmWrite, 5);
    client.IOHandler()->WriteText("hello");
    client.EndWorkPhase(TWorkMode::wmWrite);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(server.Received(), "hello");
}

TEST(TCPClient, EmptyHostConnectsWithoutNetworkAndTheFirstReadFindsItClosed) {
    TIdTCPClient client;
    StatusLog log;
    client.OnStatus = log.Handler();
    client.SetPort(25);
    // No host is set, so no resolving or connecting text appears and Connect still succeeds; the
    // absent connection shows at the first read.
    client.Connect();
    EXPECT_EQ(log.Texts, std::vector<std::string>{"Connected."});
    EXPECT_THROW(client.IOHandler()->ReadLine(), EIdConnClosedGracefully);
}

TEST(TCPClient, ConnectTimeoutEndsASilentConnect) {
    SilentLoopbackEndpoint silent;
    if (!silent.Available()) {
        GTEST_SKIP() << "this system answers connects to a full listen queue, so no silent "
                        "loopback address is available";
    }
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(silent.Port());
    client.SetConnectTimeout(1000);
    const auto start = Clock::now();
    try {
        client.Connect();
        FAIL() << "connected to a silent address";
    } catch (const EIdConnectTimeout& e) {
        EXPECT_EQ(e.Message(), "Connect timed out.");
    }
    // The bounds around the 1000 ms timeout leave room for a wake-up 100 ms early and for almost
    // two seconds of delay on a busy machine.
    EXPECT_GE(MsSince(start), 900);
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_FALSE(client.SocketHandler()->HasSocket());
}

TEST(TCPClient, ConnectTimeoutPassesSuccessAndFailureOfTheConnectThrough) {
    LoopbackServer server(Idle);
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.SetConnectTimeout(2000);
    client.Connect();
    EXPECT_TRUE(client.IsConnected());
    client.Disconnect();

    // A refusal arrives well within the 2000 ms and has to surface as the socket error, not as a
    // timeout. The same client is used again after its Disconnect and keeps its timeout.
    client.SetPort(UnusedLoopbackPort());
    try {
        client.Connect();
        FAIL() << "connected to a port nothing listens on";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.Message(), "Socket Error # 10061\r\nConnection refused.");
    }
}

namespace {

TEST(TCPClient, Ipv6LiteralConnectsOverIpv6) {
    Ipv6Listener listener;
    if (listener.Port() == 0) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // Both spellings name the same address, so both must give the same peer text, with all eight
    // groups written out.
    for (const std::string host : {"::1", "0:0:0:0:0:0:0:1"}) {
        TIdTCPClient client;
        client.SetHost(host);
        client.SetPort(listener.Port());
        client.Connect(); // the default IPVersion is IPv4: the literal decides
        auto* handler = dynamic_cast<TIdIOHandlerStack*>(client.IOHandler());
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->Endpoint()->IPVersion(), TIdIPVersion::Id_IPv6) << host;
        EXPECT_EQ(handler->Endpoint()->PeerAddressText(), "0:0:0:0:0:0:0:1") << host;
        // The literal decides the endpoint's version for the connection; the handler's own setting
        // keeps its value.
        EXPECT_EQ(handler->IPVersion(), TIdIPVersion::Id_IPv4) << host;
        client.Disconnect();
    }
}

TEST(TCPClient, NameWhoseIpv4AddressRefusesIsTriedAtItsIpv6Address) {
    Ipv6Listener listener;
    // The stack exists while a component is alive, and the lookup below runs before the client is
    // made.
    TIdComponent user;
    std::string ipv6;
    try {
        // Either failure leaves ipv6 empty, which the check below turns into a skip.
        ipv6 = GStack()->LookupHostAddress("localhost", TIdIPVersion::Id_IPv6);
    } catch (const EIdSocketError&) {
    } catch (const EIdIPv6Unavailable&) {
        // A Windows without Wship6.dll (Wine) resolves no IPv6 names.
    }
    if (listener.Port() == 0 || ipv6.empty()) {
        GTEST_SKIP() << "localhost has no IPv6 address here";
    }
    // Nothing listens on 127.0.0.1 at that port; ::1 answers.
    TIdTCPClient client;
    client.SetHost("localhost");
    client.SetPort(listener.Port());
    client.Connect();
    auto* handler = dynamic_cast<TIdIOHandlerStack*>(client.IOHandler());
    // An IPv6 endpoint after a successful connect shows that the refused IPv4 attempt was followed
    // by one over IPv6.
    EXPECT_EQ(handler->Endpoint()->IPVersion(), TIdIPVersion::Id_IPv6);
    client.Disconnect();
}

} // namespace
