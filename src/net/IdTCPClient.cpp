/*
 * Keeps the connection settings in the client and copies them into whatever I/O handler is in use.
 * They reach the handler at up to three moments: when a setter runs, when a handler is assigned,
 * and again just before Connect opens it. Settings can therefore be made before a handler exists.
 * Connect makes a handler if there is none, opens it, and then reports the connection through the
 * intercept, the status event and OnConnected, in that order.
 */
#include "net/IdTCPClient.h"

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

TIdTCPClientCustom::TIdTCPClientCustom(Component* owner) : TIdTCPConnection(owner) {}

TIdTCPClientCustom::~TIdTCPClientCustom() {
    // The link has to go here: once this destructor ends, Notification resolves to the base
    // version, which does not know FTransparentProxy.
    SetTransparentProxy(nullptr);
}

void TIdTCPClientCustom::SetTransparentProxy(TIdCustomTransparentProxy* value) {
    SetWatchedLink(FTransparentProxy, value);
}

void TIdTCPClientCustom::Notification(Component* component, TOperation operation) {
    TIdTCPConnection::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FTransparentProxy) {
        FTransparentProxy = nullptr;
    }
}

void TIdTCPClientCustom::SetHost(const std::string& value) {
    FHost = value;
    // An empty host is stored but not passed on, so the handler keeps its earlier one until
    // Connect hands over the stored value.
    if (IOHandler() != nullptr && !value.empty()) {
        IOHandler()->SetHost(value);
    }
}

void TIdTCPClientCustom::SetPort(int32_t value) {
    FPort = value;
    if (IOHandler() != nullptr && value > 0) {
        IOHandler()->SetPort(value);
    }
}

void TIdTCPClientCustom::SetIPVersion(TIdIPVersion value) {
    FIPVersion = value;
    if (SocketHandler() != nullptr) {
        SocketHandler()->SetIPVersion(value);
    }
}

int32_t TIdTCPClientCustom::ConnectTimeout() const {
    // The handler's value wins over the stored one: with 0 stored and 5000 in the handler, the
    // result is 5000.
    return IOHandler() != nullptr ? IOHandler()->ConnectTimeout() : FConnectTimeout;
}

void TIdTCPClientCustom::SetConnectTimeout(int32_t value) {
    FConnectTimeout = value;
    if (IOHandler() != nullptr) {
        IOHandler()->SetConnectTimeout(value);
    }
}

int32_t TIdTCPClientCustom::ReadTimeout() const {
    return IOHandler() != nullptr ? IOHandler()->ReadTimeout() : FReadTimeout;
}

void TIdTCPClientCustom::SetReadTimeout(int32_t value) {
    FReadTimeout = value;
    if (IOHandler() != nullptr) {
        IOHandler()->SetReadTimeout(value);
    }
}

void TIdTCPClientCustom::SetOnBeforeBind(TIdNotifyEvent event) {
    FOnBeforeBind = std::move(event);
    if (SocketHandler() != nullptr) {
        // Assigned from the member, because event was moved from above.
        SocketHandler()->OnBeforeBind = FOnBeforeBind;
    }
}

void TIdTCPClientCustom::SetOnAfterBind(TIdNotifyEvent event) {
    FOnAfterBind = std::move(event);
    if (SocketHandler() != nullptr) {
        SocketHandler()->OnAfterBind = FOnAfterBind;
    }
}

void TIdTCPClientCustom::SetIOHandler(TIdIOHandler* handler) {
    // Must come first: it updates SocketHandler(), which is used below and would otherwise still
    // give the previous handler.
    TIdTCPConnection::SetIOHandler(handler);
    if (handler == nullptr) {
        return;
    }
    // A stored time-out of 0 counts as not set and leaves the handler's own value in place.
    if (FConnectTimeout > 0) {
        handler->SetConnectTimeout(FConnectTimeout);
    }
    if (FReadTimeout > 0) {
        handler->SetReadTimeout(FReadTimeout);
    }
    if (TIdIOHandlerSocket* socketHandler = SocketHandler()) {
        if (FPort > 0) {
            socketHandler->SetPort(FPort);
        }
        if (!FHost.empty()) {
            socketHandler->SetHost(FHost);
        }
        socketHandler->SetIPVersion(FIPVersion);
        socketHandler->OnBeforeBind = FOnBeforeBind;
        socketHandler->OnAfterBind = FOnAfterBind;
    }
}

std::unique_ptr<TIdIOHandler> TIdTCPClientCustom::MakeDefaultHandler() {
    return TIdIOHandler::MakeDefaultIOHandler(this);
}

void TIdTCPClientCustom::Connect() {
    RaiseIf<EIdAlreadyConnected>(IsConnected(), RSAlreadyConnected);
    if (IOHandler() == nullptr) {
        // AdoptIOHandler goes through the virtual SetIOHandler, so the new handler receives the
        // stored settings and events. It stays adopted after a failed open, and the next Connect
        // uses it again.
        AdoptIOHandler(MakeDefaultHandler());
        IOHandler()->OnStatus = OnStatus;
    }
    try {
        // An exception from the intercept, the status event or OnConnected also ends up in the
        // catch below and closes the handler that was just opened.
        OpenHandlerForConnect();
    } catch (...) {
        IOHandler()->CloseHandler();
        throw;
    }
}

void TIdTCPClientCustom::OpenHandlerForConnect() {
    TIdIOHandler* handler = IOHandler();
    if (!FDestination.empty()) {
        handler->SetDestination(FDestination);
    }
    // Passed without the checks of the setters, so a port of 0 or an empty host also reaches the
    // handler here.
    handler->SetPort(FPort);
    handler->SetHost(FHost);
    if (TIdIOHandlerSocket* socketHandler = SocketHandler()) {
        socketHandler->SetIPVersion(FIPVersion);
        // The bound address and the proxy reach the handler only here, so a change made while
        // connected waits for the next Connect. Unset ones are skipped, and the handler keeps what
        // it has.
        if (!FBoundIP.empty()) {
            socketHandler->SetBoundIP(FBoundIP);
        }
        if (FTransparentProxy != nullptr) {
            socketHandler->SetTransparentProxy(FTransparentProxy);
        }
    }
    if (FConnectTimeout > 0) {
        handler->SetConnectTimeout(FConnectTimeout);
    }
    if (FReadTimeout > 0) {
        handler->SetReadTimeout(FReadTimeout);
    }
    handler->OpenHandler();
    if (handler->Intercept() != nullptr) {
        handler->Intercept()->Connect(this);
    }
    ReportStatus(TIdStatus::hsConnected, {FHost});
    DoOnConnected();
}

void TIdTCPClientCustom::DoOnConnected() {
    if (OnConnected) {
        OnConnected(this);
    }
}

std::string TIdTCPClientCustom::ConnectAndGetAll() {
    // Outside the try block, since Connect closes the handler itself when it fails.
    Connect();
    std::string result;
    try {
        result = IOHandler()->ReadUntilClosed();
    } catch (...) {
        Disconnect();
        throw;
    }
    Disconnect();
    return result;
}
