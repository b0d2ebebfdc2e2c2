/*
 * Implements the socket stack on Winsock, reached through the IdWinSock2 and IdWship6 wrappers
 * that the first stack object loads and starts. Two helpers, MakeAddress and ReadAddress,
 * translate between address text with a host-order port and the native structures. A connect runs
 * without blocking and polls in short steps, sharing the FConnects table with Shutdown so that
 * another thread can end it. Methods such as BindSocket turn failures into exceptions, while the
 * Raw methods return Winsock's results and leave the error to LastSocketError.
 */
#include "net/windows/IdStackWindows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/windows/IdWinSock2.h"
#include "net/windows/IdWship6.h"

namespace {

constexpr WORD WinsockVersion = 0x0202;
constexpr int MachineNameLength = 250;

/// Starts the library once per process and cleans it up when the process ends.
class TWinsockStart {
public:
    // Cleanup has to come before the unloading, since WSACleanup is itself called through the
    // loaded library and would throw without it. After a failed start there is nothing to clean
    // up, but a library already loaded is still let go.
    ~TWinsockStart() {
        if (FStarted) {
            IdWinSock2::WSACleanup();
        }
        IdWship6::UnloadWship6();
        IdWinSock2::UnloadWinsock();
    }

    // WSAStartup needs the loaded library, hence the order. The flag is set last, so a start that
    // raises is tried again by the next constructor, where LoadWinsock returns at once if the
    // library is already there.
    void StartOnce() {
        std::lock_guard<std::mutex> guard(FLock);
        if (FStarted) {
            return;
        }
        IdWinSock2::LoadWinsock();
        WSADATA data{};
        RaiseUnless<EIdStackInitializationFailed>(
            IdWinSock2::WSAStartup(WinsockVersion, &data) == 0, RSWinsockInitializationError);
        IdWship6::LoadWship6();
        FStarted = true;
    }

private:
    std::mutex FLock;
    bool FStarted = false;
};

// Created on the first call, which C++ guards against two threads at once, and destroyed when the
// process ends. A program that makes no stack never creates it.
TWinsockStart& WinsockStart() {
    static TWinsockStart start;
    return start;
}

// Widening through intptr_t keeps the sign, so a signed handle of -1 becomes a SOCKET with all
// bits set, which is INVALID_SOCKET.
SOCKET Native(TIdStackSocketHandle handle) {
    return static_cast<SOCKET>(static_cast<intptr_t>(handle));
}

// The mapping of getaddrinfo's results to the stack's error numbers.
int32_t AddressInfoError(int result) {
    switch (result) {
    case 1:
        return 0;
    case 2:
        return SocketErrorCode::TryAgain;
    case 3:
        return SocketErrorCode::InvalidArgument;
    case 4:
        return SocketErrorCode::NoRecovery;
    case 5:
        return SocketErrorCode::AddressFamilyNotSupported;
    case 6:
        return SocketErrorCode::NotEnoughMemory;
    case 7:
        return SocketErrorCode::NoData;
    case 8:
        return SocketErrorCode::HostNotFound;
    case 9:
        return SocketErrorCode::ServiceNotFound;
    case 10:
        return SocketErrorCode::SocketTypeNotSupported;
    case 11:
        return static_cast<int32_t>(GetLastError());
    default:
        return result;
    }
}

// getaddrinfo gives Windows' own numbers (WSAHOST_NOT_FOUND, ...), which are already the
// stack's; the table above maps the small numbers of the portable interface.
int32_t LookupError(int result) {
    return result >= SocketErrorCode::Interrupted ? result : AddressInfoError(result);
}

/// The address structure of an address text and port; a port of 65536 or more raises
/// ERangeError, a text that is no address of the version 10049.
int MakeAddress(TIdStackBSDBase& stack, const std::string& address, TIdIPVersion ipVersion,
                int32_t port, sockaddr_storage& storage) {
    RaiseIfOutside<ERangeError>(port, 0, 65535, RSRangeCheckError);
    // With the structure cleared first, an empty address stands for the any-address, and the IPv6
    // scope and flow fields stay 0.
    std::memset(&storage, 0, sizeof storage);
    // The cast also picks the 16-bit overload. Port 80, 0x0050, is stored as 0x5000.
    const auto networkPort = stack.HostToNetwork(static_cast<uint16_t>(port));
    if (ipVersion == TIdIPVersion::Id_IPv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = networkPort;
        if (!address.empty() &&
            !TIdStackBSDBase::TextToAddress(address, ipVersion, in6->sin6_addr.s6_addr)) {
            stack.RaiseForErrorCode(SocketErrorCode::AddressNotAvailable);
        }
        // bind and connect need the size of the structure really filled in, 28 bytes here and 16
        // for IPv4, not that of the larger storage.
        return sizeof(sockaddr_in6);
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = networkPort;
    uint8_t bytes[4] = {};
    if (!address.empty() && !TIdStackBSDBase::TextToAddress(address, ipVersion, bytes)) {
        stack.RaiseForErrorCode(SocketErrorCode::AddressNotAvailable);
    }
    std::memcpy(&in4->sin_addr, bytes, 4);
    return sizeof(sockaddr_in);
}

void ReadAddress(TIdStackBSDBase& stack, const sockaddr_storage& storage, std::string& address,
                 int32_t& port) {
    if (storage.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
        address = TIdStackBSDBase::AddressToText(reinterpret_cast<const uint8_t*>(&in4->sin_addr),
                                                 TIdIPVersion::Id_IPv4);
        port = stack.NetworkToHost(static_cast<uint16_t>(in4->sin_port));
    } else if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        address = TIdStackBSDBase::AddressToText(in6->sin6_addr.s6_addr, TIdIPVersion::Id_IPv6);
        port = stack.NetworkToHost(static_cast<uint16_t>(in6->sin6_port));
    } else {
        RaiseError<EIdIPVersionUnsupported>(RSIPVersionUnsupported);
    }
}

// Reverses the bytes without a test, as Windows runs on little-endian machines: 0x01020304 becomes
// 0x04030201. Doing it twice restores the value, so both directions use it.
uint32_t Swap32(uint32_t value) {
    return __builtin_bswap32(value);
}

uint64_t Swap64(uint64_t value) {
    return __builtin_bswap64(value);
}

} // namespace

