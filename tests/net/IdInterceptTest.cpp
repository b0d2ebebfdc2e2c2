/*
 * Checks that an intercept set on a TCP client hears about connect, traffic and disconnect, can
 * rewrite received bytes, and can be destroyed while the connection is open. A test starts a
 * loopback server with a scripted peer, hangs callbacks on an intercept, and builds a
 * ConnectedClient that connects at once. Reads and writes on the handler then drive the callbacks,
 * whose effects are compared afterwards.
 */
#include <gtest/gtest.h>

#include "net/IdIntercept.h"
#include "net/IdTCPClient.h"
#include "support/LoopbackServer.h"

using veltro::test::LoopbackPeer;
using veltro::test::LoopbackServer;

namespace {

// Records, in order, what the intercept was told.
struct InterceptLog {
    std::vector<std::string> Events;

    // The callbacks capture this, so the log must stay at its address for as long as the
    // connection can report.
    void Attach(TIdConnectionIntercept& intercept) {
        intercept.OnConnect = [this](TIdConnectionIntercept*) { Events.push_back("connect"); };
        intercept.OnDisconnect = [this](TIdConnectionIntercept*) {
            Events.push_back("disconnect");
        };
        intercept.OnSend = [this](TIdConnectionIntercept*, std::span<const uint8_t> bytes) {
            Events.push_back("send " + std::string(bytes.begin(), bytes.end()));
        };
        intercept.OnReceive = [this](TIdConnectionIntercept*, TIdBytes& bytes) {
            Events.push_back("receive " + std::string(bytes.begin(), bytes.end()));
        };
    }
};

// The intercept is set on the client before it has a handler: the handler it makes at
// connect gets it.
struct ConnectedClient {
    // Must be declared before Handler: members are initialised in declaration order, and Handler
    // is bound by connecting this client.
    TIdTCPClient Client;
    TIdIOHandler& Handler;

    ConnectedClient(uint16_t port, TIdConnectionIntercept* intercept)
        : Handler(Connected(Client, port, intercept)) {}

    static TIdIOHandler& Connected(TIdTCPClient& client, uint16_t port,
                                   TIdConnectionIntercept* intercept) {
        client.SetIntercept(intercept);
        client.SetHost("127.0.0.1");
        client.SetPort(port);
        client.Connect();
        return *client.IOHandler();
    }
};

// Works in lock step with the client: the 250 reply is fixed text, sent once a full line has come
// in, so the greeting and the reply cannot merge into one receive event.
void GreetThenEcho(LoopbackPeer& peer) {
    peer.Send("220 hello\r\n");
    peer.ReceiveUntil("\r\n");
    peer.Send("250 got it\r\n");
    peer.ReceiveUntilClosed();
}

} // namespace

TEST(ConnectionIntercept, SeesConnectSendReceiveAndDisconnectInOrder) {
    LoopbackServer server(GreetThenEcho);
    TIdConnectionIntercept intercept;
    InterceptLog log;
    log.Attach(intercept);
    ConnectedClient connected(server.Port(), &intercept);

    EXPECT_EQ(connected.Handler.ReadLine(), "220 hello");
    connected.Handler.WriteLine("NOOP");
    EXPECT_EQ(connected.Handler.ReadLine(), "250 got it");
    connected.Client.Disconnect(false);

    EXPECT_EQ(intercept.Connection(), &connected.Client);
    EXPECT_EQ(log.Events,
              (std::vector<std::string>{"connect", "receive 220 hello\r\n", "send NOOP\r\n",
                                        "receive 250 got it\r\n", "disconnect"}));
}

TEST(ConnectionIntercept, MayReplaceReceivedBytesBeforeTheyAreRead) {
    LoopbackServer server(GreetThenEcho);
    TIdConnectionIntercept intercept;
    intercept.OnReceive = [](TIdConnectionIntercept*, TIdBytes& bytes) {
        // 37 bytes take the place of the 11 in the greeting, so the buffer has to grow. The new
        // text keeps the CR LF that ends the line for ReadLine.
        const std::string replaced = "220 replaced and longer than before\r\n";
        bytes.assign(replaced.begin(), replaced.end());
    };
    ConnectedClient connected(server.Port(), &intercept);

    EXPECT_EQ(connected.Handler.ReadLine(), "220 replaced and longer than before");
}

TEST(ConnectionIntercept, DestroyedInterceptIsForgottenByTheHandler) {
    LoopbackServer server(GreetThenEcho);
    auto intercept = std::make_unique<TIdConnectionIntercept>();
    ConnectedClient connected(server.Port(), intercept.get());
    // The connection is still open here, so both the client and its handler must drop their
    // pointers; the exchange then goes on without an intercept.
    intercept.reset();

    EXPECT_EQ(connected.Client.Intercept(), nullptr);
    EXPECT_EQ(connected.Handler.Intercept(), nullptr);
    EXPECT_EQ(connected.Handler.ReadLine(), "220 hello");
    connected.Handler.WriteLine("NOOP");
    EXPECT_EQ(connected.Handler.ReadLine(), "250 got it");
}
