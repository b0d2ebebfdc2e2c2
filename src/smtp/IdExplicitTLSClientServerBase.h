// The TLS option of a client: encrypted from the first byte, upgraded with STARTTLS
// (RFC 3207), or plain, and the failures of that choice. The encryption itself is done by
// an SSL-capable I/O handler (IdSSL.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/IdTCPClient.h"
#include "platform/StringList.h"

class TIdSSLIOHandlerSocketBase;

enum class TIdUseTLS { utNoTLSSupport, utUseImplicitTLS, utUseRequireTLS, utUseExplicitTLS };

/// Asked when TLS cannot be had; VContinue decides whether the client goes on without it.
using TIdOnTLSNegotiationFailure = std::function<void(Component* Asender, bool& VContinue)>;

class TIdExplicitTLSClient : public TIdTCPClientCustom {
public:
    /// An empty capability list, UseTLS utNoTLSSupport.
    explicit TIdExplicitTLSClient(Component* owner = nullptr);

    /// The server's capability lines (filled by the protocol's greeting); unsorted,
    /// duplicates allowed.
    StringList& Capabilities() { return FCapabilities; }
    const StringList& Capabilities() const { return FCapabilities; }

    TIdUseTLS UseTLS() const { return FUseTLS; }
    /// Raises EIdTLSClientCanNotSetWhileConnected while connected, and RequireTLSHandler for
    /// any value but utNoTLSSupport. A changed value moves Port from the plain port to the
    /// implicit-TLS port for utUseImplicitTLS, and back for the other values; any other
    /// port is left alone.
    virtual void SetUseTLS(TIdUseTLS value);
    /// The protocol's plain port (e.g. 25 for SMTP).
    int32_t RegularProtPort() const { return FRegularProtPort; }
    /// The protocol's implicit-TLS port (e.g. 465 for SMTP).
    int32_t ImplicitTLSProtPort() const { return FImplicitTLSProtPort; }

    /// Asked when the server does not offer STARTTLS (not with utUseRequireTLS).
    TIdOnTLSNegotiationFailure OnTLSNotAvailable;
    /// Asked when the TLS handshake failed (not with utUseRequireTLS).
    TIdOnTLSNegotiationFailure OnTLSHandShakeFailed;
    /// Kept with the others and copied with the client; a refused STARTTLS command raises
    /// the reply error without asking it.
    TIdOnTLSNegotiationFailure OnTLSNegCmdFailed;

    /// Whether the server offers STARTTLS; false here, protocols decide from Capabilities.
    virtual bool OffersStartTLS();
    /// Raises EIdTLSClientSSLIOHandlerRequred "SSL IOHandler is required for this setting"
    /// unless the I/O handler is a TIdSSLIOHandlerSocketBase.
    virtual void RequireTLSHandler();
    /// After the assignment, a handler that is not SSL-capable resets UseTLS to
    /// utNoTLSSupport (through SetUseTLS, which moves the port back).
    void SetIOHandler(TIdIOHandler* handler) override;
    /// PrepareTLS, then the TCP connect.
    void Connect() override;
    /// Sets the SSL handler's Unencrypted for the connect: false for utUseImplicitTLS, true
    /// for the other values.
    void PrepareTLS();
    /// With an SSL handler that is still unencrypted and UseTLS not utNoTLSSupport: when the
    /// server offers it, "STARTTLS" (220), the handshake and IntroduceClient again; else the
    /// not-available handling. Any failure disconnects (with goodbye) before it propagates.
    void StartTLSStep();

protected:
    /// Set by a protocol client at construction; used when UseTLS changes.
    void SetRegularProtPort(int32_t value) { FRegularProtPort = value; }
    void SetImplicitTLSProtPort(int32_t value) { FImplicitTLSProtPort = value; }
    /// Stores UseTLS without the setter's checks and port moves (a protocol's own settings
    /// turn TLS off this way).
    void StoreUseTLS(TIdUseTLS value) { FUseTLS = value; }
    /// Introduces the client to the server again once TLS has started; a protocol with a
    /// greeting command (SMTP's EHLO) overrides it. Nothing here.
    virtual void IntroduceClient() {}
    /// Turns the SSL handler's encryption on; a failure there is handed to
    /// HandleHandshakeFailure, with its reason, instead of propagating.
    virtual void StartTLSHandshake();
    /// utUseRequireTLS, or OnTLSHandShakeFailed unset or declining: disconnect and raise
    /// EIdTLSClientTLSHandShakeFailed "SSL is not available on this server.", followed by
    /// CR LF and the reason when there is one.
    void HandleHandshakeFailure(const std::string& reason);
    /// utUseRequireTLS, or OnTLSNotAvailable declining: disconnect and raise
    /// EIdTLSClientTLSNotAvailable "Start SSL negotiation command failed.". Unset: go on.
    void HandleTLSNotAvailable();
    /// The I/O handler when it is SSL-capable, else none.
    TIdSSLIOHandlerSocketBase* SSLHandler() const;

private:
    /// Disconnects with goodbye when connected, then raises E with the message.
    template <class E> [[noreturn]] void FailTLS(const std::string& message);

    StringList FCapabilities;
    TIdUseTLS FUseTLS = TIdUseTLS::utNoTLSSupport;
    int32_t FRegularProtPort = 0;
    int32_t FImplicitTLSProtPort = 0;
};
