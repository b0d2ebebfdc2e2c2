#include "net/IdIOHandlerStack.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdStackBSDBase.h"
#include "platform/Sockets.h"

TIdConnectThread::~TIdConnectThread() {
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TIdConnectThread::Start() {
    FThread = std::thread([this] { Execute(); });
}

bool TIdConnectThread::WaitFor(int32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(FLock);
    return FEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return FTerminated.load(); });
}

void TIdConnectThread::Execute() {
    try {
        FEndpoint->ConnectToPeer();
    } catch (const EIdSocketError& e) {
        // 10009 and 10038: the socket was closed under the connect. A time-out aborts the
        // connect by shutting the socket down instead; what the connect reports then is not
        // looked at, since the time-out is raised.
        if (e.SocketErrorCode() != Id_WSAEBADF && e.SocketErrorCode() != Id_WSAENOTSOCK) {
            FLastSocketError = e.SocketErrorCode();
            FExceptionMessage = e.Message();
        }
    } catch (const std::exception& e) {
        FExceptionMessage = e.what();
    }
    MarkTerminated();
}

void TIdConnectThread::MarkTerminated() {
    std::lock_guard<std::mutex> guard(FLock);
    FTerminated = true;
    FEnded.notify_all();
}

TIdIOHandlerStack::TIdIOHandlerStack(Component* owner) : TIdIOHandlerSocket(owner) {}

std::unique_ptr<TIdIOHandler> TIdIOHandlerStack::MakeInstance(Component* owner) {
    return std::make_unique<TIdIOHandlerStack>(owner);
}

bool TIdIOHandlerStack::IsConnected() {
    FillFromSource(false, 0, false);
    return TIdIOHandlerSocket::IsConnected() || !InputIsEmpty();
}

int32_t TIdIOHandlerStack::FillFromSource(bool raiseWhenDisconnected, int32_t timeoutMs,
                                          bool raiseOnTimeout) {
    timeoutMs = ResolveTimeout(timeoutMs);
    CheckPeerClosed(raiseWhenDisconnected, false);
    if (!HasSocket()) {
        RaiseIf<EIdException>(raiseWhenDisconnected, RSNotConnected);
        return 0;
    }
    int32_t count = 0;
    do {
        count = ReceiveIntoQueue(raiseWhenDisconnected, timeoutMs);
        if (count < 0) {
            RaiseIf<EIdReadTimeout>(raiseOnTimeout, RSReadTimeout);
            return -1;
        }
        if (count == 0) {
            MarkPeerClosed();
        }
        CheckPeerClosed(raiseWhenDisconnected, false);
    } while (count == 0 && HasSocket());
    return count;
}

int32_t TIdIOHandlerStack::ReceiveIntoQueue(bool raiseWhenDisconnected, int32_t timeoutMs) {
    if (!Endpoint()->IsReadable(timeoutMs)) {
        return -1;
    }
    if (!HasOpenMarker()) {
        RaiseIf<EIdException>(raiseWhenDisconnected, RSNotConnected);
        return 0;
    }
    RaiseUnless<EIdClosedSocket>(HasSocket(), RSClosedSocket);
    FReceiveChunk.resize(static_cast<size_t>(RecvBufferSize()));
    const int32_t count = Endpoint()->ReceiveInto(FReceiveChunk);
    if (count > 0) {
        QueueReceivedBytes(FReceiveChunk, count);
    }
    return count;
}

void TIdIOHandlerStack::CheckPeerClosed(bool raise, bool ignoreBuffer) {
    bool closed = !HasSocket();
    if (PeerClosed()) {
        if (HasSocket()) {
            CloseHandler();
            ReportStatus(TIdStatus::hsDisconnected);
        }
        closed = true;
    }
    if (closed && raise && ReceiveQueue() != nullptr && (ignoreBuffer || InputIsEmpty())) {
        RaiseError<EIdConnClosedGracefully>(RSConnectionClosedGracefully);
    }
}

void TIdIOHandlerStack::PollSource(int32_t timeoutMs) {
    if (IsConnected()) {
        FillFromSource(false, timeoutMs, false);
    }
}

bool TIdIOHandlerStack::WaitUntilReadable(int32_t timeoutMs) {
    RaiseUnless<EIdConnClosedGracefully>(HasSocket(), RSConnectionClosedGracefully);
    return Endpoint()->IsReadable(timeoutMs);
}

void TIdIOHandlerStack::TransmitBytes(std::span<const uint8_t> bytes) {
    TIdIOHandlerSocket::TransmitBytes(bytes);
    RaiseUnless<EIdNotConnected>(HasSocket(), RSNotConnected);
    ApplySendTimeout();
    for (std::size_t offset = 0; offset < bytes.size();) {
        int32_t sent = 0;
        try {
            sent = Endpoint()->SendFrom(bytes.subspan(offset));
        } catch (const EIdSocketError& e) {
            // The send time-out passed without the peer taking a byte.
            RaiseIf<EIdReadTimeout>(e.SocketErrorCode() == SocketErrorCode::WouldBlock,
                                    RSReadTimeout);
            throw;
        }
        if (sent == 0) {
            MarkPeerClosed();
        }
        CheckPeerClosed(true, false);
        AddWork(TWorkMode::wmWrite, sent);
        offset += static_cast<size_t>(sent);
    }
}

