/*
 * Opens a tunnel to a target host through a proxy, over a handler already connected to that proxy.
 * Connect fixes the deadline and calls the MakeConnection of the SOCKS or HTTP class, which sends
 * requests with SendBytes and gathers replies from the handler's receive queue, calling
 * WaitForMore while bytes are lacking. Each reply is consumed to its exact end, because whatever
 * follows in the queue already belongs to the tunnelled protocol. A refusal, a malformed reply, a
 * time-out or an early close leaves by exception, so a normal return means the tunnel is open.
 */
#include "net/IdCustomTransparentProxy.h"

#include <array>

#include "coders/IdCoderMIME.h"
#include "net/IdBuffer.h"
#include "net/IdExceptionCore.h"
#include "net/IdIOHandler.h"
#include "net/IdResourceStrings.h"
#include "net/IdStackBSDBase.h"
#include "platform/Format.h"

namespace {

constexpr uint8_t Socks4Version = 4;
constexpr uint8_t Socks5Version = 5;
constexpr uint8_t SocksConnect = 1;
constexpr uint8_t Socks5NoAuthentication = 0;
constexpr uint8_t Socks5UserPassword = 2;
constexpr uint8_t Socks5NoAcceptableMethod = 0xFF;
constexpr uint8_t Socks5UserPasswordVersion = 1;
constexpr uint8_t Socks5AddressIPv4 = 1;
constexpr uint8_t Socks5AddressDomain = 3;
constexpr uint8_t Socks5AddressIPv6 = 4;
constexpr std::size_t SocksMaxField = 255;

// High byte first, as both SOCKS versions expect: 8080 is 0x1F90 and gives 1F 90.
void AppendPort(TIdBytes& bytes, int32_t port) {
    bytes.push_back(static_cast<uint8_t>((port >> 8) & 0xFF));
    bytes.push_back(static_cast<uint8_t>(port & 0xFF));
}

void AppendText(TIdBytes& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// A length-prefixed field of SOCKS 5; longer than 255 bytes cannot be sent.
template <class E> void AppendField(TIdBytes& bytes, const std::string& text, const char* message) {
    // Must precede the cast to one byte, which would send a length of 256 as 0.
    RaiseIf<E>(text.size() > SocksMaxField, message);
    bytes.push_back(static_cast<uint8_t>(text.size()));
    AppendText(bytes, text);
}

// The four bytes of a dotted IPv4 address; empty when the text is not one.
TIdBytes IPv4Bytes(const std::string& address) {
    std::array<uint8_t, 4> raw{};
    if (!TIdStackBSDBase::TextToAddress(address, TIdIPVersion::Id_IPv4, raw.data())) {
        return TIdBytes();
    }
    return TIdBytes(raw.begin(), raw.end());
}

// The sixteen bytes of an IPv6 address; empty when the text is not one.
TIdBytes IPv6Bytes(const std::string& address) {
    std::array<uint8_t, 16> raw{};
    if (!TIdStackBSDBase::TextToAddress(address, TIdIPVersion::Id_IPv6, raw.data())) {
        return TIdBytes();
    }
    return TIdBytes(raw.begin(), raw.end());
}

// An IPv6 address in brackets, as a URI authority writes it.
std::string AuthorityHost(const std::string& host) {
    // The brackets keep the colons of the address apart from the one before the port: ::1 with
    // port 443 becomes [::1]:443.
    return TIdStackBSDBase::NormaliseIPv6(host).empty() ? host : "[" + host + "]";
}

} // namespace

TIdCustomTransparentProxy::TIdCustomTransparentProxy(Component* owner) : TIdBaseComponent(owner) {}

void TIdCustomTransparentProxy::Connect(TIdIOHandler& handler, const std::string& host,
                                        int32_t port, TIdIPVersion ipVersion) {
    // The deadline is set once for the whole handshake, so a proxy that answers in small pieces
    // cannot stretch it: with 10000 ms, a first reply after 4 s leaves 6 s for the rest. It is
    // kept in members, so one object can track only one handshake at a time.
    FBoundedByConnectTimeout = handler.ConnectTimeout() > 0;
    FDeadline = std::chrono::steady_clock::now() +
                std::chrono::milliseconds(std::max(handler.ConnectTimeout(), 0));
    MakeConnection(handler, host, port, ipVersion);
}

void TIdCustomTransparentProxy::SendBytes(TIdIOHandler& handler, const TIdBytes& bytes) {
    handler.WriteBytes(bytes);
}

void TIdCustomTransparentProxy::WaitForMore(TIdIOHandler& handler) {
    // The handler's read time-out counts only when no connect time-out is set; then it applies
    // anew to each wait, and a value of 0 or less waits without limit.
    int32_t timeoutMs =
        handler.ReadTimeout() > 0 ? handler.ReadTimeout() : TIdIOHandler::TimeoutInfinite;
    if (FBoundedByConnectTimeout) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            FDeadline - std::chrono::steady_clock::now());
        // Once the deadline has passed the difference is negative; 0 is passed instead.
        timeoutMs = static_cast<int32_t>(std::max<int64_t>(remaining.count(), 0));
    }
    const int32_t count = handler.FillFromSource(false, timeoutMs, false);
    // A negative count is taken as a time-out, and the exception names the limit that was in
    // force.
    if (count < 0) {
        if (FBoundedByConnectTimeout) {
            RaiseError<EIdConnectTimeout>(RSConnectTimeout);
        }
        RaiseError<EIdReadTimeout>(RSReadTimeout);
    }
    // Zero is taken as the end of the connection. The derived class raises its own error type
    // here, and it has to throw: returning would send ReadBytes round its loop again.
    if (count == 0) {
        RaiseTruncatedReply();
    }
}

