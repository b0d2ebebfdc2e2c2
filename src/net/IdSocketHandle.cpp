/*
 * Drives one socket through its life by calls to the stack that GStack returns: CreateSocketOfType
 * makes it, BindLocal fixes the local end, SetPeerTarget and ConnectToPeer the remote one, and
 * CloseOwnSocket ends it. AdoptSocket keeps the socket number, the has-socket flag and the
 * one-entry readable list in step. The address fields first hold what is requested and are then
 * overwritten with what the system reports.
 */
#include "net/IdSocketHandle.h"

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdStackBSDBase.h"

TIdSocketHandle::TIdSocketHandle(CollectionBase* collection) : CollectionItem(collection) {
    ClearState(true);
}

TIdSocketHandle::~TIdSocketHandle() {
    // The stack instance must still exist here, so a handle that has a socket has to go before the
    // stack is freed.
    if (FHasSocket) {
        GStack()->ShutdownAndClose(FSocketNumber);
    }
}

void TIdSocketHandle::Assign(const TIdSocketHandle& source) {
    FIP = source.FIP;
    FPort = source.FPort;
    FPeerAddressText = source.FPeerAddressText;
    FPeerPortNumber = source.FPeerPortNumber;
    FIPVersion = source.FIPVersion;
}

void TIdSocketHandle::SetIPVersion(TIdIPVersion value) {
    if (value == FIPVersion) {
        return;
    }
    RaiseIf<EIdCannotSetIPVersionWhenConnected>(FHasSocket, RSCannotSetIPVersionWhenConnected);
    FIPVersion = value;
}

void TIdSocketHandle::ClearState(bool clearLocal) {
    FSocketNumber = Id_INVALID_SOCKET;
    FHasSocket = false;
    FReadList.reset();
    FPeerAddressText.clear();
    FPeerPortNumber = 0;
    FIPVersion = TIdIPVersion::Id_IPv4;
    if (clearLocal) {
        FIP.clear();
        FPort = 0;
    }
}

void TIdSocketHandle::AdoptSocket(TIdStackSocketHandle socketNumber) {
    FSocketNumber = socketNumber;
    // The flag and the list change together: FReadList is set exactly when there is a socket,
    // which IsReadable relies on.
    FHasSocket = socketNumber != Id_INVALID_SOCKET;
    FReadList.reset();
    if (FHasSocket) {
        FReadList = TIdSocketList::CreateSocketList();
        FReadList->Add(socketNumber);
    }
}

void TIdSocketHandle::CreateSocketOfType(int type, int protocol) {
    // The old socket goes first, so if creation raises, the handle is left without any socket.
    CloseOwnSocket();
    AdoptSocket(GStack()->CreateSocket(type, protocol, FOverlapped, FIPVersion));
}

void TIdSocketHandle::CloseOwnSocket() {
    if (!FHasSocket) {
        return;
    }
    // Cleared before the close, so that an exception from it cannot lead the destructor to close
    // the same number again.
    FHasSocket = false;
    GStack()->ShutdownAndClose(FSocketNumber);
    AdoptSocket(Id_INVALID_SOCKET);
}

bool TIdSocketHandle::TryBind(int32_t port) {
    try {
        GStack()->BindSocket(FSocketNumber, FIP, FIPVersion, port);
        // Reads back the real address: after a bind to port 0 this is where FPort receives the
        // port the system chose.
        GStack()->LocalSocketAddress(FSocketNumber, FIP, FPort);
        return true;
    } catch (const Exception&) {
        // A failed attempt only means this address or port is not available.
        return false;
    }
}

void TIdSocketHandle::BindLocal() {
    // A fixed port wins over the range, and a range with either end 0 counts as not set; with
    // FPort 0 the system then picks the port.
    if (FPort != 0 || FClientPortMin == 0 || FClientPortMax == 0) {
        RaiseUnless<EIdCouldNotBindSocket>(TryBind(FPort), RSCouldNotBindSocket);
        return;
    }
    RaiseIf<EIdInvalidPortRange>(FClientPortMax < FClientPortMin,
                                 Format(RSInvalidPortRange, {FClientPortMin, FClientPortMax}));
    // Goes from the top down: a range of 5000 to 5002 tries 5002, 5001, 5000 and stops at the
    // first that binds.
    for (int32_t port = FClientPortMax; port >= FClientPortMin; --port) {
        FPort = port;
        if (TryBind(port)) {
            return;
        }
    }
    RaiseError<EIdCanNotBindPortInRange>(
        Format(RSCannotBindRange, {FClientPortMin, FClientPortMax}));
}

void TIdSocketHandle::SetPeerTarget(const std::string& address, int32_t port) {
    FPeerAddressText = address;
    FPeerPortNumber = port;
}

void TIdSocketHandle::ConnectToPeer() {
    GStack()->ConnectSocket(FSocketNumber, FPeerAddressText, FIPVersion, FPeerPortNumber);
    // An unbound socket gets its local address during the connect, so it can be read only now.
    GStack()->LocalSocketAddress(FSocketNumber, FIP, FPort);
    try {
        GStack()->PeerAddress(FSocketNumber, FPeerAddressText, FPeerPortNumber);
    } catch (const EIdSocketError& e) {
        // A socket that was connected a moment ago and is not now: the peer reset it.
        if (e.SocketErrorCode() != SocketErrorCode::NotConnected) {
            throw;
        }
        GBSDStack()->RaiseForErrorCode(SocketErrorCode::ConnectionReset);
    }
}

int32_t TIdSocketHandle::ReceiveInto(TIdBytes& buffer) {
    return GStack()->ReceiveBytes(FSocketNumber, buffer);
}

int32_t TIdSocketHandle::SendFrom(std::span<const uint8_t> bytes) {
    return GStack()->SendBytes(FSocketNumber, bytes);
}

bool TIdSocketHandle::IsReadable(int32_t timeoutMs) {
    // Must come before the wait, since without a socket FReadList is null.
    RaiseUnless<EIdConnClosedGracefully>(FHasSocket, RSConnectionClosedGracefully);
    return FReadList->WaitReadable(timeoutMs);
}
