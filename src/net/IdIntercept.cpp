/*
 * Passes the connection's events on to whichever handlers are set and does nothing for the others;
 * Connect also stores the connection before its handler runs.
 */
#include "net/IdIntercept.h"

void TIdConnectionIntercept::Connect(Component* connection) {
    FConnection = connection;
    if (OnConnect) {
        OnConnect(this);
    }
}

void TIdConnectionIntercept::Disconnect() {
    if (OnDisconnect) {
        OnDisconnect(this);
    }
}

void TIdConnectionIntercept::Send(std::span<const uint8_t> bytes) {
    if (OnSend) {
        OnSend(this, bytes);
    }
}

void TIdConnectionIntercept::Receive(TIdBytes& bytes) {
    if (OnReceive) {
        OnReceive(this, bytes);
    }
}
