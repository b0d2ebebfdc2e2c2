#include "smtp/IdSSL.h"

void TIdSSLIOHandlerSocketBase::SetUnencrypted(bool value) {
    if (FUnencrypted && !value && IsOpen()) {
        NegotiateTLS();
    }
    FUnencrypted = value;
}

void TIdSSLIOHandlerSocketBase::ConnectClient() {
    TIdIOHandlerStack::ConnectClient();
    if (!FUnencrypted) {
        NegotiateTLS();
    }
}
