#include "net/IdTCPConnection.h"

#include <exception>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

TIdTCPConnection::TIdTCPConnection(Component* owner) : TIdComponent(owner) {}

TIdTCPConnection::~TIdTCPConnection() {
    if (FIOHandler != nullptr) {
        try {
            FIOHandler->CloseHandler();
        } catch (...) {
            // A destructor must not raise; the handler is released below in any case.
        }
    }
    ReplaceIOHandler(nullptr);
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler) {
    ReplaceIOHandler(handler);
}

void TIdTCPConnection::AdoptIOHandler(std::unique_ptr<TIdIOHandler> handler) {
    TIdIOHandler* raw = handler.get();
    SetIOHandler(raw);
    FOwnedIOHandler = std::move(handler);
}

void TIdTCPConnection::ReplaceIOHandler(TIdIOHandler* handler) {
    if (handler == FIOHandler) {
        return;
    }
    TIdIOHandler* old = FIOHandler;
    if (old != nullptr) {
        old->RemoveFreeNotification(this);
        old->SetWorkRelay(nullptr);
    }
    FIOHandler = nullptr;
    FSocketHandler = nullptr;
    // Freed only after it was forgotten, so its destruction finds nothing to tell us.
    FOwnedIOHandler.reset();
    if (handler != nullptr) {
        handler->SetWorkRelay(this);
        handler->FreeNotification(this);
    }
    FSocketHandler = dynamic_cast<TIdIOHandlerSocket*>(handler);
    FIOHandler = handler;
}

void TIdTCPConnection::Notification(Component* component, TOperation operation) {
    TIdComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FIOHandler) {
        FIOHandler = nullptr;
        FSocketHandler = nullptr;
        if (FOwnedIOHandler.get() == component) {
            // Someone else is destroying it; freeing it again here would be a double free.
            static_cast<void>(FOwnedIOHandler.release());
        }
    }
}

bool TIdTCPConnection::IsConnected() {
    return FIOHandler != nullptr && FIOHandler->IsConnected();
}

void TIdTCPConnection::CheckGracefulClose(bool raise) {
    if (FIOHandler != nullptr) {
        FIOHandler->CheckPeerClosed(raise, false);
        return;
    }
    RaiseIf<EIdException>(raise, RSNotConnected);
}

void TIdTCPConnection::RequireHandler() const {
    RaiseIfAbsent<EIdNotConnected>(FIOHandler, RSConnectionNotConnected);
}

void TIdTCPConnection::Disconnect(bool notifyPeer) {
    std::exception_ptr goodbyeFailure;
    try {
        if (notifyPeer && IsConnected()) {
            SayGoodbye();
        }
    } catch (...) {
        goodbyeFailure = std::current_exception();
    }
    if (FIOHandler != nullptr && FIOHandler->IsOpen()) {
        ReportStatus(TIdStatus::hsDisconnecting);
        FIOHandler->CloseHandler();
        DoOnDisconnected();
        ReportStatus(TIdStatus::hsDisconnected);
    }
    if (goodbyeFailure) {
        std::rethrow_exception(goodbyeFailure);
    }
}

void TIdTCPConnection::DoOnDisconnected() {
    if (OnDisconnected) {
        OnDisconnected(this);
    }
}
