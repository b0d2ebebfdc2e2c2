/*
 * Runs test scripts against real TCP connections on a background thread. The constructor opens the
 * listener and then starts the thread, which accepts a connection, hands it to the script as a
 * peer and afterwards adds the peer's bytes to the shared record. FLock guards that record and the
 * error list, while the atomic flags carry the stop request one way and the end of the work the
 * other. Two helpers for failing connects use the same socket layer: one gives a port with no
 * listener, the other a listener whose queue is full.
 */
#include "support/LoopbackServer.h"

#include <chrono>

#include "support/LoopbackSockets.h"

namespace veltro::test {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    // The cast truncates, so less than a whole millisecond left counts as 0; a deadline already
    // passed also gives 0 rather than a negative time-out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

LoopbackPeer::~LoopbackPeer() {
    if (FSocket >= 0) {
        loopback::Close(FSocket);
    }
}

bool LoopbackPeer::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Tested only while bytes remain, so sending an empty text gives true even after Close.
        if (FSocket < 0) {
            return false;
        }
        const int64_t sent = loopback::Send(FSocket, bytes.data(), bytes.size());
        if (sent <= 0) {
            return false;
        }
        // A send may take only part: if 4 of 10 bytes went out, the next pass offers the other 6.
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool LoopbackPeer::ReceiveSome(int timeoutMs) {
    if (FSocket < 0 || !loopback::WaitReadable(FSocket, timeoutMs)) {
        return false;
    }
    char buffer[65536];
    const int64_t count = loopback::Receive(FSocket, buffer, sizeof buffer);
    if (count <= 0) {
        return false;
    }
    FReceived.append(buffer, static_cast<size_t>(count));
    return true;
}

bool LoopbackPeer::ReceiveUntil(std::string_view text, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Searches from the start of the connection, so text that an earlier call received matches at
    // once without another read.
    while (FReceived.find(text) == std::string::npos) {
        if (!ReceiveSome(RemainingMs(deadline))) {
            return false;
        }
    }
    return true;
}

bool LoopbackPeer::ReceiveCount(size_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // One receive can bring more than was asked for, so FReceived may end up longer than count.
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
    // ReceiveSome gives false for a close and for a time-out alike, so the time left tells them
    // apart: a close after 300 of 1000 ms leaves about 700 and gives true, an expired wait leaves
    // 0.
    return RemainingMs(deadline) > 0;
}

void LoopbackPeer::Close() {
    if (FSocket >= 0) {
        loopback::Close(FSocket);
        // Makes a second Close, and the destructor after it, do nothing.
        FSocket = -1;
    }
}

void LoopbackPeer::Reset() {
    if (FSocket >= 0) {
        // Has to come before the close, which it turns into a reset.
        loopback::SetResetOnClose(FSocket);
        Close();
    }
}

bool LoopbackPeer::WaitForCloseWithoutReading(int timeoutMs) {
    return FSocket >= 0 && loopback::WaitPeerClosed(FSocket, timeoutMs);
}

void LoopbackPeer::Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

LoopbackServer::LoopbackServer(Script script, int connections, int receiveBuffer)
    : FScript(std::move(script)) {
    FListener = loopback::Listen(16, FPort);
    if (receiveBuffer > 0) {
        // Set on the listener, so the accepted connections start with it.
        loopback::SetReceiveBuffer(FListener, receiveBuffer);
    }
    // Started last, because Run uses the listener that the lines above set up.
    FThread = std::thread([this, connections] { Run(connections); });
}

LoopbackServer::~LoopbackServer() {
    FStop = true;
    // The listener may be closed only after the join, since Run still waits on it. FStop is looked
    // at between connections, so a running script is played to its end first.
    FThread.join();
    loopback::Close(FListener);
}

void LoopbackServer::Run(int connections) {
    for (int served = 0; served < connections && !FStop;) {
        // The short wait lets the loop notice FStop within about 50 ms; a wait without a
        // connection does not count as served.
        if (!loopback::WaitReadable(FListener, 50)) {
            continue;
        }
        const int socket = loopback::Accept(FListener);
        if (socket < 0) {
            continue;
        }
        ++served;
        ++FAccepted;
        LoopbackPeer peer(socket);
        try {
            FScript(peer);
        } catch (const std::exception& e) {
            // An exception that left the thread function would end the whole test program, so it
            // is kept as text for Errors().
            std::lock_guard<std::mutex> guard(FLock);
            FErrors.push_back(e.what());
        }
        std::lock_guard<std::mutex> guard(FLock);
        FReceived += peer.Received();
    }
    // Set after the last bytes were added, so whoever sees it true finds the record complete; an
    // early stop sets it too.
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
    // Does not wait for the scripts, so it gives the failures noted up to now.
    std::lock_guard<std::mutex> guard(FLock);
    return FErrors;
}

uint16_t UnusedLoopbackPort() {
    uint16_t port = 0;
    // A port the system just handed out and took back; it does not hand it out again soon.
    const int holder = loopback::Listen(1, port);
    loopback::Close(holder);
    return port;
}

SilentLoopbackEndpoint::SilentLoopbackEndpoint() {
    FListener = loopback::Listen(0, FPort);
    // With a backlog of 0 the first connection fills the queue and later requests are
    // dropped; the first request that stays unanswered shows the address is silent.
    for (int i = 0; i < 4 && !FAvailable; ++i) {
        const int client = loopback::StartConnect(FPort);
        FFillers.push_back(client);
        // Still not writable after 300 ms means the connect got no answer. If the first connect
        // completes and the second hangs, the loop ends with two fillers, which stay open to keep
        // the queue full.
        FAvailable = !loopback::WaitWritable(client, 300);
    }
}

SilentLoopbackEndpoint::~SilentLoopbackEndpoint() {
    for (int socket : FFillers) {
        loopback::Close(socket);
    }
    loopback::Close(FListener);
}

} // namespace veltro::test
