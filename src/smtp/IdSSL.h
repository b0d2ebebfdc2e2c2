// The base of I/O handlers that can encrypt their connection with TLS. No concrete handler
// is part of the library; a descendant provides the negotiation and the encrypted transport.
#pragma once

#include "net/IdIOHandlerStack.h"

class TIdSSLIOHandlerSocketBase : public TIdIOHandlerStack {
public:
    using TIdIOHandlerStack::TIdIOHandlerStack;

    /// While true the handler passes data unchanged (true for a new handler).
    bool Unencrypted() const { return FUnencrypted; }
    /// Stores the value; turning it from true to false while the handler is open negotiates
    /// TLS on the connection (NegotiateTLS), whose failure propagates and leaves the handler
    /// unencrypted. A handler that opens with the value false negotiates at its connect.
    /// Bytes received and not read, or waiting on the socket, before a handshake close the
    /// handler and raise EIdTLSClientDataBeforeHandshake: nothing received in clear is ever
    /// read as if it came through TLS.
    virtual void SetUnencrypted(bool value);
    /// The socket connect, then the TLS negotiation when the handler opens encrypted
    /// (implicit TLS).
    void ConnectClient() override;

protected:
    /// Performs the TLS handshake on the open connection; raises when it fails.
    virtual void NegotiateTLS() = 0;

private:
    /// Closes and raises EIdTLSClientDataBeforeHandshake with the message when received.
    void RefuseDataBeforeHandshake(bool received, const char* message);
    bool FUnencrypted = true;
};
