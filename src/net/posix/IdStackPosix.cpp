/*
 * Carries the socket stack's operations to the Sys functions, turning address text and a port into
 * a SocketAddress on the way in and back again on the way out. The constructor starts the socket
 * layer once per process, so a stack object must exist before sockets are used. Operations such as
 * bind and connect check their results here, while the Raw methods hand back the system's result
 * for the caller to judge. The socket list waits on a snapshot of its handles and raises through
 * the shared stack.
 */
#include "net/posix/IdStackPosix.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <bit>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

namespace {

std::atomic<bool> GSocketsStarted{false};
std::mutex GStartLock;

// The lock makes a second thread wait until the first has finished starting. The flag is set last:
// a failed start raises with it still false, and the next constructor tries again.
void StartSocketsOnce() {
    std::lock_guard<std::mutex> guard(GStartLock);
    if (GSocketsStarted) {
        return;
    }
    RaiseUnless<EIdStackInitializationFailed>(SysStartSockets(), RSWinsockInitializationError);
    GSocketsStarted = true;
}

// Reversing the bytes twice gives the first value back, so HostToNetwork and NetworkToHost share
// this. On a little-endian machine 0x0102030405060708 becomes 0x0807060504030201; on a big-endian
// one it is returned as it is.
uint64_t SwapToBigEndian(uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        return __builtin_bswap64(value);
    }
    return value;
}

} // namespace

TIdStackPosix::TIdStackPosix() {
    StartSocketsOnce();
}

std::unique_ptr<TIdStack> TIdStackPosix::MakeInstance() {
    return std::make_unique<TIdStackPosix>();
}

std::string TIdStackPosix::LookupHostAddress(const std::string& name, TIdIPVersion ipVersion) {
    // Checked before the lookup, so that missing IPv6 support raises its own exception rather than
    // a resolver error.
    RaiseIf<EIdIPv6Unavailable>(ipVersion == TIdIPVersion::Id_IPv6 && !SupportsIPv6(),
                                RSIPv6Unavailable);
    SocketAddress found;
    const int32_t result = SysLookupHost(name, AddressFamilyOf(ipVersion), found);
    if (result >= SocketErrorCode::TryAgain && result <= SocketErrorCode::NoData) {
        // These numbers have no text of their own: the resolver's says what happened.
        throw EIdSocketError(result, Format(RSStackError, {result, SysLastResolverErrorText()}));
    }
    if (result != 0) {
        RaiseForErrorCode(result);
    }
    return AddressToText(found.Bytes, ipVersion);
}

std::string TIdStackPosix::ReadHostName() {
    return SysHostName();
}

SocketAddress TIdStackPosix::MakeAddress(const std::string& address, TIdIPVersion ipVersion,
                                         int32_t port) {
    // The range check must come before the cast below, which would turn 65536 into 0. The port is
    // stored as a plain number, with no byte swap here, and ReadAddress takes it back the same
    // way.
    RaiseIfOutside<ERangeError>(port, 0, 65535, RSRangeCheckError);
    SocketAddress native;
    native.Family = AddressFamilyOf(ipVersion);
    native.Port = static_cast<uint16_t>(port);
    // An empty text is not parsed and leaves Bytes as SocketAddress sets them up.
    if (!address.empty() && !TextToAddress(address, ipVersion, native.Bytes)) {
        RaiseForErrorCode(SocketErrorCode::AddressNotAvailable);
    }
    return native;
}

// The family picks how Bytes are read. A family other than these two raises before address or port
// is changed.
void TIdStackPosix::ReadAddress(const SocketAddress& native, std::string& address, int32_t& port) {
    if (native.Family == Id_PF_INET4) {
        address = AddressToText(native.Bytes, TIdIPVersion::Id_IPv4);
    } else if (native.Family == Id_PF_INET6) {
        address = AddressToText(native.Bytes, TIdIPVersion::Id_IPv6);
    } else {
        RaiseError<EIdIPVersionUnsupported>(RSIPVersionUnsupported);
    }
    port = native.Port;
}

// MakeAddress runs first, so a bad port or address raises before the system is asked.
void TIdStackPosix::BindSocket(TIdStackSocketHandle handle, const std::string& address,
                               TIdIPVersion ipVersion, int32_t port) {
    CheckCallResult(SysBind(handle, MakeAddress(address, ipVersion, port)));
}

void TIdStackPosix::ConnectSocket(TIdStackSocketHandle handle, const std::string& address,
                                  TIdIPVersion ipVersion, int32_t port) {
    CheckCallResult(SysConnect(handle, MakeAddress(address, ipVersion, port)));
}

void TIdStackPosix::Shutdown(TIdStackSocketHandle handle, int how) {
    RawShutdown(handle, how);
}

// The result of the shutdown is not looked at, so the handle is closed even when the shutdown
// fails, as it does on a socket that is not connected.
void TIdStackPosix::ShutdownAndClose(TIdStackSocketHandle handle) {
    RawShutdown(handle, Id_SD_Send);
    RawClose(handle);
}

