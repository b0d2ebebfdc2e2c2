/*
 * Ties one I/O handler to a connection and runs the command and reply exchange over it.
 * ReplaceIOHandler is the single place where a handler is installed, and FOwnedIOHandler is filled
 * only for one the connection adopted. FIOHandler and FSocketHandler refer to the same object and
 * change together. In an exchange, SendCommand writes the line, ReadReplyLines fills LastReply,
 * and only then is the code checked, because a refusal is raised from the contents of LastReply.
 */
#include "net/IdTCPConnection.h"

#include <algorithm>
#include <exception>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "protocols/IdGlobal.h"
#include "smtp/IdReplyRFC.h"

TIdTCPConnection::TIdTCPConnection(Component* owner) : TIdComponent(owner) {}

TIdTCPConnection::~TIdTCPConnection() {
    if (FIOHandler != nullptr) {
        try {
            // Closes the handler directly instead of through Disconnect, so destruction sends no
            // goodbye and fires no disconnect events.
            FIOHandler->CloseHandler();
        } catch (...) {
            // A destructor must not raise; the handler is released below in any case.
        }
    }
    // Also needed for a handler that is not owned: it outlives this object and must stop relaying
    // work and notifications to it.
    ReplaceIOHandler(nullptr);
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler) {
    ReplaceIOHandler(handler);
}

void TIdTCPConnection::AdoptIOHandler(std::unique_ptr<TIdIOHandler> handler) {
    TIdIOHandler* raw = handler.get();
    // Ownership is stored only after this call, because ReplaceIOHandler resets FOwnedIOHandler.
    // In the opposite order the new handler would be freed while being installed.
    SetIOHandler(raw);
    FOwnedIOHandler = std::move(handler);
}

void TIdTCPConnection::ReplaceIOHandler(TIdIOHandler* handler) {
    // Without this return, assigning the owned handler again would free it below and then install
    // the dangling pointer.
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
        // Without a hook of its own the connection leaves the handler's intercept as it is.
        if (FIntercept != nullptr) {
            handler->SetIntercept(FIntercept);
        }
    }
    // Null for a handler that is not a socket handler, and for no handler at all.
    FSocketHandler = dynamic_cast<TIdIOHandlerSocket*>(handler);
    FIOHandler = handler;
}

void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* value) {
    // A null value is passed on too, which takes the hook off the current handler.
    if (SetWatchedLink(FIntercept, value) && FIOHandler != nullptr) {
        FIOHandler->SetIntercept(FIntercept);
    }
}

void TIdTCPConnection::Notification(Component* component, TOperation operation) {
    TIdComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FIntercept) {
        FIntercept = nullptr;
    }
    // Both pointers are cleared together, so SocketHandler() cannot give a handler that
    // IOHandler() no longer has.
    if (operation == TOperation::opRemove && component == FIOHandler) {
        FIOHandler = nullptr;
        FSocketHandler = nullptr;
        if (FOwnedIOHandler.get() == component) {
            // Someone else is destroying it; freeing it again here would be a double free.
            static_cast<void>(FOwnedIOHandler.release());
        }
    }
}

void TIdTCPConnection::EndWorkPhase(TWorkMode mode) {
    // Tested before the base call, while the outermost phase still stands at Level 1. The end of a
    // nested phase, at Level 2, does not wait.
    if (mode == TWorkMode::wmWrite && WorkState(mode).Level == 1 && FIOHandler != nullptr) {
        FIOHandler->WaitForSentWrites();
    }
    TIdComponent::EndWorkPhase(mode);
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
        // Held back so that a failed goodbye does not keep the handler from being closed; it is
        // raised again at the end.
        goodbyeFailure = std::current_exception();
    }
    // Asks IsOpen and not IsConnected, so a handler that is still open after the peer has gone is
    // closed and reported as well. One that is not open produces no events.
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

