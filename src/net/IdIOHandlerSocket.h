// The I/O handler over one socket: owns the socket object (its endpoint), binds it before
// connecting and closes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/IdCustomTransparentProxy.h"
#include "net/IdIOHandler.h"
#include "net/IdSocketHandle.h"

class TIdIOHandlerSocket : public TIdIOHandler {
public:
    /// UseNagle true, IPVersion IPv4, no endpoint until the first open.
    explicit TIdIOHandlerSocket(Component* owner = nullptr);
    ~TIdIOHandlerSocket() override;

    /// The local address to bind to; empty binds to any.
    const std::string& BoundIP() const { return FBoundIP; }
    void SetBoundIP(const std::string& value) { FBoundIP = value; }
    /// The local port to bind to; 0 lets the system choose.
    int32_t BoundPort() const { return FBoundPort; }
    void SetBoundPort(int32_t value) { FBoundPort = value; }
    /// The local port range tried from its highest port down when BoundPort is 0.
    int32_t BoundPortMin() const { return FBoundPortMin; }
    void SetBoundPortMin(int32_t value) { FBoundPortMin = value; }
    int32_t BoundPortMax() const { return FBoundPortMax; }
    void SetBoundPortMax(int32_t value) { FBoundPortMax = value; }
    /// The port that Destination leaves out.
    int32_t DefaultPort() const { return FDefaultPort; }
    void SetDefaultPort(int32_t value) { FDefaultPort = value; }
    TIdIPVersion IPVersion() const { return FIPVersion; }
    void SetIPVersion(TIdIPVersion value) { FIPVersion = value; }
    /// When false, the TCP no-delay option is set (at once when a socket exists).
    bool UseNagle() const { return FUseNagle; }
    void SetUseNagle(bool value);
    /// The proxy the connect goes through when it is enabled; none by default. Not owned:
    /// the link is cleared when the proxy is destroyed.
    TIdCustomTransparentProxy* TransparentProxy() const { return FTransparentProxy; }
    void SetTransparentProxy(TIdCustomTransparentProxy* value);
    /// The socket object (none before the first open).
    TIdSocketHandle* Endpoint() const { return FEndpoint.get(); }
    /// Whether the endpoint has a socket.
    bool HasSocket() const { return FEndpoint && FEndpoint->HasSocket(); }

    TIdNotifyEvent OnBeforeBind;
    TIdNotifyEvent OnAfterBind;
    /// Called once the socket has been created.
    TIdNotifyEvent OnSocketReady;

    /// Host, then ":" and Port when Port is set and differs from DefaultPort.
    std::string Destination() const override;
    /// "host:port" sets Host and Port (DefaultPort when the port is not a number); a text
    /// without ":" changes nothing.
    void SetDestination(const std::string& value) override;
    bool IsConnected() override;
    /// Opens with a fresh endpoint and connects when Host and Port are set.
    void OpenHandler() override;
    /// Closes the socket (stop sending, then close), then the handler.
    void CloseHandler() override;
    /// Creates the socket, binds it and applies the no-delay option.
    virtual void ConnectClient();

protected:
    /// Creates a socket of the IP version (closing one the endpoint has), binds it and
    /// applies the no-delay option, with the bind notifications.
    void CreateAndBind(TIdIPVersion ipVersion);
    virtual void DoBeforeBind();
    virtual void DoAfterBind();
    virtual void DoSocketReady();
    void Notification(Component* component, TOperation operation) override;

private:
    void ApplyNagle();

    std::string FBoundIP;
    int32_t FBoundPort = 0;
    int32_t FBoundPortMin = 0;
    int32_t FBoundPortMax = 0;
    int32_t FDefaultPort = 0;
    TIdIPVersion FIPVersion = TIdIPVersion::Id_IPv4;
    bool FUseNagle = true;
    std::unique_ptr<TIdSocketHandle> FEndpoint;
    TIdCustomTransparentProxy* FTransparentProxy = nullptr;
};
