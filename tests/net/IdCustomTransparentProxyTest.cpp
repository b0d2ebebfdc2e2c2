/*
 * Checks how TIdIOHandlerStack opens a connection through a SOCKS or HTTP CONNECT proxy. A
 * LoopbackServer plays the proxy from a list of rounds and waits for each request before it
 * answers, while ProxiedHandler points the proxy settings at that server and names a target behind
 * it. Once the tunnel is granted the same server speaks for the mail server; after a refusal it
 * closes. Each dialogue serves twice, as the script to play and as the bytes the client must have
 * sent. Other tests cover a silent proxy, what an intercept sees and a proxy destroyed before its
 * handler.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/IdCustomTransparentProxy.h"
#include "net/IdExceptionCore.h"
#include "net/IdIOHandlerStack.h"
#include "net/IdIntercept.h"
#include "support/LoopbackServer.h"

using veltro::test::LoopbackPeer;
using veltro::test::LoopbackServer;

namespace {

using namespace std::string_literals;

// A handler whose connect to 10.1.2.3:25 goes through the proxy on the loopback port.
struct ProxiedHandler {
    // Declared before the handler and so destroyed after it, because the handler is given only a
    // plain pointer to the proxy.
    std::unique_ptr<TIdCustomTransparentProxy> Proxy;
    TIdIOHandlerStack Handler;

    ProxiedHandler(std::unique_ptr<TIdCustomTransparentProxy> proxy, uint16_t port,
                   const std::string& host = "10.1.2.3")
        : Proxy(std::move(proxy)) {
        // The proxy gets the address that is really connected to, while the handler keeps the
        // target, which appears only inside the request to the proxy.
        Proxy->SetHost("127.0.0.1");
        Proxy->SetPort(port);
        Handler.SetHost(host);
        Handler.SetPort(25);
        Handler.SetTransparentProxy(Proxy.get());
    }
};

std::unique_ptr<TIdCustomTransparentProxy> Socks(TIdSocksVersion version,
                                                 const std::string& user = "",
                                                 const std::string& password = "",
                                                 bool resolveByProxy = false) {
    auto proxy = std::make_unique<TIdSocksProxy>();
    proxy->SetVersion(version);
    proxy->SetUsername(user);
    proxy->SetPassword(password);
    // This decides who looks up the name: when it is set, the host name itself travels in the
    // SOCKS 5 request instead of an address.
    proxy->SetResolveByProxy(resolveByProxy);
    return proxy;
}

std::unique_ptr<TIdCustomTransparentProxy> Http(const std::string& user = "",
                                                const std::string& password = "") {
    auto proxy = std::make_unique<TIdHTTPConnectProxy>();
    proxy->SetUsername(user);
    proxy->SetPassword(password);
    return proxy;
}

// The class and message of what the open raised ("" when it raised nothing).
std::string FailureOf(TIdIOHandler& handler) {
    // Only the library's own exceptions become text; another type escapes and fails the test by
    // itself.
    try {
        handler.OpenHandler();
    } catch (const EIdException& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "";
}

// One round of a proxy's dialogue: what the client sends, then what the proxy answers.
struct Round {
    std::string Request;
    std::string Reply;
};
using Dialogue = std::vector<Round>;

std::string RequestsOf(const Dialogue& dialogue) {
    // The rounds are joined because the server records one stream of bytes, in which the borders
    // between requests are not visible.
    std::string all;
    for (const auto& round : dialogue) {
        all += round.Request;
    }
    return all;
}

// A proxy that answers each round once its request has arrived whole (stopping when it does
// not arrive); then, when the tunnel is open, speaks for the mail server, else closes.
LoopbackServer::Script Proxying(Dialogue dialogue, bool tunnel) {
    // The dialogue is captured by value because the script runs after this function has returned.
    return [dialogue, tunnel](LoopbackPeer& peer) {
        std::size_t expected = 0;
        for (const auto& round : dialogue) {
            // The count is a total over the rounds and not the size of one request: the plain
            // SOCKS 5 dialogue waits for 3 bytes, then for 3 + 10 = 13.
            expected += round.Request.size();
            if (!peer.ReceiveCount(expected)) {
                return;
            }
            peer.Send(round.Reply);
        }
        if (tunnel) {
            peer.Send("220 through the tunnel\r\n");
            // Waiting for the client to close keeps the tunnel open while the test reads, and lets
            // the server record what is still sent.
            peer.ReceiveUntilClosed();
        } else {
            peer.Close();
        }
    };
}

// The suffix s makes strings of full length; taken as plain C strings these would end at their
// first zero byte.
const std::string Socks5NoAuth = "\x05\x01\x00"s;
const std::string Socks5Request = "\x05\x01\x00\x01\x0a\x01\x02\x03\x00\x19"s;
const std::string Socks5Granted = "\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x00"s;
// SOCKS 4 puts the port before the address, and the final zero ends an empty user id.
const std::string Socks4Request = "\x04\x01\x00\x19\x0a\x01\x02\x03\x00"s;
const std::string HttpRequest = "CONNECT 10.1.2.3:25 HTTP/1.1\r\nHost: 10.1.2.3:25\r\n\r\n";

// SOCKS 5 without authentication up to the reply to the request.
Dialogue Socks5Replying(const std::string& reply) {
    // The method is accepted in the first round, so the given reply always answers the connect
    // request itself.
    return {{Socks5NoAuth, "\x05\x00"s}, {Socks5Request, reply}};
}

using ProxyMaker = std::function<std::unique_ptr<TIdCustomTransparentProxy>()>;

// These are functions and not proxies, because each case needs an object of its own to hand over
// to ProxiedHandler.
const ProxyMaker Socks5 = [] { return Socks(TIdSocksVersion::svSocks5); };
const ProxyMaker Socks4 = [] { return Socks(TIdSocksVersion::svSocks4); };
const ProxyMaker PlainHttp = [] { return Http(); };

} // namespace

TEST(TransparentProxy, TunnelsAndSendsEachProtocolsRequestByteForByte) {
    // Some literals are split after a length byte because a hex escape takes in all hex digits
    // that follow: "\x03" joined to "ann" would swallow the "a".
    const struct {
        const char* Name;
        ProxyMaker Make;
        std::string Host;
        Dialogue Rounds;
    } cases[] = {
        {"socks5 without authentication", Socks5, "10.1.2.3", Socks5Replying(Socks5Granted)},
        {"socks5 with user and password",
         [] { return Socks(TIdSocksVersion::svSocks5, "ann", "s3cret"); },
         "10.1.2.3",
         {{"\x05\x01\x02"s, "\x05\x02"s},
          {"\x01\x03"
           "ann\x06"
           "s3cret"s,
           "\x01\x00"s},
          {Socks5Request, Socks5Granted}}},
        {"socks5h sends the name",
         [] { return Socks(TIdSocksVersion::svSocks5, "", "", true); },
         "mail.example",
         {{Socks5NoAuth, "\x05\x00"s},
          {"\x05\x01\x00\x03\x0cmail.example\x00\x19"s, "\x05\x00\x00\x03\x04host\x00\x19"s}}},
        {"socks5 an IPv6 address",
         Socks5,
         "2001:db8::1",
         {{Socks5NoAuth, "\x05\x00"s},
          {"\x05\x01\x00\x04\x20\x01\x0d\xb8"s + std::string(11, '\0') + "\x01\x00\x19"s,
           "\x05\x00\x00\x04"s + std::string(18, '\0')}}},
        {"socks4 with a user id",
         [] { return Socks(TIdSocksVersion::svSocks4, "ann"); },
         "10.1.2.3",
         {{"\x04\x01\x00\x19\x0a\x01\x02\x03"
           "ann\x00"s,
           "\x00\x5a\x00\x00\x00\x00\x00\x00"s}}},
        {"socks4a sends the name",
         [] { return Socks(TIdSocksVersion::svSocks4A); },
         "mail.example",
         {{"\x04\x01\x00\x19\x00\x00\x00\x01\x00"
           "mail.example\x00"s,
           "\x00\x5a\x00\x00\x00\x00\x00\x00"s}}},
        {"http with basic authentication",
         [] { return Http("ann", "s3cret"); },
         "mail.example",
         {{"CONNECT mail.example:25 HTTP/1.1\r\nHost: mail.example:25\r\n"
           "Proxy-Authorization: Basic YW5uOnMzY3JldA==\r\n\r\n",
           "HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\n"}}},
        {"http an IPv6 address",
         PlainHttp,
         "2001:db8::1",
         {{"CONNECT [2001:db8::1]:25 HTTP/1.1\r\nHost: [2001:db8::1]:25\r\n\r\n",
           "HTTP/1.0 200 OK\r\n\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LoopbackServer server(Proxying(c.Rounds, true));
        ProxiedHandler proxied(c.Make(), server.Port(), c.Host);
        // The limit turns a dialogue that has stalled into a failure after five seconds instead of
        // a test that hangs.
        proxied.Handler.SetReadTimeout(5000);
        proxied.Handler.OpenHandler();
        // The greeting must be the very next data, so this also shows that the proxy's reply was
        // consumed to its last byte. A leftover of the bound address, such as the name "host" with
        // its port, would stand before the text.
        EXPECT_EQ(proxied.Handler.ReadLine(), "220 through the tunnel");
        // The script waits for this close, so the server could not finish without it.
        proxied.Handler.CloseHandler();
        ASSERT_TRUE(server.WaitUntilDone());
        // The comparison is with the whole record, so it catches additional bytes as well as wrong
        // ones.
        EXPECT_EQ(server.Received(), RequestsOf(c.Rounds));
    }
}

TEST(TransparentProxy, EachRefusalRaisesItsErrorWithItsText) {
    // The refusals of SOCKS 5 stop after four bytes, without a bound address, so the code has to
    // be judged before the address is read. With the code for success the same kind of cut is
    // reported as a server that did not respond.
    const struct {
        const char* Name;
        ProxyMaker Make;
        Dialogue Rounds;
        std::string Failure;
    } cases[] = {
        {"socks5 01", Socks5, Socks5Replying("\x05\x01\x00\x01"s),
         "EIdSocksServerGeneralError: General SOCKS server failure."},
        {"socks5 02", Socks5, Socks5Replying("\x05\x02\x00\x01"s),
         "EIdSocksServerPermissionError: Connection not allowed by ruleset."},
        {"socks5 03", Socks5, Socks5Replying("\x05\x03\x00\x01"s),
         "EIdSocksServerNetUnreachableError: Network unreachable."},
        {"socks5 04", Socks5, Socks5Replying("\x05\x04\x00\x01"s),
         "EIdSocksServerHostUnreachableError: Host unreachable."},
        {"socks5 05", Socks5, Socks5Replying("\x05\x05\x00\x01"s),
         "EIdSocksServerConnectionRefusedError: Connection refused."},
        {"socks5 06", Socks5, Socks5Replying("\x05\x06\x00\x01"s),
         "EIdSocksServerTTLExpiredError: TTL expired."},
        {"socks5 07", Socks5, Socks5Replying("\x05\x07\x00\x01"s),
         "EIdSocksServerCommandError: Command not supported."},
        {"socks5 08", Socks5, Socks5Replying("\x05\x08\x00\x01"s),
         "EIdSocksServerAddressError: Address type not supported."},
        {"socks5 09", Socks5, Socks5Replying("\x05\x09\x00\x01"s),
         "EIdSocksUnknownError: Unknown socks error."},
        {"socks5 unknown bound address type", Socks5, Socks5Replying("\x05\x00\x00\x07"s),
         "EIdSocksServerAddressError: Address type not supported."},
        {"socks5 no acceptable method",
         Socks5,
         {{Socks5NoAuth, "\x05\xff"s}},
         "EIdSocksAuthMethodError: Invalid socks authentication method."},
        {"socks5 asks for a password none was given",
         Socks5,
         {{Socks5NoAuth, "\x05\x02"s}},
         "EIdSocksAuthMethodError: Invalid socks authentication method."},
        {"socks5 wrong password",
         [] { return Socks(TIdSocksVersion::svSocks5, "ann", "bad"); },
         {{"\x05\x01\x02"s, "\x05\x02"s},
          {"\x01\x03"
           "ann\x03"
           "bad"s,
           "\x01\x01"s}},
         "EIdSocksAuthError: Authentication error to socks server."},
        {"socks5 garbage",
         Socks5,
         {{Socks5NoAuth, "HTTP/1.1 400 Bad Request\r\n\r\n"}},
         "EIdSocksUnknownError: Unknown socks error."},
        {"socks5 truncated", Socks5, Socks5Replying("\x05\x00\x00"s),
         "EIdSocksServerRespondError: Socks server did not respond."},
        {"socks5 truncated bound address", Socks5, Socks5Replying("\x05\x00\x00\x01\x7f\x00"s),
         "EIdSocksServerRespondError: Socks server did not respond."},
        {"socks4 5b",
         Socks4,
         {{Socks4Request, "\x00\x5b\x00\x00\x00\x00\x00\x00"s}},
         "EIdSocksRequestFailed: Request rejected or failed."},
        {"socks4 5c",
         Socks4,
         {{Socks4Request, "\x00\x5c\x00\x00\x00\x00\x00\x00"s}},
         "EIdSocksRequestServerFailed: Request rejected because SOCKS server cannot connect."},
        {"socks4 5d",
         Socks4,
         {{Socks4Request, "\x00\x5d\x00\x00\x00\x00\x00\x00"s}},
         "EIdSocksRequestIdentFailed: Request rejected because the client program and identd "
         "report different user-ids."},
        {"socks4 truncated",
         Socks4,
         {{Socks4Request, "\x00\x5a\x00"s}},
         "EIdSocksServerRespondError: Socks server did not respond."},
        {"http 407",
         PlainHttp,
         {{HttpRequest,
           "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"}},
         "EIdHTTPProxyError: The HTTP proxy refused the tunnel: HTTP/1.1 407 Proxy "
         "Authentication Required"},
        {"http 403",
         PlainHttp,
         {{HttpRequest, "HTTP/1.0 403 Forbidden\r\n\r\n"}},
         "EIdHTTPProxyError: The HTTP proxy refused the tunnel: HTTP/1.0 403 Forbidden"},
        {"http truncated",
         PlainHttp,
         {{HttpRequest, "HTTP/1.1 200 Connection est"}},
         "EIdHTTPProxyError: The HTTP proxy closed the connection before its reply ended."},
        {"http garbage",
         PlainHttp,
         {{HttpRequest, "\x05\x00"s}},
         "EIdHTTPProxyError: The HTTP proxy's reply is not HTTP."},
        {"http status line cut short",
         PlainHttp,
         {{HttpRequest, "HTTP/1.1 20\r\n\r\n"}},
         "EIdHTTPProxyError: The HTTP proxy's reply is not HTTP."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // With false the server closes after its last reply, so a truncated reply ends at once
        // with a closed connection and not with a timeout.
        LoopbackServer server(Proxying(c.Rounds, false));
        ProxiedHandler proxied(c.Make(), server.Port());
        proxied.Handler.SetReadTimeout(5000);
        EXPECT_EQ(FailureOf(proxied.Handler), c.Failure);
        ASSERT_TRUE(server.WaitUntilDone());
        // After a refusal the client must send nothing more. Where no method was accepted, for
        // example, the server may have seen only the first three bytes.
        EXPECT_EQ(server.Received(), RequestsOf(c.Rounds));
    }
}

TEST(TransparentProxy, ASilentProxyIsBoundedByTheConnectOrTheReadTimeout) {
    // The loopback connection itself succeeds, so a connect timeout of 300 has to cover the
    // dialogue with the proxy as well. With that set to 0, the read timeout is the one that ends
    // the wait.
    const struct {
        int32_t ConnectTimeout;
        int32_t ReadTimeout;
        std::string Failure;
    } cases[] = {
        {300, 0, "EIdConnectTimeout: Connect timed out."},
        {0, 300, "EIdReadTimeout: Read Timeout"},
    };
    for (const auto& c : cases) {
        // This server accepts and reads but never answers, so only a timeout can end the open.
        LoopbackServer server([](LoopbackPeer& peer) { peer.ReceiveUntilClosed(); });
        ProxiedHandler proxied(Http(), server.Port());
        proxied.Handler.SetConnectTimeout(c.ConnectTimeout);
        proxied.Handler.SetReadTimeout(c.ReadTimeout);
        EXPECT_EQ(FailureOf(proxied.Handler), c.Failure);
        // The server is still reading at this point and finishes only once the client's side is
        // closed.
        proxied.Handler.CloseHandler();
        ASSERT_TRUE(server.WaitUntilDone());
    }
}

TEST(TransparentProxy, TheInterceptSeesOnlyTheTunnelAndTheCredentialsNever) {
    LoopbackServer server(Proxying({{"\x05\x01\x02"s, "\x05\x02"s},
                                    {"\x01\x03"
                                     "ann\x06"
                                     "s3cret"s,
                                     "\x01\x00"s},
                                    {Socks5Request, Socks5Granted}},
                                   true));
    ProxiedHandler proxied(Socks(TIdSocksVersion::svSocks5, "ann", "s3cret"), server.Port());
    TIdConnectionIntercept intercept;
    std::string seen;
    // Both directions are gathered in one string, so a single search covers what was sent and what
    // was received.
    intercept.OnSend = [&seen](TIdConnectionIntercept*, std::span<const uint8_t> bytes) {
        seen.append(bytes.begin(), bytes.end());
    };
    intercept.OnReceive = [&seen](TIdConnectionIntercept*, TIdBytes& bytes) {
        seen.append(bytes.begin(), bytes.end());
    };
    proxied.Handler.SetIntercept(&intercept);
    proxied.Handler.SetReadTimeout(5000);
    proxied.Handler.OpenHandler();
    // Whatever keeps the dialogue from the intercept during the open, the handler must have the
    // same intercept in place afterwards.
    EXPECT_EQ(proxied.Handler.Intercept(), &intercept);
    EXPECT_EQ(proxied.Handler.ReadLine(), "220 through the tunnel");
    // A line sent through the tunnel is needed to show that the sending side reaches the intercept
    // too.
    proxied.Handler.WriteLine("QUIT");
    proxied.Handler.CloseHandler();
    ASSERT_TRUE(server.WaitUntilDone());
    // An intercept that saw nothing at all would also pass this check, so the two after it demand
    // the traffic of the tunnel in both directions.
    EXPECT_EQ(seen.find("s3cret"), std::string::npos);
    EXPECT_NE(seen.find("220 through the tunnel"), std::string::npos);
    EXPECT_NE(seen.find("QUIT"), std::string::npos);
}

TEST(TransparentProxy, ADestroyedProxyIsForgottenByTheHandler) {
    // The handler stands outside the inner scope so that it outlives the proxy. Its pointer must
    // then be null, since otherwise the next open would use a destroyed object.
    TIdIOHandlerStack handler;
    {
        TIdSocksProxy proxy;
        handler.SetTransparentProxy(&proxy);
        EXPECT_EQ(handler.TransparentProxy(), &proxy);
    }
    EXPECT_EQ(handler.TransparentProxy(), nullptr);
}
