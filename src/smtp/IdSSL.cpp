#include "smtp/IdSSL.h"

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

void TIdSSLIOHandlerSocketBase::SetUnencrypted(bool value) {
    if (FUnencrypted && !value && IsOpen()) {
        // After a STARTTLS reply the server sends nothing until the handshake: whatever is
        // there already came from someone else.
        if (InputIsEmpty() && WaitUntilReadable(0)) {
            FillFromSource(false, 0, false);
        }
        RefuseDataBeforeHandshake(!InputIsEmpty(), RSTLSDataAfterStartTLS);
        NegotiateTLS();
    }
    FUnencrypted = value;
}

void TIdSSLIOHandlerSocketBase::ConnectClient() {
    TIdIOHandlerStack::ConnectClient();
    if (!FUnencrypted) {
        RefuseDataBeforeHandshake(!InputIsEmpty(), RSTLSDataBeforeHandshake);
        NegotiateTLS();
    }
}

void TIdSSLIOHandlerSocketBase::RefuseDataBeforeHandshake(bool received, const char* message) {
    if (received) {
        CloseHandler();
        RaiseError<EIdTLSClientDataBeforeHandshake>(message);
    }
}