void TIdStackPosix::PeerAddress(TIdStackSocketHandle handle, std::string& address, int32_t& port) {
    SocketAddress native;
    CheckCallResult(SysGetPeerName(handle, native));
    ReadAddress(native, address, port);
}

void TIdStackPosix::LocalSocketAddress(TIdStackSocketHandle handle, std::string& address,
                                       int32_t& port) {
    SocketAddress native;
    CheckCallResult(SysGetSockName(handle, native));
    ReadAddress(native, address, port);
}

uint16_t TIdStackPosix::HostToNetwork(uint16_t value) {
    return htons(value);
}

uint32_t TIdStackPosix::HostToNetwork(uint32_t value) {
    return htonl(value);
}

uint64_t TIdStackPosix::HostToNetwork(uint64_t value) {
    return SwapToBigEndian(value);
}

uint16_t TIdStackPosix::NetworkToHost(uint16_t value) {
    return ntohs(value);
}

uint32_t TIdStackPosix::NetworkToHost(uint32_t value) {
    return ntohl(value);
}

uint64_t TIdStackPosix::NetworkToHost(uint64_t value) {
    return SwapToBigEndian(value);
}

int32_t TIdStackPosix::GetIntOption(TIdStackSocketHandle handle, int level, int name) {
    int value = 0;
    CheckCallResult(RawGetSockOpt(handle, level, name, value));
    return value;
}

void TIdStackPosix::SetIntOption(TIdStackSocketHandle handle, int level, int name, int32_t value) {
    CheckCallResult(RawSetSockOpt(handle, level, name, value));
}

void TIdStackPosix::SetSendTimeout(TIdStackSocketHandle handle, int32_t timeoutMs) {
    CheckCallResult(SysSetSendTimeout(handle, std::max(timeoutMs, 0)));
}

bool TIdStackPosix::SupportsIPv6() {
    return SysIPv6Available();
}

// The service table comes first, and a negative result leads to the second try, where the text
// itself may be the port: "8080" gives 8080, while text that is not numeric raises.
int32_t TIdStackPosix::ServicePort(const std::string& serviceName) {
    const int32_t port = SysServicePort(serviceName);
    if (port >= 0) {
        return port;
    }
    RaiseUnless<EIdInvalidServiceName>(IsNumericText(serviceName),
                                       Format(RSInvalidServiceName, {serviceName}));
    return static_cast<int32_t>(TextToInt(serviceName, 0));
}

std::string TIdStackPosix::SocketErrorText(int32_t code) {
    return code == Id_WSAHOST_NOT_FOUND ? std::string(RSStackHOST_NOT_FOUND)
                                        : TIdStackBSDBase::SocketErrorText(code);
}

// The leading :: picks the free function; without it the method would call itself without end.
int32_t TIdStackPosix::LastSocketError() {
    return ::LastSocketError();
}

int TIdStackPosix::RawSocket(int32_t family, int type, int protocol, bool) {
    return SysSocket(family, type, protocol);
}

int64_t TIdStackPosix::RawReceive(TIdStackSocketHandle handle, void* buffer, int64_t count) {
    return SysRecv(handle, buffer, count);
}

int64_t TIdStackPosix::RawSend(TIdStackSocketHandle handle, const void* buffer, int64_t count) {
    return SysSend(handle, buffer, count);
}

int TIdStackPosix::RawShutdown(TIdStackSocketHandle handle, int how) {
    return SysShutdown(handle, how);
}

int TIdStackPosix::RawClose(TIdStackSocketHandle handle) {
    return SysClose(handle);
}

int TIdStackPosix::RawSetSockOpt(TIdStackSocketHandle handle, int level, int name, int value) {
    return SysSetSockOpt(handle, level, name, value);
}

int TIdStackPosix::RawGetSockOpt(TIdStackSocketHandle handle, int level, int name, int& value) {
    return SysGetSockOpt(handle, level, name, value);
}

// A negative time becomes -1 whatever its size. No ready socket within the time gives false, while
// a failed wait raises.
bool TIdSocketListPosix::WaitReadable(int32_t timeoutMs) {
    const auto handles = Snapshot();
    const int ready = SysWaitReadable(handles.data(), static_cast<int>(handles.size()),
                                      timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0) {
        GBSDStack()->RaiseForErrorCode(::LastSocketError());
    }
    return ready > 0;
}

std::unique_ptr<TIdSocketList> TIdSocketListPosix::MakeInstance() {
    return std::make_unique<TIdSocketListPosix>();
}

// The Windows source defines this function and the next one too, so a program can link just one of
// the two.
std::unique_ptr<TIdStack> MakePlatformStack() {
    return TIdStackPosix::MakeInstance();
}

std::unique_ptr<TIdSocketList> MakePlatformSocketList() {
    return TIdSocketListPosix::MakeInstance();
}