void TIdTCPConnection::DisconnectAfterFailure() noexcept {
    try {
        Disconnect(true);
    } catch (...) {
        // The server often closes right after a refusal; that the goodbye failed says nothing
        // new.
    }
}

void TIdTCPConnection::DoOnDisconnected() {
    if (OnDisconnected) {
        OnDisconnected(this);
    }
}

TIdReplyClass TIdTCPConnection::ReplyObjectClass() const {
    return NewReply<TIdReplyRFC>;
}

void TIdTCPConnection::MakeReplies() {
    // FLastReply is assigned last and stands for both objects: if making either one fails, it
    // stays empty and the next call starts over. Once made, the objects are kept, so references to
    // them remain valid while the connection lives.
    if (!FLastReply) {
        const TIdReplyClass replyClass = ReplyObjectClass();
        FGreetingReply = replyClass();
        FLastReply = replyClass();
    }
}

TIdReply& TIdTCPConnection::LastReply() {
    MakeReplies();
    return *FLastReply;
}

TIdReply& TIdTCPConnection::GreetingReply() {
    MakeReplies();
    return *FGreetingReply;
}

void TIdTCPConnection::CheckCommandText(const std::string& command) {
    // The length 3 is needed: without it the string would end at the NUL, and a NUL in a command
    // would go unnoticed. "NOOP\r\nQUIT" is refused because of its CR.
    RaiseIf<EIdCommandInvalidCharacter>(command.find_first_of(std::string("\r\n\0", 3)) !=
                                            std::string::npos,
                                        RSCommandInvalidCharacter);
}

int16_t TIdTCPConnection::SendCommand(const std::string& command, const TIdReplyCodes& accepted) {
    // Comes before the handler check, so a bad command raises its own error even without a
    // handler, and nothing of it is written.
    CheckCommandText(command);
    RequireHandler();
    FIOHandler->WriteLine(command);
    return ReadReply(accepted);
}

int16_t TIdTCPConnection::SendCommand(const std::string& command, int16_t accepted) {
    // The braces make a list holding the one code; with parentheses, 250 would give a list of 250
    // zeros.
    return accepted == -1 ? SendCommand(command, TIdReplyCodes{})
                          : SendCommand(command, TIdReplyCodes{accepted});
}

int16_t TIdTCPConnection::ReadReply(const TIdReplyCodes& accepted) {
    ReadReplyLines();
    return CheckReplyCode(static_cast<int16_t>(LastReply().CodeValue()), accepted);
}

void TIdTCPConnection::ReadReplyLines() {
    RequireHandler();
    TIdReply& reply = LastReply();
    // The reply object decides how many lines to take; the lambda only supplies the next one from
    // the handler.
    const StringList lines = reply.CollectReplyLines([this] { return FIOHandler->ReadLine(); });
    reply.ParseReplyLines(lines);
}

int16_t TIdTCPConnection::CheckReplyCode(int16_t code, const TIdReplyCodes& accepted) {
    // With 250 and 251 accepted, a code of 550 is not found and raises the error; an empty list
    // skips the search.
    if (!accepted.empty() && std::find(accepted.begin(), accepted.end(), code) == accepted.end()) {
        RaiseLastReplyError();
    }
    return code;
}

void TIdTCPConnection::RaiseLastReplyError() {
    // The error is built from LastReply, not from the code passed to the check, so the reply must
    // have been read before.
    LastReply().RaiseAsError();
}

std::string TIdTCPConnection::ReadReplyText(const std::string& accepted) {
    ReadReplyLines();
    return CheckReplyText(LastReply().Code(), accepted);
}

std::string TIdTCPConnection::CheckReplyText(const std::string& code, const std::string& accepted) {
    // Compares the code as text, so "ok" matches "OK"; unlike the numeric check, it takes one
    // accepted value and no list.
    if (!accepted.empty() && !TextEqualsNoCase(code, accepted)) {
        RaiseLastReplyError();
    }
    return code;
}