TIdBytes TIdCustomTransparentProxy::ReadBytes(TIdIOHandler& handler, int32_t count) {
    // One receive may bring part of a reply or more than one, so the loop waits for the total and
    // takes exactly count bytes, leaving the surplus queued.
    while (handler.ReceiveQueue()->ByteCount() < count) {
        WaitForMore(handler);
    }
    TIdBytes bytes;
    handler.ReceiveQueue()->TakeBytes(bytes, count);
    return bytes;
}

TIdSocksProxy::TIdSocksProxy(Component* owner) : TIdCustomTransparentProxy(owner) {}

void TIdSocksProxy::RaiseTruncatedReply() {
    RaiseError<EIdSocksServerRespondError>(RSSocksServerRespondError);
}

void TIdSocksProxy::MakeConnection(TIdIOHandler& handler, const std::string& host, int32_t port,
                                   TIdIPVersion ipVersion) {
    if (FVersion == TIdSocksVersion::svSocks5) {
        ConnectSocks5(handler, host, port, ipVersion);
    } else {
        ConnectSocks4(handler, host, port);
    }
}

// The request carries an IPv4 address. Version 4A passes a host that is not one on as a name for
// the proxy to resolve; plain version 4 resolves it here first.
void TIdSocksProxy::ConnectSocks4(TIdIOHandler& handler, const std::string& host, int32_t port) {
    TIdBytes address = IPv4Bytes(host);
    const bool sendName = address.empty() && FVersion == TIdSocksVersion::svSocks4A;
    if (sendName) {
        // 0.0.0.x with x not 0: the name follows the user id.
        address = {0, 0, 0, 1};
    } else if (address.empty()) {
        // An IPv6 literal has no form in this request, so it fails before the resolver is asked.
        RaiseIf<EIdSocksServerAddressError>(!IPv6Bytes(host).empty(), RSSocksServerAddressError);
        address = IPv4Bytes(GBSDStack()->ResolveToAddress(host, TIdIPVersion::Id_IPv4));
    }
    // For port 80, no user id and a name to send, the bytes are 04 01 00 50 00 00 00 01 00, then
    // the name and 00. The zero after the user id is needed even when the id is empty, as it marks
    // where the id ends.
    TIdBytes request{Socks4Version, SocksConnect};
    AppendPort(request, port);
    request.insert(request.end(), address.begin(), address.end());
    AppendText(request, Username());
    request.push_back(0);
    if (sendName) {
        AppendText(request, host);
        request.push_back(0);
    }
    SendBytes(handler, request);
    // Only the first two bytes are examined, but all eight must be taken or the last six would be
    // read as tunnelled data.
    const TIdBytes reply = ReadBytes(handler, 8);
    RaiseIf<EIdSocksUnknownError>(reply[0] != 0, RSSocksUnknownError);
    // The raising cases need no break because RaiseError throws.
    switch (reply[1]) {
    case 0x5A:
        return;
    case 0x5B:
        RaiseError<EIdSocksRequestFailed>(RSSocksRequestFailed);
    case 0x5C:
        RaiseError<EIdSocksRequestServerFailed>(RSSocksRequestServerFailed);
    case 0x5D:
        RaiseError<EIdSocksRequestIdentFailed>(RSSocksRequestIdentFailed);
    default:
        RaiseError<EIdSocksUnknownError>(RSSocksUnknownError);
    }
}