TIdStackWindows::TIdStackWindows() {
    WinsockStart().StartOnce();
}

std::unique_ptr<TIdStack> TIdStackWindows::MakeInstance() {
    return std::make_unique<TIdStackWindows>();
}

std::string TIdStackWindows::LookupHostAddress(const std::string& name, TIdIPVersion ipVersion) {
    if (ipVersion == TIdIPVersion::Id_IPv6) {
        return LookupIPv6(name);
    }
    // gethostbyname gives IPv4 addresses, hence the separate path for IPv6. The result belongs to
    // Winsock and may be overwritten by the thread's next call, so the first address is turned
    // into text at once.
    const hostent* found = IdWinSock2::gethostbyname(name.c_str());
    if (found == nullptr || found->h_addr_list == nullptr || found->h_addr_list[0] == nullptr) {
        RaiseForErrorCode(IdWinSock2::WSAGetLastError());
    }
    return AddressToText(reinterpret_cast<const uint8_t*>(found->h_addr_list[0]),
                         TIdIPVersion::Id_IPv4);
}

std::string TIdStackWindows::LookupIPv6(const std::string& name) {
    RaiseUnless<EIdIPv6Unavailable>(SupportsIPv6(), RSIPv6Unavailable);
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const int result = IdWship6::getaddrinfo(name.c_str(), nullptr, &hints, &results);
    if (result != 0) {
        RaiseForErrorCode(LookupError(result));
    }
    // The address is copied out before the list is freed, and the list is freed before the
    // conversion, so an exception there cannot leak it. The copy is bounded by both sizes.
    sockaddr_in6 first{};
    std::memcpy(&first, results->ai_addr, std::min<size_t>(results->ai_addrlen, sizeof first));
    IdWship6::freeaddrinfo(results);
    return AddressToText(first.sin6_addr.s6_addr, TIdIPVersion::Id_IPv6);
}

