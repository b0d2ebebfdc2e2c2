/*
 * Chooses between plain, implicit and STARTTLS encryption for a client connection and carries that
 * choice out on an SSL-capable I/O handler. The setting is fixed before connecting; Connect then
 * tells the handler whether to start encrypted, and StartTLSStep upgrades a still plain
 * connection. Failures pass through two decision methods that either return, letting the client go
 * on, or disconnect and raise.
 */
#include "smtp/IdExplicitTLSClientServerBase.h"

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "smtp/IdSSL.h"

namespace {

// The handshake failure's text and the line break before its reason.
const std::string& HandshakeFailedPrefix() {
    static const std::string prefix = std::string(RSTLSSSLSSLNotAvailable) + "\r\n";
    return prefix;
}

} // namespace

TIdExplicitTLSClient::TIdExplicitTLSClient(Component* owner) : TIdTCPClientCustom(owner) {}

TIdSSLIOHandlerSocketBase* TIdExplicitTLSClient::SSLHandler() const {
    return dynamic_cast<TIdSSLIOHandlerSocketBase*>(IOHandler());
}

void TIdExplicitTLSClient::SetUseTLS(TIdUseTLS value) {
    RaiseIf<EIdTLSClientCanNotSetWhileConnected>(IsConnected(), RSTLSSLCanNotSetWhileConnected);
    if (value != TIdUseTLS::utNoTLSSupport) {
        RequireTLSHandler();
    }
    // Comes after the handler check, so even an unchanged value needs an SSL handler, but before
    // the port moves, so repeating a value leaves the port alone.
    if (value == FUseTLS) {
        return;
    }
    if (value == TIdUseTLS::utUseImplicitTLS) {
        // With ports 25 and 465, a client on 25 moves to 465, while one on 2525 stays there.
        if (Port() == FRegularProtPort) {
            SetPort(FImplicitTLSProtPort);
        }
    } else if (Port() == FImplicitTLSProtPort) {
        SetPort(FRegularProtPort);
    }
    FUseTLS = value;
}

bool TIdExplicitTLSClient::OffersStartTLS() {
    return false;
}

void TIdExplicitTLSClient::RequireTLSHandler() {
    RaiseIfAbsent<EIdTLSClientSSLIOHandlerRequred>(SSLHandler(), RSTLSSSLIOHandlerRequired);
}

void TIdExplicitTLSClient::SetIOHandler(TIdIOHandler* handler) {
    TIdTCPClientCustom::SetIOHandler(handler);
    // Checked after the base assignment because SSLHandler looks at the current handler. A null
    // handler also resets the setting, and utNoTLSSupport passes SetUseTLS without needing an SSL
    // handler.
    if (SSLHandler() == nullptr && FUseTLS != TIdUseTLS::utNoTLSSupport) {
        SetUseTLS(TIdUseTLS::utNoTLSSupport);
    }
}

void TIdExplicitTLSClient::Connect() {
    PrepareTLS();
    TIdTCPClientCustom::Connect();
}

void TIdExplicitTLSClient::PrepareTLS() {
    if (TIdSSLIOHandlerSocketBase* handler = SSLHandler()) {
        handler->SetUnencrypted(FUseTLS != TIdUseTLS::utUseImplicitTLS);
    }
}

void TIdExplicitTLSClient::StartTLSStep() {
    TIdSSLIOHandlerSocketBase* handler = SSLHandler();
    // With implicit TLS the handler is already encrypted, so no second upgrade is tried.
    if (handler == nullptr || FUseTLS == TIdUseTLS::utNoTLSSupport || !handler->Unencrypted()) {
        return;
    }
    try {
        if (OffersStartTLS()) {
            SendCommand("STARTTLS", int16_t{220});
            StartTLSHandshake();
            // RFC 3207 voids what the server said before TLS, so the greeting is repeated. It also
            // runs when a failed handshake was accepted by OnTLSHandShakeFailed.
            IntroduceClient();
        } else {
            HandleTLSNotAvailable();
        }
    } catch (...) {
        // The failure is the caller's; a connection left half-upgraded is not.
        DisconnectAfterFailure();
        throw;
    }
}

void TIdExplicitTLSClient::StartTLSHandshake() {
    std::string reason;
    try {
        SSLHandler()->SetUnencrypted(false);
        return;
    } catch (const EIdTLSClientDataBeforeHandshake&) {
        // Not a handshake that failed: no handler may go on after it.
        throw;
    } catch (const EIdTLSClientTLSHandShakeFailed& e) {
        // The handler's own text already names the failure and its reason.
        const std::string& text = e.Message();
        // HandleHandshakeFailure adds the prefix itself; cutting it here keeps it from appearing
        // twice. Prefix plus "expired" leaves "expired".
        reason = text.starts_with(HandshakeFailedPrefix())
                     ? text.substr(HandshakeFailedPrefix().size())
                     : text;
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // The handshake's own failure is replaced by the client's decision; its reason is kept.
    HandleHandshakeFailure(reason);
}

template <class E> void TIdExplicitTLSClient::FailTLS(const std::string& message) {
    if (IsConnected()) {
        DisconnectAfterFailure();
    }
    RaiseError<E>(message);
}

void TIdExplicitTLSClient::HandleHandshakeFailure(const std::string& reason) {
    // Starts as false, so an unset callback means failure, unlike in HandleTLSNotAvailable.
    bool goOn = false;
    if (FUseTLS != TIdUseTLS::utUseRequireTLS && OnTLSHandShakeFailed) {
        OnTLSHandShakeFailed(this, goOn);
    }
    if (!goOn) {
        FailTLS<EIdTLSClientTLSHandShakeFailed>(reason.empty() ? HandshakeFailedPrefix()
                                                               : HandshakeFailedPrefix() + reason);
    }
}

void TIdExplicitTLSClient::HandleTLSNotAvailable() {
    // Without a callback, every value but utUseRequireTLS goes on unencrypted; a callback sees
    // true and must clear it to stop.
    bool goOn = FUseTLS != TIdUseTLS::utUseRequireTLS;
    if (goOn && OnTLSNotAvailable) {
        OnTLSNotAvailable(this, goOn);
    }
    if (!goOn) {
        FailTLS<EIdTLSClientTLSNotAvailable>(RSTLSSSLSSLCmdFailed);
    }
}
