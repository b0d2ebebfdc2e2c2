/*
 * The Winsock counterpart of the POSIX loopback helpers, with the same int-based functions.
 * Functions that create sockets start Winsock first; the others rely on having been given a socket
 * from one of them. Handles are narrowed to int on the way out and widened again by Handle before
 * each call. Invalid handles become an exception or -1, depending on the function.
 */
#include "support/LoopbackSockets.h"

#include <stdexcept>

// Winsock 2 before the rest of Windows, which would bring the old Winsock otherwise.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace veltro::test::loopback {

namespace {

// Winsock is started once for the test servers, beside any start of the stack under test.
void StartWinsock() {
    // A static local is initialised once, even with several threads. The result is remembered, so
    // after a failed start every later call throws as well.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        throw std::runtime_error("test server: Winsock did not start");
    }
}

// Widening keeps the sign, so an int of -1 becomes INVALID_SOCKET again.
SOCKET Handle(int socket) {
    return static_cast<SOCKET>(socket);
}

bool WaitFor(int socket, short events, int timeoutMs) {
    WSAPOLLFD entry{Handle(socket), events, 0};
    // A time-out (0) and a failure (-1) both count as not ready.
    return ::WSAPoll(&entry, 1, timeoutMs) > 0;
}

sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Compares at full width before narrowing the handle to the int the helpers pass around.
int Checked(SOCKET socket) {
    if (socket == INVALID_SOCKET) {
        throw std::runtime_error("test server: no socket");
    }
    return static_cast<int>(socket);
}

} // namespace

int Listen(int backlog, uint16_t& port) {
    StartWinsock();
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Called only for its exception; the full-width handle is still used below.
    Checked(listener);
    // Port 0 asks the system for a free port, which getsockname reads back after bind.
    sockaddr_in address = LoopbackAddress(0);
    int length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(listener);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return static_cast<int>(listener);
}

int ListenIpv6(int backlog, uint16_t& port) {
    StartWinsock();
    // Cleared first, so that the caller sees port 0 along with -1 when IPv6 is not available.
    port = 0;
    const SOCKET listener = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener != INVALID_SOCKET) {
            ::closesocket(listener);
        }
        return -1;
    }
    port = ntohs(address.sin6_port);
    return static_cast<int>(listener);
}

int BindLoopback(uint16_t port) {
    StartWinsock();
    // The exclusive claim below works only if it is set before bind. The handle is checked later,
    // together with bind: on an invalid one setsockopt merely fails.
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Windows lets another socket bind a port in use unless this one claims it alone.
    BOOL exclusive = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    sockaddr_in address = LoopbackAddress(port);
    if (socket == INVALID_SOCKET ||
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
        }
        return -1;
    }
    return static_cast<int>(socket);
}

int Accept(int listener) {
    const SOCKET socket = ::accept(Handle(listener), nullptr, nullptr);
    return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket);
}

int StartConnect(uint16_t port) {
    StartWinsock();
    const int client = Checked(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // Winsock's socket call has no non-blocking flag, so the mode is switched on separately. It
    // must come before connect, which would otherwise wait for the outcome.
    u_long nonBlocking = 1;
    ::ioctlsocket(Handle(client), static_cast<long>(FIONBIO), &nonBlocking);
    sockaddr_in address = LoopbackAddress(port);
    ::connect(Handle(client), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The connection may still be pending here; WaitWritable tells when it is established.
    return client;
}

bool WaitReadable(int socket, int timeoutMs) {
    return WaitFor(socket, POLLRDNORM, timeoutMs);
}

bool WaitWritable(int socket, int timeoutMs) {
    return WaitFor(socket, POLLWRNORM, timeoutMs);
}

bool WaitPeerClosed(int socket, int timeoutMs) {
    // Without events asked for, WSAPoll reports only a hang-up or a failure.
    return WaitFor(socket, 0, timeoutMs);
}

int64_t Send(int socket, const char* bytes, size_t count) {
    // Winsock takes the length as int, so count must fit in one. No flag is needed against
    // SIGPIPE, which Windows does not have.
    return ::send(Handle(socket), bytes, static_cast<int>(count), 0);
}

int64_t Receive(int socket, char* buffer, size_t count) {
    // 0 means that the peer closed in order, -1 a failure such as a reset.
    return ::recv(Handle(socket), buffer, static_cast<int>(count), 0);
}

void SetReceiveBuffer(int socket, int bytes) {
    ::setsockopt(Handle(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                 sizeof bytes);
}

int TcpNoDelay(int socket) {
    // Stays 0 when the query fails, where the POSIX version would return -1.
    DWORD value = 0;
    int length = sizeof value;
    ::getsockopt(Handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value),
                 &length);
    return static_cast<int>(value);
}

void SetResetOnClose(int socket) {
    // On with zero seconds, so closesocket aborts the connection with a reset and discards unsent
    // data.
    linger option{1, 0};
    ::setsockopt(Handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
                 sizeof option);
}

void Close(int socket) {
    ::closesocket(Handle(socket));
}

bool ReaderSeesEarlyReset() {
    // Wine's ntdll names itself with wine_get_version; Windows' has no such entry.
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    // False only when the export exists, that is under Wine. If the module is not found, the first
    // test already gives true and GetProcAddress is not called.
    return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

} // namespace veltro::test::loopback
