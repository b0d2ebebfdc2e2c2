// The default I/O handler: the socket handler that talks to the socket stack to connect
// (directly or with a time-out on a second thread), receive with a read time-out, send and
// notice a peer that has closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/IdIOHandlerSocket.h"

/// Runs one blocking connect of an endpoint and records its failure. Created without
/// running; Start runs it; the destructor waits for it.
class TIdConnectThread {
public:
    explicit TIdConnectThread(TIdSocketHandle* endpoint) : FEndpoint(endpoint) {}
    ~TIdConnectThread();
    TIdConnectThread(const TIdConnectThread&) = delete;
    TIdConnectThread& operator=(const TIdConnectThread&) = delete;

    void Start();
    /// Whether the connect has ended.
    bool Terminated() const { return FTerminated; }
    /// Waits up to timeoutMs for the end; true when it has ended.
    bool WaitFor(int32_t timeoutMs);
    /// The socket error number of the failure (0: none or not a socket error).
    int32_t LastSocketError() const { return FLastSocketError; }
    /// The message of the failure (empty: none).
    const std::string& ExceptionMessage() const { return FExceptionMessage; }

private:
    void Execute();
    void MarkTerminated();

    TIdSocketHandle* FEndpoint;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::mutex FLock;
    std::condition_variable FEnded;
    int32_t FLastSocketError = 0;
    std::string FExceptionMessage;
};

/// The plain TCP handler over the socket stack, and the default handler of every connection.
/// Give one of your own to set its options before connecting; the connection does not own it.
///
/// \code{.cpp}
/// TIdIOHandlerStack handler;
/// handler.SetConnectTimeout(10000);
/// handler.SetBoundIP("192.0.2.10");
/// client.SetIOHandler(&handler); // not owned: the client forgets it when it dies
/// client.Connect();
/// \endcode
class TIdIOHandlerStack : public TIdIOHandlerSocket {
public:
    /// The connect time-out's polling step.
    static constexpr int32_t ConnectPollStepMs = 125;

    explicit TIdIOHandlerStack(Component* owner = nullptr);

    /// A new handler owned by owner (the default I/O handler class).
    static std::unique_ptr<TIdIOHandler> MakeInstance(Component* owner);

    /// Takes in what has arrived, then: a socket and the handler's test, or unread input.
    bool IsConnected() override;
    int32_t FillFromSource(bool raiseWhenDisconnected, int32_t timeoutMs,
                           bool raiseOnTimeout) override;
    void CheckPeerClosed(bool raise, bool ignoreBuffer) override;
    void PollSource(int32_t timeoutMs) override;
    bool WaitUntilReadable(int32_t timeoutMs) override;
    /// Sends until the stack has accepted every byte, reporting write work for each send. A
    /// set ReadTimeout bounds each send too: a peer that takes nothing for that long (it
    /// stopped reading) raises EIdReadTimeout "Read Timeout".
    void TransmitBytes(std::span<const uint8_t> bytes) override;
    /// Binds, resolves Host (reporting hsResolving unless it is an address), reports
    /// hsConnecting and connects, with a time-out when ConnectTimeout is not 0. An IPv6
    /// literal is connected to over IPv6; with IPVersion IPv4, a name without an IPv4
    /// address (or whose IPv4 address fails to connect) is tried at its IPv6 address.
    /// With an enabled TransparentProxy the connect goes to the proxy, which is then asked
    /// for Host and Port without the intercept seeing that exchange.
    void ConnectClient() override;

protected:
    /// Waits up to timeoutMs (TimeoutInfinite: no limit) until the socket is readable, then
    /// receives once into the receive queue; returns the number of bytes (0: the peer closed),
    /// -1 when the wait timed out. FillFromSource's one step; a handler that decrypts
    /// receives here.
    virtual int32_t ReceiveIntoQueue(bool raiseWhenDisconnected, int32_t timeoutMs);
    /// Gives the socket ReadTimeout as its send time-out when it has another one (a handler
    /// that sends its own records bounds them the same way).
    void ApplySendTimeout();

private:
    /// Connects to host:port the ways ConnectClient describes.
    void ConnectToHost(const std::string& host, int32_t port);
    /// Connects to the host (resolved unless it is an address) over the IP version, making
    /// the socket anew when it is of the other version.
    void ConnectTo(const std::string& host, int32_t port, TIdIPVersion ipVersion);
    void ConnectWithTimeout(int32_t timeoutMs);

    TIdBytes FReceiveChunk;
    /// The send time-out the socket has (a new socket has none).
    int32_t FSendTimeout = 0;
};
