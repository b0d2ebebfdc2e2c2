#include "smtp/IdSSL.h"

void TIdSSLIOHandlerSocketBase::SetUnencrypted(bool value) {
    if (FUnencrypted && !value && IsOpen()) {
        NegotiateTLS();
    }
    FUnencrypted = value;
}
