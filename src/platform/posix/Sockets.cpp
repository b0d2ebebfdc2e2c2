/*
 * Wraps the POSIX socket and resolver calls behind the library's own address type and error codes.
 * Addresses pass through ToNative on the way to the system and FromNative on the way back. A
 * failed socket call ends in Fail, which translates errno through one table, stores the code for
 * the calling thread and returns -1 for the caller to look up with LastSocketError. Name lookup
 * differs: it returns its code directly and keeps the resolver's text separately. The IPv6 flag is
 * false until SysStartSockets has probed for it.
 */
#include "platform/Sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Kept per thread, as errno is, so one thread's failure cannot replace another's. Success does not
// clear it: it means something only right after a call that returned -1.
thread_local int32_t GLastSocketError = 0;
thread_local std::string GLastResolverErrorText;
std::atomic<int32_t> GStartCount{0};
std::atomic<bool> GIPv6Available{false};

struct ErrnoMapping {
    int Errno;
    int32_t Code;
};

// Searched from the top, first match wins. Several errno values may share a code, as EACCES and
// EPERM do, so a code cannot be turned back into one errno. EAGAIN needs no row on Linux, where it
// equals EWOULDBLOCK.
constexpr ErrnoMapping ErrnoMappings[] = {
    {ENOMEM, SocketErrorCode::NotEnoughMemory},
    {EINTR, SocketErrorCode::Interrupted},
    {EBADF, SocketErrorCode::BadDescriptor},
    {EACCES, SocketErrorCode::AccessDenied},
    {EPERM, SocketErrorCode::AccessDenied},
    {EFAULT, SocketErrorCode::BufferFault},
    {EINVAL, SocketErrorCode::InvalidArgument},
    {EMFILE, SocketErrorCode::TooManyOpenFiles},
    {ENFILE, SocketErrorCode::TooManyOpenFiles},
    {EWOULDBLOCK, SocketErrorCode::WouldBlock},
    {EINPROGRESS, SocketErrorCode::InProgress},
    {EALREADY, SocketErrorCode::AlreadyInProgress},
    {ENOTSOCK, SocketErrorCode::NotASocket},
    {EDESTADDRREQ, SocketErrorCode::DestinationRequired},
    {EMSGSIZE, SocketErrorCode::MessageTooLong},
    {EPROTOTYPE, SocketErrorCode::ProtocolWrongType},
    {ENOPROTOOPT, SocketErrorCode::BadProtocolOption},
    {EPROTONOSUPPORT, SocketErrorCode::ProtocolNotSupported},
    {ESOCKTNOSUPPORT, SocketErrorCode::SocketTypeNotSupported},
    {EOPNOTSUPP, SocketErrorCode::OperationNotSupported},
    {EPFNOSUPPORT, SocketErrorCode::ProtocolFamilyNotSupported},
    {EAFNOSUPPORT, SocketErrorCode::AddressFamilyNotSupported},
    {EADDRINUSE, SocketErrorCode::AddressInUse},
    {EADDRNOTAVAIL, SocketErrorCode::AddressNotAvailable},
    {ENETDOWN, SocketErrorCode::NetworkDown},
    {ENETUNREACH, SocketErrorCode::NetworkUnreachable},
    {ENETRESET, SocketErrorCode::NetworkReset},
    {ECONNABORTED, SocketErrorCode::ConnectionAborted},
    {ECONNRESET, SocketErrorCode::ConnectionReset},
    // Writing to a connection the peer has gone from: the peer reset it.
    {EPIPE, SocketErrorCode::ConnectionReset},
    {ENOBUFS, SocketErrorCode::NoBufferSpace},
    {EISCONN, SocketErrorCode::AlreadyConnected},
    {ENOTCONN, SocketErrorCode::NotConnected},
    {ESHUTDOWN, SocketErrorCode::Shutdown},
    {ETOOMANYREFS, SocketErrorCode::TooManyReferences},
    {ETIMEDOUT, SocketErrorCode::TimedOut},
    {ECONNREFUSED, SocketErrorCode::ConnectionRefused},
    {ELOOP, SocketErrorCode::TooManyLinks},
    {ENAMETOOLONG, SocketErrorCode::NameTooLong},
    {EHOSTDOWN, SocketErrorCode::HostDown},
    {EHOSTUNREACH, SocketErrorCode::HostUnreachable},
    {ENOTEMPTY, SocketErrorCode::DirectoryNotEmpty},
};

int Fail(int errorNumber) {
    GLastSocketError = SocketErrorFromErrno(errorNumber);
    return -1;
}

int FailWithCode(int32_t code) {
    GLastSocketError = code;
    return -1;
}

// The -1 for an unknown family is no valid AF_ value; SysSocket tests for it, while SysLookupHost
// lets getaddrinfo refuse it.
int NativeFamily(int32_t family) {
    if (family == SocketFamilyIPv4) {
        return AF_INET;
    }
    return family == SocketFamilyIPv6 ? AF_INET6 : -1;
}