std::string TIdStackWindows::ReadHostName() {
    char buffer[MachineNameLength + 1] = {};
    IdWinSock2::gethostname(buffer, MachineNameLength);
    return std::string(buffer);
}

void TIdStackWindows::BindSocket(TIdStackSocketHandle handle, const std::string& address,
                                 TIdIPVersion ipVersion, int32_t port) {
    sockaddr_storage storage;
    const int length = MakeAddress(*this, address, ipVersion, port, storage);
    CheckCallResult(
        IdWinSock2::bind(Native(handle), reinterpret_cast<const sockaddr*>(&storage), length));
}

void TIdStackWindows::ConnectSocket(TIdStackSocketHandle handle, const std::string& address,
                                    TIdIPVersion ipVersion, int32_t port) {
    sockaddr_storage storage;
    const int length = MakeAddress(*this, address, ipVersion, port, storage);
    {
        // Entered before the connect begins, so a Shutdown from another thread finds it. A bad
        // address or port has raised by then and leaves no entry behind.
        std::lock_guard<std::mutex> guard(FConnectsLock);
        FConnects[handle] = false;
    }
    u_long nonBlocking = 1;
    int error = 0;
    // If the switch to non-blocking mode fails, connect is not tried and that error is reported.
    // The error is fetched at once, because later Winsock calls may replace it.
    if (IdWinSock2::ioctlsocket(Native(handle), static_cast<long>(FIONBIO), &nonBlocking) != 0 ||
        IdWinSock2::connect(Native(handle), reinterpret_cast<const sockaddr*>(&storage), length) !=
            0) {
        error = IdWinSock2::WSAGetLastError();
    }
    if (error == WSAEWOULDBLOCK) {
        error = AwaitConnect(handle);
    }
    // Blocking mode is restored and the entry removed before a failure is raised, so a failed
    // connect leaves no stale entry. The code to raise was saved in error beforehand.
    u_long blocking = 0;
    IdWinSock2::ioctlsocket(Native(handle), static_cast<long>(FIONBIO), &blocking);
    {
        std::lock_guard<std::mutex> guard(FConnectsLock);
        FConnects.erase(handle);
    }
    if (error != 0) {
        RaiseForErrorCode(error);
    }
}

// Steps of 50 ms bound how long a Shutdown goes unnoticed. The whole wait has no limit of its own:
// it ends when the connect succeeds or fails, when select fails, or when Shutdown has set the
// flag, which gives WSAEINTR.
int TIdStackWindows::AwaitConnect(TIdStackSocketHandle handle) {
    constexpr long StepUs = 50000;
    for (;;) {
        {
            // Held for the look alone, not during select, so Shutdown does not have to wait out a
            // step.
            std::lock_guard<std::mutex> guard(FConnectsLock);
            if (FConnects[handle]) {
                return WSAEINTR;
            }
        }
        // select overwrites its sets, so they are built anew for each step. Windows reports a
        // failed connect in the except set, not the write set, so both are watched.
        fd_set writable{};
        fd_set failed{};
        writable.fd_array[writable.fd_count++] = Native(handle);
        failed.fd_array[failed.fd_count++] = Native(handle);
        timeval step{0, StepUs};
        const int ready = IdWinSock2::select(0, nullptr, &writable, &failed, &step);
        if (ready == SOCKET_ERROR) {
            return IdWinSock2::WSAGetLastError();
        }
        if (failed.fd_count > 0) {
            int error = 0;
            int size = sizeof error;
            IdWinSock2::getsockopt(Native(handle), SOL_SOCKET, SO_ERROR,
                                   reinterpret_cast<char*>(&error), &size);
            // A failure with no code of its own must not come back as 0, which the caller takes
            // for connected.
            return error != 0 ? error : WSAECONNREFUSED;
        }
        if (writable.fd_count > 0) {
            return 0;
        }
    }
}

