// A scripted TCP server on 127.0.0.1 for tests: it accepts connections one after another and
// runs a script for each that sends bytes, reads what the client sent and closes; everything
// received is recorded. Also: a port nothing listens on, and an address that never answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltro::test {

/// The server's side of one accepted connection, as a script drives it.
class LoopbackPeer {
public:
    explicit LoopbackPeer(int socket) : FSocket(socket) {}
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    /// Sends all bytes; false when the client has gone (without a signal).
    bool Send(std::string_view bytes);
    /// Reads until what was received contains text; false after timeoutMs or a close.
    bool ReceiveUntil(std::string_view text, int timeoutMs = 5000);
    /// Reads until what was received holds count bytes; false after timeoutMs or a close.
    bool ReceiveCount(size_t count, int timeoutMs = 5000);
    /// Reads until the client closes; false after timeoutMs.
    bool ReceiveUntilClosed(int timeoutMs = 5000);
    /// Ends the connection in order (the client reads its end).
    void Close();
    /// Ends the connection with a reset.
    void Reset();
    /// Reads nothing more and waits until the client closes (seen without reading what it
    /// sent) or timeoutMs passed; true when it closed.
    bool WaitForCloseWithoutReading(int timeoutMs);
    /// Everything received on this connection so far.
    const std::string& Received() const { return FReceived; }
    /// The connection's socket (for a script that speaks TLS on it).
    int Socket() const { return FSocket; }
    /// Stops receiving for this long.
    static void Pause(int milliseconds);

private:
    /// One receive within the time left; false on close or time-out.
    bool ReceiveSome(int timeoutMs);

    int FSocket;
    std::string FReceived;
};

class LoopbackServer {
public:
    using Script = std::function<void(LoopbackPeer&)>;

    /// Listens on 127.0.0.1 at a port the system chooses and runs the script for each of
    /// the next `connections` connections, one at a time. A receiveBuffer other than 0 sets
    /// the accepted connections' receive buffer (small: a server that stops reading is
    /// noticed by the client soon).
    explicit LoopbackServer(Script script, int connections = 1, int receiveBuffer = 0);
    /// Stops accepting and waits for a running script.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const { return FPort; }
    /// Waits until every script has run (or timeoutMs passed); true when they have.
    bool WaitUntilDone(int timeoutMs = 10000);
    /// Everything received on all connections, in order (waits for the scripts first).
    std::string Received();
    /// Number of connections accepted so far.
    int Accepted() const { return FAccepted; }
    /// Failures raised inside scripts.
    std::vector<std::string> Errors();

private:
    void Run(int connections);

    Script FScript;
    int FListener = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    std::atomic<int> FAccepted{0};
    std::mutex FLock;
    std::string FReceived;
    std::vector<std::string> FErrors;
    std::thread FThread;
};

/// A port on 127.0.0.1 that nothing listens on, so a connect there is refused.
uint16_t UnusedLoopbackPort();

/// A port on 127.0.0.1 whose connects get no answer: a listener whose backlog is already
/// full, so the system drops further connection requests silently.
class SilentLoopbackEndpoint {
public:
    SilentLoopbackEndpoint();
    ~SilentLoopbackEndpoint();
    SilentLoopbackEndpoint(const SilentLoopbackEndpoint&) = delete;
    SilentLoopbackEndpoint& operator=(const SilentLoopbackEndpoint&) = delete;

    /// Whether a probe connect stayed unanswered (some systems answer anyway).
    bool Available() const { return FAvailable; }
    uint16_t Port() const { return FPort; }

private:
    int FListener = -1;
    std::vector<int> FFillers;
    uint16_t FPort = 0;
    bool FAvailable = false;
};

} // namespace veltro::test