// Returns the length of the structure filled in, which bind and connect need along with the
// storage. A family other than IPv6 is laid out as IPv4.
socklen_t ToNative(const SocketAddress& address, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (address.Family == SocketFamilyIPv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        // Ports are in host order in SocketAddress and in network order in the native structure:
        // 80 becomes the bytes 00 50. The address bytes are copied without swapping in both
        // directions.
        in6->sin6_port = htons(address.Port);
        std::memcpy(&in6->sin6_addr, address.Bytes, 16);
        return sizeof(sockaddr_in6);
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(address.Port);
    std::memcpy(&in4->sin_addr, address.Bytes, 4);
    return sizeof(sockaddr_in);
}

// Any other family is reported as-is, so the stack can refuse it.
void FromNative(const sockaddr_storage& storage, SocketAddress& address) {
    // Start from a fresh value, so an IPv4 result, which fills only 4 bytes, keeps nothing of an
    // earlier IPv6 address.
    address = SocketAddress{};
    if (storage.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
        address.Family = SocketFamilyIPv4;
        address.Port = ntohs(in4->sin_port);
        std::memcpy(address.Bytes, &in4->sin_addr, 4);
    } else if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        address.Family = SocketFamilyIPv6;
        address.Port = ntohs(in6->sin6_port);
        std::memcpy(address.Bytes, &in6->sin6_addr, 16);
    } else {
        address.Family = storage.ss_family;
    }
}

// Callers name the socket level 0xFFFF, which need not be the value of SOL_SOCKET here; protocol
// levels such as IPPROTO_TCP pass unchanged.
int NativeLevel(int level) {
    return level == 0xFFFF ? SOL_SOCKET : level;
}

// A connect interrupted by a signal goes on in the background: wait until it has finished
// and report its outcome.
int FinishInterruptedConnect(int socket) {
    // The socket becomes writable when the attempt ends, whether it succeeded or failed. Calling
    // connect again would not do: it reports EALREADY while the first attempt is still running.
    pollfd entry{socket, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return Fail(errno);
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Writability alone does not tell success from failure; SO_ERROR holds the outcome, 0 when
    // connected.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return Fail(errno);
    }
    return error == 0 ? 0 : Fail(error);
}

} // namespace

// An unlisted result, such as EAI_OVERFLOW, comes back unchanged.
int32_t SocketErrorFromResolver(int result) {
    switch (result) {
    case EAI_NONAME:
        return SocketErrorCode::HostNotFound;
    case EAI_AGAIN:
        return SocketErrorCode::TryAgain;
    case EAI_FAIL:
        return SocketErrorCode::NoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return SocketErrorCode::NoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return SocketErrorCode::NoData;
#endif
    case EAI_FAMILY:
        return SocketErrorCode::AddressFamilyNotSupported;
    case EAI_SOCKTYPE:
        return SocketErrorCode::SocketTypeNotSupported;
    case EAI_SERVICE:
        return SocketErrorCode::ServiceNotFound;
    case EAI_MEMORY:
        return SocketErrorCode::NotEnoughMemory;
    case EAI_BADFLAGS:
        return SocketErrorCode::InvalidArgument;
    case EAI_SYSTEM:
        // With EAI_SYSTEM the actual reason is in errno, so it goes through the same table as the
        // socket errors.
        return SocketErrorFromErrno(errno);
    default:
        return result;
    }
}

namespace {

int64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace

int32_t SocketErrorFromErrno(int errorNumber) {
    for (const auto& mapping : ErrnoMappings) {
        if (mapping.Errno == errorNumber) {
            return mapping.Code;
        }
    }
    // An errno without a row is passed on as it is, so the failure keeps a number.
    return errorNumber;
}

int32_t LastSocketError() {
    return GLastSocketError;
}

bool SysStartSockets() {
    // Creating a socket shows only that the kernel supports IPv6, not that an IPv6 network can be
    // reached. The probe is closed at once, and each start repeats the test.
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    GIPv6Available = probe >= 0;
    if (probe >= 0) {
        ::close(probe);
    }
    ++GStartCount;
    return true;
}

int32_t SysSocketStartCount() {
    return GStartCount;
}

bool SysIPv6Available() {
    return GIPv6Available;
}

int SysSocket(int32_t family, int type, int protocol) {
    const int native = NativeFamily(family);
    if (native < 0) {
        return FailWithCode(SocketErrorCode::AddressFamilyNotSupported);
    }
    // SOCK_CLOEXEC keeps the socket out of programs this process starts; an inherited copy would
    // hold the connection open after SysClose.
    const int result = ::socket(native, type | SOCK_CLOEXEC, protocol);
    return result < 0 ? Fail(errno) : result;
}

int SysBind(int socket, const SocketAddress& address) {
    sockaddr_storage storage;
    const socklen_t length = ToNative(address, storage);
    return ::bind(socket, reinterpret_cast<sockaddr*>(&storage), length) == 0 ? 0 : Fail(errno);
}

int SysConnect(int socket, const SocketAddress& address) {
    sockaddr_storage storage;
    const socklen_t length = ToNative(address, storage);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
        return 0;
    }
    // EINTR is not a failed connect: the attempt continues, and its real outcome has to be
    // awaited.
    return errno == EINTR ? FinishInterruptedConnect(socket) : Fail(errno);
}

