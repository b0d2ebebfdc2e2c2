/*
 * Opening reuses or makes the endpoint, and goes on to ConnectClient when a host and a positive
 * port are set; at this level that creates and binds the socket, and a derived handler adds the
 * connect itself. The bound address and ports are read afresh at each bind, so a change made later
 * waits for the next one. The Nagle choice also reaches a live socket at once.
 */
#include "net/IdIOHandlerSocket.h"

#include "net/IdStackBSDBase.h"

TIdIOHandlerSocket::TIdIOHandlerSocket(Component* owner) : TIdIOHandler(owner) {}

TIdIOHandlerSocket::~TIdIOHandlerSocket() {
    SetTransparentProxy(nullptr);
}

void TIdIOHandlerSocket::SetTransparentProxy(TIdCustomTransparentProxy* value) {
    SetWatchedLink(FTransparentProxy, value);
}

void TIdIOHandlerSocket::Notification(Component* component, TOperation operation) {
    TIdIOHandler::Notification(component, operation);
    // The proxy is not owned, so the pointer is dropped here before a later connect could use a
    // destroyed object.
    if (operation == TOperation::opRemove && component == FTransparentProxy) {
        FTransparentProxy = nullptr;
    }
}

void TIdIOHandlerSocket::SetUseNagle(bool value) {
    if (value == FUseNagle) {
        return;
    }
    FUseNagle = value;
    if (HasSocket()) {
        ApplyNagle();
    }
}

void TIdIOHandlerSocket::ApplyNagle() {
    // The option is the inverse of the field: Nagle on writes 0, Nagle off writes 1. FEndpoint
    // must already hold a socket.
    GStack()->SetIntOption(FEndpoint->SocketNumber(), Id_IPPROTO_TCP, Id_TCP_NODELAY,
                           FUseNagle ? 0 : 1);
}

std::string TIdIOHandlerSocket::Destination() const {
    // With default port 80, host "a" and port 8080 give "a:8080", while port 80 gives "a".
    if (Port() > 0 && Port() != FDefaultPort) {
        return Host() + ":" + std::to_string(Port());
    }
    return Host();
}

void TIdIOHandlerSocket::SetDestination(const std::string& value) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos) {
        return;
    }
    SetHost(value.substr(0, colon));
    const std::string port = TrimText(value.substr(colon + 1)).substr(0, 255);
    SetPort(static_cast<int32_t>(TextToInt(port, FDefaultPort)));
}

bool TIdIOHandlerSocket::IsConnected() {
    return HasSocket() && TIdIOHandler::IsConnected();
}

void TIdIOHandlerSocket::OpenHandler() {
    TIdIOHandler::OpenHandler();
    if (FEndpoint) {
        // A socket left over from an earlier open is closed, not leaked.
        FEndpoint->CloseOwnSocket();
        FEndpoint->ClearState(true);
    } else {
        FEndpoint = std::make_unique<TIdSocketHandle>();
    }
    FEndpoint->SetClientPortMin(FBoundPortMin);
    FEndpoint->SetClientPortMax(FBoundPortMax);
    if (!Host().empty() && Port() > 0) {
        ConnectClient();
    }
}

void TIdIOHandlerSocket::CloseHandler() {
    if (FEndpoint) {
        // The endpoint object is kept, and the next open reuses it.
        FEndpoint->CloseOwnSocket();
    }
    TIdIOHandler::CloseHandler();
}

void TIdIOHandlerSocket::ConnectClient() {
    CreateAndBind(FIPVersion);
}

void TIdIOHandlerSocket::CreateAndBind(TIdIPVersion ipVersion) {
    FEndpoint->CloseOwnSocket();
    // Runs before the bound address and ports are read, so a handler can still change them for
    // this bind.
    DoBeforeBind();
    FEndpoint->SetIPVersion(ipVersion);
    FEndpoint->CreateSocketOfType(Id_SOCK_STREAM, Id_IPPROTO_IP);
    // The socket exists but is not yet bound, which suits options that must be set before binding.
    DoSocketReady();
    // Also when empty: a socket made anew (of the other IP version) must not inherit the
    // local address the first one was bound to.
    FEndpoint->SetIP(FBoundIP);
    FEndpoint->SetPort(FBoundPort);
    FEndpoint->SetClientPortMin(FBoundPortMin);
    FEndpoint->SetClientPortMax(FBoundPortMax);
    FEndpoint->BindLocal();
    ApplyNagle();
    DoAfterBind();
}

void TIdIOHandlerSocket::DoBeforeBind() {
    if (OnBeforeBind) {
        OnBeforeBind(this);
    }
}

void TIdIOHandlerSocket::DoAfterBind() {
    if (OnAfterBind) {
        OnAfterBind(this);
    }
}

void TIdIOHandlerSocket::DoSocketReady() {
    if (OnSocketReady) {
        OnSocketReady(this);
    }
}
