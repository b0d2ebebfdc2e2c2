#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace veltro::test {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool WaitFor(int socket, short events, int timeoutMs) {
    pollfd entry{socket, events, 0};
    int ready;
    do {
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

// A listening socket on 127.0.0.1 at a system-chosen port.
int Listen(int backlog, uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throw std::runtime_error("test server: no socket");
    }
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

// A non-blocking connect to 127.0.0.1; returns the socket.
int StartConnect(uint16_t port) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = LoopbackAddress(port);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return client;
}

} // namespace

LoopbackPeer::~LoopbackPeer() {
    if (FSocket >= 0) {
        ::close(FSocket);
    }
}

bool LoopbackPeer::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (FSocket < 0) {
            return false;
        }
        const ssize_t sent = ::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool LoopbackPeer::ReceiveSome(int timeoutMs) {
    if (FSocket < 0 || !WaitFor(FSocket, POLLIN, timeoutMs)) {
        return false;
    }
    char buffer[65536];
    const ssize_t count = ::recv(FSocket, buffer, sizeof buffer, 0);
    if (count <= 0) {
        return false;
    }
    FReceived.append(buffer, static_cast<size_t>(count));
    return true;
}

bool LoopbackPeer::ReceiveUntil(std::string_view text, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FReceived.find(text) == std::string::npos) {
        if (!ReceiveSome(RemainingMs(deadline))) {
            return false;
        }
    }
    return true;
}

bool LoopbackPeer::ReceiveCount(size_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FReceived.size() < count) {
        if (!ReceiveSome(RemainingMs(deadline))) {
            return false;
        }
    }
    return true;
}

bool LoopbackPeer::ReceiveUntilClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReceiveSome(RemainingMs(deadline))) {
    }
    return RemainingMs(deadline) > 0;
}

void LoopbackPeer::Close() {
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

void LoopbackPeer::Reset() {
    if (FSocket >= 0) {
        linger option{1, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        Close();
    }
}

bool LoopbackPeer::WaitForCloseWithoutReading(int timeoutMs) {
    return FSocket >= 0 && WaitFor(FSocket, POLLRDHUP, timeoutMs);
}

void LoopbackPeer::Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

LoopbackServer::LoopbackServer(Script script, int connections, int receiveBuffer)
    : FScript(std::move(script)) {
    FListener = Listen(16, FPort);
    if (receiveBuffer > 0) {
        // Set on the listener, so the accepted connections start with it.
        ::setsockopt(FListener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    FThread = std::thread([this, connections] { Run(connections); });
}

LoopbackServer::~LoopbackServer() {
    FStop = true;
    FThread.join();
    ::close(FListener);
}

void LoopbackServer::Run(int connections) {
    for (int served = 0; served < connections && !FStop;) {
        if (!WaitFor(FListener, POLLIN, 50)) {
            continue;
        }
        const int socket = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        ++served;
        ++FAccepted;
        LoopbackPeer peer(socket);
        try {
            FScript(peer);
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> guard(FLock);
            FErrors.push_back(e.what());
        }
        std::lock_guard<std::mutex> guard(FLock);
        FReceived += peer.Received();
    }
    FDone = true;
}

bool LoopbackServer::WaitUntilDone(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FDone && RemainingMs(deadline) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return FDone;
}

std::string LoopbackServer::Received() {
    WaitUntilDone();
    std::lock_guard<std::mutex> guard(FLock);
    return FReceived;
}

std::vector<std::string> LoopbackServer::Errors() {
    std::lock_guard<std::mutex> guard(FLock);
    return FErrors;
}

uint16_t UnusedLoopbackPort() {
    uint16_t port = 0;
    // A port the system just handed out and took back; it does not hand it out again soon.
    const int holder = Listen(1, port);
    ::close(holder);
    return port;
}

SilentLoopbackEndpoint::SilentLoopbackEndpoint() {
    FListener = Listen(0, FPort);
    // With a backlog of 0 the first connection fills the queue and later requests are
    // dropped; the first request that stays unanswered shows the address is silent.
    for (int i = 0; i < 4 && !FAvailable; ++i) {
        const int client = StartConnect(FPort);
        FFillers.push_back(client);
        FAvailable = !WaitFor(client, POLLOUT, 300);
    }
}

SilentLoopbackEndpoint::~SilentLoopbackEndpoint() {
    for (int socket : FFillers) {
        ::close(socket);
    }
    ::close(FListener);
}

} // namespace veltro::test