int SysGetSockName(int socket, SocketAddress& address) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return Fail(errno);
    }
    FromNative(storage, address);
    return 0;
}

int SysGetPeerName(int socket, SocketAddress& address) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return Fail(errno);
    }
    FromNative(storage, address);
    return 0;
}

// A result of 0 for a nonzero count on a stream socket means the peer has finished sending; -1 is
// a failure, including WouldBlock when no data is ready in time. count must not be negative,
// because the cast would make it a huge size.
int64_t SysRecv(int socket, void* buffer, int64_t count) {
    ssize_t result;
    do {
        result = ::recv(socket, buffer, static_cast<size_t>(count), 0);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? Fail(errno) : result;
}

int64_t SysSend(int socket, const void* buffer, int64_t count) {
    ssize_t result;
    do {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as
        // ConnectionReset, instead of a SIGPIPE that could end the process. Fewer than count bytes
        // may be taken; the caller has to send the rest.
        result = ::send(socket, buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? Fail(errno) : result;
}

int SysShutdown(int socket, int how) {
    // 0 ends receiving, 1 ends sending, and any other value ends both.
    const int native = how == 0 ? SHUT_RD : (how == 1 ? SHUT_WR : SHUT_RDWR);
    return ::shutdown(socket, native) == 0 ? 0 : Fail(errno);
}

// close is not retried on EINTR: on Linux the descriptor is released either way.
int SysClose(int socket) {
    return ::close(socket) == 0 ? 0 : Fail(errno);
}

int SysSetSockOpt(int socket, int level, int name, int value) {
    return ::setsockopt(socket, NativeLevel(level), name, &value, sizeof value) == 0 ? 0
                                                                                     : Fail(errno);
}

int SysSetSendTimeout(int socket, int32_t timeoutMs) {
    timeval limit{};
    // Split into whole seconds and microseconds: 2500 ms becomes 2 s and 500000 us. A timeout of 0
    // means no limit to the system.
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    return ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 ? 0
                                                                                    : Fail(errno);
}

int SysGetSockOpt(int socket, int level, int name, int& value) {
    socklen_t length = sizeof value;
    return ::getsockopt(socket, NativeLevel(level), name, &value, &length) == 0 ? 0 : Fail(errno);
}

// Returns how many sockets are ready, 0 when the time runs out, or -1 on failure; it does not tell
// which ones are ready. A closed or failed connection counts as ready too, so the next receive
// reports it. A negative timeout waits without limit.
int SysWaitReadable(const int* sockets, int count, int32_t timeoutMs) {
    std::vector<pollfd> entries(static_cast<size_t>(count));
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i] = pollfd{sockets[i], POLLIN, 0};
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            // The wait is worked out anew after each interruption, so signals cannot stretch it:
            // of 1000 ms, interrupted after 300, 700 remain. The floor of 0 matters, as poll takes
            // a negative wait as endless.
            wait = static_cast<int>(std::max<int64_t>(0, timeoutMs - ElapsedMs(start)));
        }
        const int ready = ::poll(entries.data(), entries.size(), wait);
        if (ready >= 0) {
            return ready;
        }
        if (errno != EINTR) {
            return Fail(errno);
        }
    }
}

int32_t SysLookupHost(const std::string& name, int32_t family, SocketAddress& address) {
    addrinfo hints{};
    hints.ai_family = NativeFamily(family);
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &results);
    if (result != 0) {
        // Only a failure sets this text, so after a successful lookup it still describes an
        // earlier one.
        GLastResolverErrorText = ::gai_strerror(result);
        return SocketErrorFromResolver(result);
    }
    sockaddr_storage storage{};
    // Only the first address is used, in the order the resolver prefers. It is copied out because
    // freeaddrinfo releases the memory it lies in.
    std::memcpy(&storage, results->ai_addr, results->ai_addrlen);
    ::freeaddrinfo(results);
    FromNative(storage, address);
    return 0;
}

std::string SysLastResolverErrorText() {
    return GLastResolverErrorText;
}

std::string SysHostName() {
    // The buffer is zeroed and one byte longer than the size passed, so the name is terminated
    // even if it was cut off.
    char buffer[251] = {};
    ::gethostname(buffer, 250);
    return std::string(buffer);
}

int32_t SysServicePort(const std::string& name) {
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    // The null protocol accepts an entry for any protocol. An unknown name is not an error return
    // but leaves found null, so both are tested.
    if (::getservbyname_r(name.c_str(), nullptr, &entry, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr) {
        return -1;
    }
    // s_port is an int holding a 16-bit port in network order: port 25 reads as 6400 on a
    // little-endian machine, and ntohs makes it 25 again.
    return ntohs(static_cast<uint16_t>(found->s_port));
}