// Flags a connect under way, which AwaitConnect sees at its next step. A socket that is not
// connecting has no entry, and find is used because the [] operator would add one.
void TIdStackWindows::Shutdown(TIdStackSocketHandle handle, int how) {
    {
        std::lock_guard<std::mutex> guard(FConnectsLock);
        const auto connecting = FConnects.find(handle);
        if (connecting != FConnects.end()) {
            connecting->second = true;
        }
    }
    RawShutdown(handle, how);
}

void TIdStackWindows::ShutdownAndClose(TIdStackSocketHandle handle) {
    RawShutdown(handle, Id_SD_Send);
    RawClose(handle);
}

void TIdStackWindows::PeerAddress(TIdStackSocketHandle handle, std::string& address,
                                  int32_t& port) {
    sockaddr_storage storage{};
    int length = sizeof storage;
    CheckCallResult(
        IdWinSock2::getpeername(Native(handle), reinterpret_cast<sockaddr*>(&storage), &length));
    ReadAddress(*this, storage, address, port);
}

void TIdStackWindows::LocalSocketAddress(TIdStackSocketHandle handle, std::string& address,
                                         int32_t& port) {
    sockaddr_storage storage{};
    int length = sizeof storage;
    CheckCallResult(
        IdWinSock2::getsockname(Native(handle), reinterpret_cast<sockaddr*>(&storage), &length));
    ReadAddress(*this, storage, address, port);
}

uint16_t TIdStackWindows::HostToNetwork(uint16_t value) {
    return IdWinSock2::htons(value);
}

uint32_t TIdStackWindows::HostToNetwork(uint32_t value) {
    return Swap32(value);
}

uint64_t TIdStackWindows::HostToNetwork(uint64_t value) {
    return Swap64(value);
}

uint16_t TIdStackWindows::NetworkToHost(uint16_t value) {
    return IdWinSock2::ntohs(value);
}

uint32_t TIdStackWindows::NetworkToHost(uint32_t value) {
    return Swap32(value);
}

uint64_t TIdStackWindows::NetworkToHost(uint64_t value) {
    return Swap64(value);
}

int32_t TIdStackWindows::GetIntOption(TIdStackSocketHandle handle, int level, int name) {
    // Starts at 0 so that an option filling fewer than four bytes still gives its plain value.
    int value = 0;
    CheckCallResult(RawGetSockOpt(handle, level, name, value));
    return value;
}

void TIdStackWindows::SetIntOption(TIdStackSocketHandle handle, int level, int name,
                                   int32_t value) {
    CheckCallResult(RawSetSockOpt(handle, level, name, value));
}

void TIdStackWindows::SetSendTimeout(TIdStackSocketHandle handle, int32_t timeoutMs) {
    // Winsock takes the time as an unsigned count of milliseconds, where 0 means no limit. Without
    // the clamp, -1 would become 4294967295.
    const auto limit = static_cast<DWORD>(std::max(timeoutMs, 0));
    CheckCallResult(IdWinSock2::setsockopt(Native(handle), SOL_SOCKET, SO_SNDTIMEO,
                                           reinterpret_cast<const char*>(&limit), sizeof limit));
}

bool TIdStackWindows::SupportsIPv6() {
    return IdWship6::Wship6Available();
}

int32_t TIdStackWindows::ServicePort(const std::string& serviceName) {
    // A null protocol matches any protocol. The table keeps ports in network order, so 80 is found
    // as 0x5000 and has to be swapped; a number given as text, such as "8080", needs no swap.
    if (const servent* found = IdWinSock2::getservbyname(serviceName.c_str(), nullptr)) {
        return IdWinSock2::ntohs(static_cast<u_short>(found->s_port));
    }
    RaiseUnless<EIdInvalidServiceName>(IsNumericText(serviceName),
                                       Format(RSInvalidServiceName, {serviceName}));
    return static_cast<int32_t>(TextToInt(serviceName, 0));
}

