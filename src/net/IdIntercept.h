// The connection intercept: an optional hook that an I/O handler tells about its connection's
// connect and disconnect and hands every block of bytes it sends or receives (a protocol
// trace, a byte counter, a test probe).
#pragma once

#include <functional>
#include <span>

#include "net/IdBaseComponent.h"
#include "net/IdStack.h"

class TIdConnectionIntercept;

using TIdInterceptNotifyEvent = std::function<void(TIdConnectionIntercept* sender)>;
using TIdInterceptSendEvent =
    std::function<void(TIdConnectionIntercept* sender, std::span<const uint8_t> bytes)>;
using TIdInterceptReceiveEvent =
    std::function<void(TIdConnectionIntercept* sender, TIdBytes& bytes)>;

class TIdConnectionIntercept : public TIdBaseComponent {
public:
    explicit TIdConnectionIntercept(Component* owner = nullptr) : TIdBaseComponent(owner) {}

    /// The connection that connected last (not owned); none before the first connect.
    Component* Connection() const { return FConnection; }

    /// The connection has opened its handler. Calls OnConnect.
    virtual void Connect(Component* connection);
    /// The handler is closing. Calls OnDisconnect.
    virtual void Disconnect();
    /// Bytes about to be sent, as they will go to the transport. Calls OnSend.
    virtual void Send(std::span<const uint8_t> bytes);
    /// Bytes just received, before they join the receive queue; may replace them. Calls
    /// OnReceive.
    virtual void Receive(TIdBytes& bytes);

    TIdInterceptNotifyEvent OnConnect;
    TIdInterceptNotifyEvent OnDisconnect;
    TIdInterceptSendEvent OnSend;
    TIdInterceptReceiveEvent OnReceive;

private:
    Component* FConnection = nullptr;
};
