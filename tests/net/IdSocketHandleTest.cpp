/*
 * Exercises the socket handle against real loopback sockets: choosing a port from a client range,
 * the errors when binding fails, reading back addresses after a connect, and the lock on the IP
 * version while a socket exists. The range tests first occupy ports with PortBlocker objects, then
 * create a socket, set address and ports, and call BindLocal. The fixture keeps a component alive
 * so that a socket stack exists while the handle is used.
 */
#include <gtest/gtest.h>

#include "net/IdComponent.h"
#include "net/IdExceptionCore.h"
#include "net/IdSocketHandle.h"
#include "support/LoopbackServer.h"
#include "support/LoopbackSockets.h"

using veltro::test::LoopbackPeer;
using veltro::test::LoopbackServer;

namespace {

// Holds a port on 127.0.0.1 so that a bind there fails.
class PortBlocker {
public:
    // A negative socket means the port could not be had; Bound reports that, and the destructor
    // then has nothing to close.
    explicit PortBlocker(uint16_t port) : FSocket(veltro::test::loopback::BindLoopback(port)) {}
    ~PortBlocker() {
        if (FSocket >= 0) {
            veltro::test::loopback::Close(FSocket);
        }
    }
    // A copy would close the same socket a second time.
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;
    bool Bound() const { return FSocket >= 0; }

private:
    int FSocket;
};

// Three consecutive ports of which the upper two are blocked and the lowest is free.
struct PortRange {
    uint16_t Low = 0;
    std::unique_ptr<PortBlocker> Middle;
    std::unique_ptr<PortBlocker> High;
};

// Retries up to 20 times because the ports above an unused one may belong to another program. If
// no attempt works, the failure is recorded and a range with Low 0 comes back, so the calling test
// goes on running.
PortRange RangeWithUpperPortsTaken() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        PortRange range;
        range.Low = veltro::test::UnusedLoopbackPort();
        // Low + 2 must still fit in 16 bits: 65533 gives 65535, whereas 65534 would wrap to 0.
        if (range.Low > 65533) {
            continue;
        }
        range.Middle = std::make_unique<PortBlocker>(range.Low + 1);
        range.High = std::make_unique<PortBlocker>(range.Low + 2);
        // The temporary blocker proves that Low can be bound and releases it at the end of the
        // condition, leaving it free for the test.
        if (range.Middle->Bound() && range.High->Bound() && PortBlocker(range.Low).Bound()) {
            return range;
        }
    }
    ADD_FAILURE() << "no three consecutive loopback ports could be arranged";
    return {};
}

class SocketHandle : public ::testing::Test {
protected:
    // Declared before FHandle, so it is destroyed after it.
    TIdComponent FStackUser; // keeps the socket stack alive
    TIdSocketHandle FHandle;

    void CreateSocket() { FHandle.CreateSocketOfType(Id_SOCK_STREAM, 0); }
};

} // namespace

TEST_F(SocketHandle, BindsTheHighestFreePortOfTheRange) {
    PortRange range = RangeWithUpperPortsTaken();
    CreateSocket();
    FHandle.SetIP("127.0.0.1");
    FHandle.SetClientPortMin(range.Low);
    FHandle.SetClientPortMax(range.Low + 2);
    // With Low + 1 and Low + 2 held, Low is the one port of the range that can still be bound.
    FHandle.BindLocal();
    EXPECT_EQ(FHandle.Port(), range.Low);
    EXPECT_EQ(FHandle.IP(), "127.0.0.1");
}

TEST_F(SocketHandle, ARangeWithEveryPortTakenRaises) {
    PortRange range = RangeWithUpperPortsTaken();
    CreateSocket();
    FHandle.SetIP("127.0.0.1");
    FHandle.SetClientPortMin(range.Low + 1);
    FHandle.SetClientPortMax(range.Low + 2);
    try {
        FHandle.BindLocal();
        FAIL() << "bound inside a taken range";
    } catch (const EIdCanNotBindPortInRange& e) {
        EXPECT_EQ(e.Message(), "Can not bind in port range (" + std::to_string(range.Low + 1) +
                                   " - " + std::to_string(range.Low + 2) + ")");
    }
}

TEST_F(SocketHandle, AnInvertedRangeRaises) {
    CreateSocket();
    FHandle.SetClientPortMin(6000);
    FHandle.SetClientPortMax(5000);
    try {
        FHandle.BindLocal();
        FAIL() << "bound with an inverted range";
    } catch (const EIdInvalidPortRange& e) {
        EXPECT_EQ(e.Message(), "Invalid Port Range (6000 - 5000)");
    }
}

TEST_F(SocketHandle, AFixedPortIgnoresTheRangeAndFailuresGetTheFixedText) {
    PortRange range = RangeWithUpperPortsTaken();
    const struct {
        const char* IP;
        int32_t Port;
        int32_t RangeMin;
    } cases[] = {
        {"127.0.0.1", range.Low + 2, range.Low}, // taken, though the range below it is free
        {"192.0.2.1", 0, 0},                     // not an address of this machine
    };
    for (const auto& c : cases) {
        CreateSocket();
        FHandle.SetIP(c.IP);
        FHandle.SetPort(c.Port);
        FHandle.SetClientPortMin(c.RangeMin);
        FHandle.SetClientPortMax(range.Low);
        try {
            FHandle.BindLocal();
            FAIL() << "bound to " << c.IP << ":" << c.Port;
        } catch (const EIdCouldNotBindSocket& e) {
            // The text is the same for both cases, although in the second it is the address that
            // cannot be used.
            EXPECT_EQ(e.Message(), "Could not bind socket. Address and port are already in use.");
        }
    }
}

TEST_F(SocketHandle, ConnectReadsBackTheActualAddresses) {
    LoopbackServer server([](LoopbackPeer&) {});
    CreateSocket();
    // No address or port is set before this bind, so the checks on IP and Port below can pass only
    // if the handle reads the real local values back.
    FHandle.BindLocal();
    FHandle.SetPeerTarget("127.0.0.1", server.Port());
    FHandle.ConnectToPeer();
    EXPECT_EQ(FHandle.IP(), "127.0.0.1");
    EXPECT_GT(FHandle.Port(), 0);
    EXPECT_EQ(FHandle.PeerAddressText(), "127.0.0.1");
    EXPECT_EQ(FHandle.PeerPortNumber(), server.Port());
}

TEST_F(SocketHandle, ReadableTestWithoutASocketRaises) {
    CreateSocket();
    FHandle.CloseOwnSocket();
    EXPECT_FALSE(FHandle.HasSocket());
    EXPECT_THROW(FHandle.IsReadable(0), EIdConnClosedGracefully);
}

TEST_F(SocketHandle, IPVersionCannotChangeWhileASocketExists) {
    CreateSocket();
    try {
        FHandle.SetIPVersion(TIdIPVersion::Id_IPv6);
        FAIL() << "the version changed";
    } catch (const EIdCannotSetIPVersionWhenConnected& e) {
        EXPECT_EQ(e.Message(), "Cannot change IPVersion when connected");
    }
    // Setting the version the handle already has is accepted even with a socket; a real change has
    // to wait until the socket is closed.
    FHandle.SetIPVersion(TIdIPVersion::Id_IPv4);
    FHandle.CloseOwnSocket();
    FHandle.SetIPVersion(TIdIPVersion::Id_IPv6);
    EXPECT_EQ(FHandle.IPVersion(), TIdIPVersion::Id_IPv6);
}
