// The base of every protocol client: owns (or is given) an I/O handler, relays the handler's
// work to its own events, and offers the connected test and disconnect. The command and
// reply exchange is added by the reply classes of the SMTP client.
#pragma once

#include <memory>

#include "net/IdIOHandler.h"
#include "net/IdIOHandlerSocket.h"

class TIdTCPConnection : public TIdComponent {
public:
    explicit TIdTCPConnection(Component* owner = nullptr);
    /// Closes the handler, then releases it (freed when owned).
    ~TIdTCPConnection() override;

    TIdIOHandler* IOHandler() const { return FIOHandler; }
    /// Uses a handler the caller keeps ownership of (none: no handler). A handler this
    /// connection owned is freed; the connection forgets a handler that is destroyed.
    virtual void SetIOHandler(TIdIOHandler* handler);
    /// The handler when it is a socket handler, else none.
    TIdIOHandlerSocket* SocketHandler() const { return FSocketHandler; }
    /// Whether the connection created its handler and frees it.
    bool OwnsIOHandler() const { return FOwnedIOHandler != nullptr; }

    TIdNotifyEvent OnDisconnected;

    /// The handler's IsConnected; false without a handler.
    virtual bool IsConnected();
    /// The handler's peer check (raising, not ignoring buffered input); without a handler
    /// EIdException "Not Connected" when raise is true.
    virtual void CheckGracefulClose(bool raise);
    /// Raises EIdNotConnected "Not connected." when no handler is assigned.
    void RequireHandler() const;
    /// Says goodbye to the peer before a disconnect; a protocol sends its QUIT here.
    virtual void SayGoodbye() {}
    /// With notifyPeer and a connection, SayGoodbye; then always closes an open handler
    /// (reporting hsDisconnecting and hsDisconnected); a goodbye failure is raised after.
    virtual void Disconnect(bool notifyPeer);
    void Disconnect() { Disconnect(true); }

protected:
    /// Stores a handler made by the connection, which then owns it.
    void AdoptIOHandler(std::unique_ptr<TIdIOHandler> handler);
    void Notification(Component* component, TOperation operation) override;
    virtual void DoOnDisconnected();

private:
    void ReplaceIOHandler(TIdIOHandler* handler);

    TIdIOHandler* FIOHandler = nullptr;
    TIdIOHandlerSocket* FSocketHandler = nullptr;
    std::unique_ptr<TIdIOHandler> FOwnedIOHandler;
};
