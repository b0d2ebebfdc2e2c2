/*
 * Wraps the POSIX socket calls that loopback tests need, with sockets passed as plain int
 * descriptors that the caller must close. Listening sockets take a port chosen by the system and
 * report it back, so that tests do not collide. Listen throws on failure, while the IPv6 and
 * bind-only variants return -1. The waiting functions share one poll helper and take milliseconds.
 */
#include "support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace veltro::test::loopback {

namespace {

// True when poll reports something before the time-out. That includes an error or hang-up, which
// poll reports without being asked, so true does not promise that the next call succeeds.
bool WaitFor(int socket, short events, int timeoutMs) {
    pollfd entry{socket, events, 0};
    int ready;
    do {
        // A signal restarts the wait with the full time-out, so interruptions can lengthen it.
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

int Listen(int backlog, uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throw std::runtime_error("test server: no socket");
    }
    // Port 0 lets the system pick a free port; getsockname then overwrites the address with the
    // real one.
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return listener;
}

int ListenIpv6(int backlog, uint16_t& port) {
    port = 0;
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        // No exception: a machine without IPv6 gives -1 and port 0, which the caller can test for.
        return -1;
    }
    port = ntohs(address.sin6_port);
    return listener;
}

// Binds without listening, so the port is held while connections to it are refused.
int BindLoopback(uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(port);
    if (socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

int Accept(int listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

int StartConnect(uint16_t port) {
    // Non-blocking, so connect returns at once with the attempt under way; WaitWritable then shows
    // when it has ended, in success or failure. The socket stays non-blocking afterwards.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = LoopbackAddress(port);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return client;
}

bool WaitReadable(int socket, int timeoutMs) {
    return WaitFor(socket, POLLIN, timeoutMs);
}

bool WaitWritable(int socket, int timeoutMs) {
    return WaitFor(socket, POLLOUT, timeoutMs);
}

bool WaitPeerClosed(int socket, int timeoutMs) {
    // POLLRDHUP reports the peer's end of sending even while unread data remain.
    return WaitFor(socket, POLLRDHUP, timeoutMs);
}

int64_t Send(int socket, const char* bytes, size_t count) {
    ssize_t sent;
    do {
        // MSG_NOSIGNAL makes a write to a closed connection return -1 instead of raising SIGPIPE.
        // The count sent may be smaller than asked.
        sent = ::send(socket, bytes, count, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

int64_t Receive(int socket, char* buffer, size_t count) {
    return ::recv(socket, buffer, count, 0);
}

void SetReceiveBuffer(int socket, int bytes) {
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int TcpNoDelay(int socket) {
    // Stays -1 when the option cannot be read, apart from 0 for off.
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &length);
    return value;
}

void SetResetOnClose(int socket) {
    // Lingering on with zero seconds: close drops unsent data and sends a reset instead of the
    // normal FIN.
    linger option{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

void Close(int socket) {
    ::close(socket);
}

bool ReaderSeesEarlyReset() {
    return true;
}

} // namespace veltro::test::loopback
