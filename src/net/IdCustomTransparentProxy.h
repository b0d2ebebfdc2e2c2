// Transparent proxies: an I/O handler connected to a proxy asks it for the real peer, and
// from then on its bytes reach that peer as over a direct connection. SOCKS 4, 4a and 5
// (RFC 1928, user/password of RFC 1929) and HTTP CONNECT (with Basic proxy authentication).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "net/IdBaseComponent.h"
#include "net/IdStack.h"
#include "protocols/IdGlobal.h"

class TIdIOHandler;

class TIdCustomTransparentProxy : public TIdBaseComponent {
public:
    explicit TIdCustomTransparentProxy(Component* owner = nullptr);

    /// The proxy's host and port: the handler connects there instead of to its peer.
    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& value) { FHost = value; }
    int32_t Port() const { return FPort; }
    void SetPort(int32_t value) { FPort = value; }
    /// Credentials for the proxy; an empty user name asks for no authentication.
    const std::string& Username() const { return FUsername; }
    void SetUsername(const std::string& value) { FUsername = value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value; }
    /// Whether the handler goes through this proxy: a host and a port are set.
    bool Enabled() const { return !FHost.empty() && FPort > 0; }

    /// Over a handler already connected to the proxy, asks for a tunnel to host:port. A set
    /// ConnectTimeout of the handler bounds the whole exchange (EIdConnectTimeout "Connect
    /// timed out."), otherwise a set ReadTimeout bounds each wait for the proxy
    /// (EIdReadTimeout "Read Timeout"). A refusal raises the protocol's error.
    void Connect(TIdIOHandler& handler, const std::string& host, int32_t port,
                 TIdIPVersion ipVersion);

protected:
    /// The protocol's exchange after the connect.
    virtual void MakeConnection(TIdIOHandler& handler, const std::string& host, int32_t port,
                                TIdIPVersion ipVersion) = 0;
    /// Raised when the proxy closes before its reply is complete.
    [[noreturn]] virtual void RaiseTruncatedReply() = 0;
    void SendBytes(TIdIOHandler& handler, const TIdBytes& bytes);
    /// Exactly count bytes of the proxy's reply.
    TIdBytes ReadBytes(TIdIOHandler& handler, int32_t count);
    /// Waits for more of the proxy's reply in the receive queue.
    void WaitForMore(TIdIOHandler& handler);

private:
    std::string FHost;
    int32_t FPort = 0;
    std::string FUsername;
    std::string FPassword;
    bool FBoundedByConnectTimeout = false;
    std::chrono::steady_clock::time_point FDeadline;
};

/// The SOCKS versions.
enum class TIdSocksVersion { svSocks4, svSocks4A, svSocks5 };

class TIdSocksProxy : public TIdCustomTransparentProxy {
public:
    explicit TIdSocksProxy(Component* owner = nullptr);

    /// SOCKS 5 by default.
    TIdSocksVersion Version() const { return FVersion; }
    void SetVersion(TIdSocksVersion value) { FVersion = value; }
    /// Whether a host name is sent for the proxy to resolve (SOCKS 5; "socks5h") instead of
    /// resolved here. SOCKS 4a always sends names, SOCKS 4 never can.
    bool ResolveByProxy() const { return FResolveByProxy; }
    void SetResolveByProxy(bool value) { FResolveByProxy = value; }

protected:
    void MakeConnection(TIdIOHandler& handler, const std::string& host, int32_t port,
                        TIdIPVersion ipVersion) override;
    /// EIdSocksServerRespondError "Socks server did not respond."
    [[noreturn]] void RaiseTruncatedReply() override;

private:
    void ConnectSocks4(TIdIOHandler& handler, const std::string& host, int32_t port);
    void ConnectSocks5(TIdIOHandler& handler, const std::string& host, int32_t port,
                       TIdIPVersion ipVersion);
    void AuthenticateSocks5(TIdIOHandler& handler);
    void ReadSocks5BoundAddress(TIdIOHandler& handler, uint8_t addressType);

    TIdSocksVersion FVersion = TIdSocksVersion::svSocks5;
    bool FResolveByProxy = false;
};

class TIdHTTPConnectProxy : public TIdCustomTransparentProxy {
public:
    /// The longest reply header block accepted from the proxy.
    static constexpr int32_t MaxReplyLength = 16384;

    explicit TIdHTTPConnectProxy(Component* owner = nullptr);

protected:
    /// CONNECT host:port; a status other than 2xx raises EIdHTTPProxyError naming the
    /// proxy's status line.
    void MakeConnection(TIdIOHandler& handler, const std::string& host, int32_t port,
                        TIdIPVersion ipVersion) override;
    [[noreturn]] void RaiseTruncatedReply() override;

private:
    std::string ReadReplyHeader(TIdIOHandler& handler);
};
