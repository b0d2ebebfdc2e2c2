// One socket with its local and peer addresses: created through the socket stack, bound to
// a local address and port (or the first free port of a range), connected, tested for
// readability and closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/IdStack.h"
#include "platform/Collection.h"

class TIdSocketHandle : public CollectionItem {
public:
    /// A handle without a socket, with cleared addresses and the port range 0..0.
    explicit TIdSocketHandle(CollectionBase* collection = nullptr);
    /// Closes any socket the handle still has.
    ~TIdSocketHandle() override;

    /// Copies the local and peer addresses and the IP version.
    void Assign(const TIdSocketHandle& source);

    /// The local address: before binding the one to bind to, afterwards the actual one.
    const std::string& IP() const { return FIP; }
    void SetIP(const std::string& value) { FIP = value; }
    /// The local port, with the same double role as IP.
    int32_t Port() const { return FPort; }
    void SetPort(int32_t value) { FPort = value; }
    int32_t ClientPortMin() const { return FClientPortMin; }
    void SetClientPortMin(int32_t value) { FClientPortMin = value; }
    int32_t ClientPortMax() const { return FClientPortMax; }
    void SetClientPortMax(int32_t value) { FClientPortMax = value; }
    TIdIPVersion IPVersion() const { return FIPVersion; }
    /// A different version while a socket exists raises EIdCannotSetIPVersionWhenConnected.
    void SetIPVersion(TIdIPVersion value);

    TIdStackSocketHandle SocketNumber() const { return FSocketNumber; }
    bool HasSocket() const { return FHasSocket; }
    /// The peer to connect to; after the connect, the actual peer.
    const std::string& PeerAddressText() const { return FPeerAddressText; }
    int32_t PeerPortNumber() const { return FPeerPortNumber; }

    /// Forgets the socket without closing it and clears the peer (and with clearLocal the
    /// local) address; the IP version returns to IPv4.
    void ClearState(bool clearLocal);
    /// Takes the socket number (Id_INVALID_SOCKET: none) and makes a fresh readable list.
    void AdoptSocket(TIdStackSocketHandle socketNumber);
    /// Closes any socket, then creates a new one of the type and protocol.
    void CreateSocketOfType(int type, int protocol);
    /// Stops sending and closes the socket, if there is one.
    virtual void CloseOwnSocket();
    /// Binds to IP and Port, or to the highest free port of the client port range. Failures
    /// raise EIdCouldNotBindSocket, EIdInvalidPortRange or EIdCanNotBindPortInRange.
    void BindLocal();
    void SetPeerTarget(const std::string& address, int32_t port);
    /// Connects to the peer target, then reads back the actual local and peer addresses.
    virtual void ConnectToPeer();
    int32_t ReceiveInto(TIdBytes& buffer);
    /// Sends the bytes; returns how many the socket accepted.
    int32_t SendFrom(std::span<const uint8_t> bytes);
    /// Whether the socket is readable within the time-out (-2: no limit, 0: poll); without a
    /// socket raises EIdConnClosedGracefully.
    bool IsReadable(int32_t timeoutMs);

private:
    /// One bind attempt to IP and the port; true on success, which reads back the address.
    bool TryBind(int32_t port);

    std::string FIP;
    int32_t FPort = 0;
    int32_t FClientPortMin = 0;
    int32_t FClientPortMax = 0;
    TIdIPVersion FIPVersion = TIdIPVersion::Id_IPv4;
    TIdStackSocketHandle FSocketNumber = Id_INVALID_SOCKET;
    bool FHasSocket = false;
    std::string FPeerAddressText;
    int32_t FPeerPortNumber = 0;
    std::unique_ptr<TIdSocketList> FReadList;
    bool FOverlapped = false;
};