void TIdSocksProxy::ConnectSocks5(TIdIOHandler& handler, const std::string& host, int32_t port,
                                  TIdIPVersion ipVersion) {
    // A user name decides the single method offered. The proxy's choice must then match it: with a
    // name, "no authentication" is refused too, so a configured login is not silently skipped.
    const bool authenticate = !Username().empty();
    SendBytes(handler,
              {Socks5Version, 1, authenticate ? Socks5UserPassword : Socks5NoAuthentication});
    const TIdBytes choice = ReadBytes(handler, 2);
    RaiseIf<EIdSocksUnknownError>(choice[0] != Socks5Version, RSSocksUnknownError);
    if (choice[1] == Socks5UserPassword && authenticate) {
        AuthenticateSocks5(handler);
    } else if (choice[1] != Socks5NoAuthentication || authenticate) {
        // FF (nothing acceptable) or a method that was not offered.
        RaiseError<EIdSocksAuthMethodError>(RSSocksAuthMethodError);
    }

    std::string target = host;
    // Address literals go out as they are. Other names are resolved here unless FResolveByProxy
    // leaves that to the proxy, in which case the name reaches the domain branch below.
    if (!FResolveByProxy && IPv4Bytes(host).empty() && IPv6Bytes(host).empty()) {
        target = GBSDStack()->ResolveToAddress(host, ipVersion);
    }
    TIdBytes request{Socks5Version, SocksConnect, 0};
    // The form of target selects the address type, since resolving may have produced either IP
    // version. The domain form has a one-byte length, so a name over 255 bytes raises an address
    // error.
    if (const TIdBytes v4 = IPv4Bytes(target); !v4.empty()) {
        request.push_back(Socks5AddressIPv4);
        request.insert(request.end(), v4.begin(), v4.end());
    } else if (const TIdBytes v6 = IPv6Bytes(target); !v6.empty()) {
        request.push_back(Socks5AddressIPv6);
        request.insert(request.end(), v6.begin(), v6.end());
    } else {
        request.push_back(Socks5AddressDomain);
        AppendField<EIdSocksServerAddressError>(request, target, RSSocksServerAddressError);
    }
    AppendPort(request, port);
    SendBytes(handler, request);

    // The fixed part comes first: version, result, a reserved byte and the address type. A refusal
    // raises here without waiting for an address that the proxy may not send.
    const TIdBytes reply = ReadBytes(handler, 4);
    RaiseIf<EIdSocksUnknownError>(reply[0] != Socks5Version, RSSocksUnknownError);
    switch (reply[1]) {
    case 0:
        break;
    case 1:
        RaiseError<EIdSocksServerGeneralError>(RSSocksServerGeneralError);
    case 2:
        RaiseError<EIdSocksServerPermissionError>(RSSocksServerPermissionError);
    case 3:
        RaiseError<EIdSocksServerNetUnreachableError>(RSSocksServerNetUnreachableError);
    case 4:
        RaiseError<EIdSocksServerHostUnreachableError>(RSSocksServerHostUnreachableError);
    case 5:
        RaiseError<EIdSocksServerConnectionRefusedError>(RSSocksServerConnectionRefusedError);
    case 6:
        RaiseError<EIdSocksServerTTLExpiredError>(RSSocksServerTTLExpiredError);
    case 7:
        RaiseError<EIdSocksServerCommandError>(RSSocksServerCommandError);
    case 8:
        RaiseError<EIdSocksServerAddressError>(RSSocksServerAddressError);
    default:
        RaiseError<EIdSocksUnknownError>(RSSocksUnknownError);
    }
    // The address is of no use here, but its bytes still have to leave the queue.
    ReadSocks5BoundAddress(handler, reply[3]);
}

// User "ab" with password "c" is sent as 01 02 61 62 01 63. An empty password is sent as length 0,
// and either field over 255 bytes raises before anything of this request is sent.
void TIdSocksProxy::AuthenticateSocks5(TIdIOHandler& handler) {
    TIdBytes request{Socks5UserPasswordVersion};
    AppendField<EIdSocksAuthError>(request, Username(), RSSocksAuthError);
    AppendField<EIdSocksAuthError>(request, Password(), RSSocksAuthError);
    SendBytes(handler, request);
    const TIdBytes reply = ReadBytes(handler, 2);
    RaiseIf<EIdSocksAuthError>(reply[1] != 0, RSSocksAuthError);
}

