// The client side of a TCP connection: target host and port, time-outs, IP version, and
// the connect that makes a default I/O handler when none is assigned.
#pragma once

#include <string>

#include "net/IdTCPConnection.h"

class TIdTCPClientCustom : public TIdTCPConnection {
public:
    explicit TIdTCPClientCustom(Component* owner = nullptr);
    ~TIdTCPClientCustom() override;

    const std::string& Host() const { return FHost; }
    /// Stores the host and passes a non-empty one to the handler at once.
    virtual void SetHost(const std::string& value);
    int32_t Port() const { return FPort; }
    /// Stores the port and passes a port above 0 to the handler at once.
    virtual void SetPort(int32_t value);
    TIdIPVersion IPVersion() const { return FIPVersion; }
    /// Stores the version and passes it to a socket handler at once.
    virtual void SetIPVersion(TIdIPVersion value);
    /// The handler's value when there is a handler.
    int32_t ConnectTimeout() const;
    void SetConnectTimeout(int32_t value);
    /// The handler's value when there is a handler.
    int32_t ReadTimeout() const;
    void SetReadTimeout(int32_t value);
    /// Host and port in one text, handed to the handler before Port and Host when set.
    const std::string& Destination() const { return FDestination; }
    void SetDestination(const std::string& value) { FDestination = value; }

    /// The local address the socket handler binds to at connect; empty: any.
    const std::string& BoundIP() const { return FBoundIP; }
    void SetBoundIP(const std::string& value) { FBoundIP = value; }
    /// The proxy a socket handler's connect goes through (not owned; forgotten when it is
    /// destroyed); none by default.
    TIdCustomTransparentProxy* TransparentProxy() const { return FTransparentProxy; }
    void SetTransparentProxy(TIdCustomTransparentProxy* value);

    /// Called at the end of a successful connect.
    TIdNotifyEvent OnConnected;
    const TIdNotifyEvent& OnBeforeBind() const { return FOnBeforeBind; }
    /// Also set in an existing socket handler.
    void SetOnBeforeBind(TIdNotifyEvent event);
    const TIdNotifyEvent& OnAfterBind() const { return FOnAfterBind; }
    /// Also set in an existing socket handler.
    void SetOnAfterBind(TIdNotifyEvent event);

    /// Also copies the client's settings into the new handler.
    void SetIOHandler(TIdIOHandler* handler) override;
    /// Opens the handler (made and owned when none is assigned) to Host and Port. Raises
    /// EIdAlreadyConnected "Already connected." when connected; any failure of the open
    /// closes the handler and reaches the caller unchanged.
    virtual void Connect();
    /// Connect, read until the peer closes, and always disconnect; returns what was read.
    virtual std::string ConnectAndGetAll();

protected:
    /// A new handler of the default I/O handler class owned by this client.
    virtual std::unique_ptr<TIdIOHandler> MakeDefaultHandler();
    virtual void DoOnConnected();
    void Notification(Component* component, TOperation operation) override;

private:
    void OpenHandlerForConnect();

    std::string FHost;
    int32_t FPort = 0;
    TIdIPVersion FIPVersion = TIdIPVersion::Id_IPv4;
    int32_t FConnectTimeout = 0;
    int32_t FReadTimeout = 0;
    std::string FDestination;
    TIdNotifyEvent FOnBeforeBind;
    TIdNotifyEvent FOnAfterBind;
    std::string FBoundIP;
    TIdCustomTransparentProxy* FTransparentProxy = nullptr;
};

/// The TCP client callers create.
class TIdTCPClient : public TIdTCPClientCustom {
public:
    using TIdTCPClientCustom::TIdTCPClientCustom;
};