void TIdIOHandlerStack::ApplySendTimeout() {
    const int32_t wanted = std::max(ReadTimeout(), 0);
    if (wanted != FSendTimeout) {
        GStack()->SetSendTimeout(Endpoint()->SocketNumber(), wanted);
        FSendTimeout = wanted;
    }
}

void TIdIOHandlerStack::ConnectClient() {
    FSendTimeout = 0;
    TIdIOHandlerSocket::ConnectClient();
    TIdCustomTransparentProxy* proxy = TransparentProxy();
    if (proxy == nullptr || !proxy->Enabled()) {
        ConnectToHost(Host(), Port());
        return;
    }
    ConnectToHost(proxy->Host(), proxy->Port());
    // The exchange with the proxy carries its credentials: the intercept (a protocol trace)
    // sees the connection only from the tunnel on.
    TIdConnectionIntercept* intercept = Intercept();
    SetIntercept(nullptr);
    try {
        proxy->Connect(*this, Host(), Port(), IPVersion());
    } catch (...) {
        SetIntercept(intercept);
        throw;
    }
    SetIntercept(intercept);
    // What the peer sent right behind the proxy's reply is the tunnel's: the intercept gets it.
    TIdBytes early;
    ReceiveQueue()->TakeBytes(early);
    if (!early.empty()) {
        QueueReceivedBytes(early, static_cast<int32_t>(early.size()));
    }
}

void TIdIOHandlerStack::ConnectToHost(const std::string& host, int32_t port) {
    if (TIdStackBSDBase::IsDottedQuad(host) || IPVersion() == TIdIPVersion::Id_IPv6) {
        ConnectTo(host, port, IPVersion());
        return;
    }
    // An IPv6 literal is connected to over IPv6, whatever IPVersion says.
    const std::string literal = TIdStackBSDBase::NormaliseIPv6(host);
    if (!literal.empty()) {
        ConnectTo(literal, port, TIdIPVersion::Id_IPv6);
        return;
    }
    // A name: IPv4 first, as always; when it has no IPv4 address, or none that answers, its
    // IPv6 address. The first failure is reported when there is no IPv6 address either.
    ReportStatus(TIdStatus::hsResolving, {host});
    std::exception_ptr ipv4Failure;
    try {
        ConnectTo(GBSDStack()->ResolveToAddress(host, TIdIPVersion::Id_IPv4), port,
                  TIdIPVersion::Id_IPv4);
        return;
    } catch (const EIdSocketError&) {
        if (!GStack()->SupportsIPv6()) {
            throw;
        }
        ipv4Failure = std::current_exception();
    }
    std::string ipv6;
    try {
        ipv6 = GStack()->LookupHostAddress(host, TIdIPVersion::Id_IPv6);
    } catch (const EIdSocketError&) {
        std::rethrow_exception(ipv4Failure);
    }
    ConnectTo(ipv6, port, TIdIPVersion::Id_IPv6);
}

void TIdIOHandlerStack::ConnectTo(const std::string& host, int32_t port, TIdIPVersion ipVersion) {
    if (ipVersion != Endpoint()->IPVersion()) {
        CreateAndBind(ipVersion);
    }
    std::string address = host;
    if (!TIdStackBSDBase::IsDottedQuad(address) &&
        TIdStackBSDBase::NormaliseIPv6(address).empty()) {
        ReportStatus(TIdStatus::hsResolving, {host});
        address = GBSDStack()->ResolveToAddress(host, ipVersion);
    }
    Endpoint()->SetPeerTarget(address, port);
    ReportStatus(TIdStatus::hsConnecting, {Endpoint()->PeerAddressText()});
    if (ConnectTimeout() != 0) {
        ConnectWithTimeout(ConnectTimeout());
    } else {
        Endpoint()->ConnectToPeer();
    }
}

void TIdIOHandlerStack::ConnectWithTimeout(int32_t timeoutMs) {
    if (timeoutMs == -1) {
        timeoutMs = TimeoutInfinite;
    }
    TIdConnectThread thread(Endpoint());
    thread.Start();
    // The time-out is checked every 125 ms; each step ends early when the connect ends, so a
    // quick connect is not held up by the step.
    int32_t remaining = timeoutMs == TimeoutInfinite ? ConnectPollStepMs + 1 : timeoutMs;
    while (remaining > ConnectPollStepMs) {
        if (thread.WaitFor(ConnectPollStepMs)) {
            remaining = 0;
            break;
        }
        remaining =
            timeoutMs == TimeoutInfinite ? ConnectPollStepMs + 1 : remaining - ConnectPollStepMs;
    }
    if (remaining > 0) {
        thread.WaitFor(remaining);
    }
    if (!thread.Terminated()) {
        // Shutting the socket down ends the blocking connect; it is closed only once the
        // thread is done with it, so the thread never acts on a reused descriptor.
        do {
            GStack()->Shutdown(Endpoint()->SocketNumber(), 2);
        } while (!thread.WaitFor(ConnectPollStepMs));
        CloseHandler();
        RaiseError<EIdConnectTimeout>(RSConnectTimeout);
    }
    if (thread.LastSocketError() != 0) {
        throw EIdSocketError(thread.LastSocketError(), thread.ExceptionMessage());
    }
    RaiseIf<EIdConnectException>(!thread.ExceptionMessage().empty(), thread.ExceptionMessage());
}