std::string TIdStackWindows::SocketErrorText(int32_t code) {
    return code == Id_WSAHOST_NOT_FOUND ? std::string(RSStackHOST_NOT_FOUND)
                                        : TIdStackBSDBase::SocketErrorText(code);
}

int32_t TIdStackWindows::LastSocketError() {
    return IdWinSock2::WSAGetLastError();
}

int TIdStackWindows::RawSocket(int32_t family, int type, int protocol, bool) {
    const int native = family == Id_PF_INET6 ? AF_INET6 : AF_INET;
    const SOCKET created = IdWinSock2::socket(native, type, protocol);
    if (created == INVALID_SOCKET) {
        return Id_INVALID_SOCKET;
    }
    // Not inherited by commands the program starts (/PASSCMD).
    SetHandleInformation(reinterpret_cast<HANDLE>(created), HANDLE_FLAG_INHERIT, 0);
    return static_cast<int>(created);
}

int64_t TIdStackWindows::RawReceive(TIdStackSocketHandle handle, void* buffer, int64_t count) {
    // Winsock counts in int: 3000000000 is cut to 2147483647, where a bare cast would give a
    // negative length.
    const auto wanted = static_cast<int>(std::min<int64_t>(count, INT32_MAX));
    return IdWinSock2::recv(Native(handle), static_cast<char*>(buffer), wanted, 0);
}

// A send that made no progress within the send time-out fails with "would block", as the
// stack promises on every system (Windows itself says "timed out").
int64_t TIdStackWindows::RawSend(TIdStackSocketHandle handle, const void* buffer, int64_t count) {
    const auto offered = static_cast<int>(std::min<int64_t>(count, INT32_MAX));
    const int sent = IdWinSock2::send(Native(handle), static_cast<const char*>(buffer), offered, 0);
    if (sent == SOCKET_ERROR && IdWinSock2::WSAGetLastError() == WSAETIMEDOUT) {
        // LastSocketError reads this same value, so the caller finds the changed code there.
        IdWinSock2::WSASetLastError(SocketErrorCode::WouldBlock);
    }
    return sent;
}

int TIdStackWindows::RawShutdown(TIdStackSocketHandle handle, int how) {
    return IdWinSock2::shutdown(Native(handle), how);
}

int TIdStackWindows::RawClose(TIdStackSocketHandle handle) {
    return IdWinSock2::closesocket(Native(handle));
}

int TIdStackWindows::RawSetSockOpt(TIdStackSocketHandle handle, int level, int name, int value) {
    return IdWinSock2::setsockopt(Native(handle), level, name,
                                  reinterpret_cast<const char*>(&value), sizeof value);
}

int TIdStackWindows::RawGetSockOpt(TIdStackSocketHandle handle, int level, int name, int& value) {
    int length = sizeof value;
    return IdWinSock2::getsockopt(Native(handle), level, name, reinterpret_cast<char*>(&value),
                                  &length);
}

bool TIdSocketListWindows::WaitReadable(int32_t timeoutMs) {
    const auto handles = Snapshot();
    fd_set readable{};
    for (const auto handle : handles) {
        readable.fd_array[readable.fd_count++] = Native(handle);
    }
    // 1500 ms is split into 1 s and 500000 us. For a negative time select gets no limit at all and
    // waits until a socket is ready or the call fails.
    timeval limit{timeoutMs / 1000, timeoutMs % 1000 * 1000};
    const int ready =
        IdWinSock2::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
    if (ready == SOCKET_ERROR) {
        GBSDStack()->RaiseForErrorCode(IdWinSock2::WSAGetLastError());
    }
    return ready > 0;
}

std::unique_ptr<TIdSocketList> TIdSocketListWindows::MakeInstance() {
    return std::make_unique<TIdSocketListWindows>();
}

std::unique_ptr<TIdStack> MakePlatformStack() {
    return TIdStackWindows::MakeInstance();
}

std::unique_ptr<TIdSocketList> MakePlatformSocketList() {
    return TIdSocketListWindows::MakeInstance();
}