// The address type gives the length to skip; an unknown type has to raise, because the end of the
// reply could not be found.
void TIdSocksProxy::ReadSocks5BoundAddress(TIdIOHandler& handler, uint8_t addressType) {
    int32_t length = 0;
    switch (addressType) {
    case Socks5AddressIPv4:
        length = 4;
        break;
    case Socks5AddressIPv6:
        length = 16;
        break;
    case Socks5AddressDomain:
        // A domain brings its own length in one byte, at most 255.
        length = ReadBytes(handler, 1)[0];
        break;
    default:
        RaiseError<EIdSocksServerAddressError>(RSSocksServerAddressError);
    }
    // The 2 is the port after the address, so an IPv4 reply skips 6 bytes and an IPv6 one 18.
    ReadBytes(handler, length + 2);
}

TIdHTTPConnectProxy::TIdHTTPConnectProxy(Component* owner) : TIdCustomTransparentProxy(owner) {}

void TIdHTTPConnectProxy::RaiseTruncatedReply() {
    RaiseError<EIdHTTPProxyError>(RSHTTPProxyTruncated);
}

void TIdHTTPConnectProxy::MakeConnection(TIdIOHandler& handler, const std::string& host,
                                         int32_t port, TIdIPVersion) {
    const std::string authority = AuthorityHost(host) + ":" + std::to_string(port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    // The credentials go with the first request, without waiting for the proxy to ask for them.
    // Base64 only encodes them, so they are readable on the connection to the proxy.
    if (!Username().empty()) {
        request += "Proxy-Authorization: Basic " +
                   TIdEncoder::EncodeTextWith<TIdEncoderMIME>(Username() + ":" + Password()) +
                   "\r\n";
    }
    request += "\r\n";
    SendBytes(handler, TIdBytes(request.begin(), request.end()));

    const std::string header = ReadReplyHeader(handler);
    // ReadReplyHeader returns text that ends in an empty line, so a line end is found.
    const std::string statusLine = header.substr(0, header.find("\r\n"));
    // "HTTP/1.x 200 ..."
    const bool isHTTP = statusLine.size() >= 12 && statusLine.compare(0, 7, "HTTP/1.") == 0 &&
                        statusLine[8] == ' ' &&
                        std::isdigit(static_cast<unsigned char>(statusLine[9])) &&
                        std::isdigit(static_cast<unsigned char>(statusLine[10])) &&
                        std::isdigit(static_cast<unsigned char>(statusLine[11]));
    // The shortest accepted line is 12 characters, such as "HTTP/1.1 200", with the code at
    // indexes 9 to 11; the size test comes first so that those indexes exist.
    RaiseUnless<EIdHTTPProxyError>(isHTTP, RSHTTPProxyNotHTTP);
    // Any 2xx code opens the tunnel. Others, such as 407, raise with the whole status line in the
    // message.
    RaiseIf<EIdHTTPProxyError>(statusLine[9] != '2', Format(RSHTTPProxyRefused, {statusLine}));
}

std::string TIdHTTPConnectProxy::ReadReplyHeader(TIdIOHandler& handler) {
    TIdBuffer& queue = *handler.ReceiveQueue();
    // The search precedes any wait, since the reply may already be queued.
    int32_t end = queue.FindText("\r\n\r\n");
    while (end < 0) {
        // A reply that does not start as HTTP fails at once instead of at the time-out.
        const std::string_view start(reinterpret_cast<const char*>(queue.FrontData()),
                                     static_cast<std::size_t>(std::min(queue.ByteCount(), 5)));
        // Only the bytes present are compared: "HT" passes and waits for more, "SSH" fails, and an
        // empty queue passes. The length limit stops a header that goes on without its empty line.
        RaiseIf<EIdHTTPProxyError>(std::string_view("HTTP/").substr(0, start.size()) != start ||
                                       queue.ByteCount() > MaxReplyLength,
                                   RSHTTPProxyNotHTTP);
        WaitForMore(handler);
        // Searched again from the front, because the four-byte end mark may be split between two
        // receives.
        end = queue.FindText("\r\n\r\n");
    }
    // end is where the mark starts, so 4 more bytes include it: a mark at 35 takes 39 bytes, and
    // what follows stays queued for the tunnel.
    return queue.TakeString(end + 4);
}
