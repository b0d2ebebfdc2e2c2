/*
 * Turns the text of /PROXY[] and /SOURCE[] into checked settings, and finds and masks the password
 * of a proxy URL. ReadProxy picks the proxy object from the scheme, takes the user part off the
 * authority and leaves the rest to ReadHostAndPort; the first fault ends the work through Refuse.
 * ReadSourceAddress checks the form of an address and then probes it with a real bind. The
 * password functions share PasswordSpan, which works on the raw URL without validating it.
 */
#include "app/ProxyOptions.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "net/IdException.h"
#include "net/IdStackBSDBase.h"
#include "protocols/IdGlobal.h"

namespace {

constexpr const char* ProxyKey = "/PROXY[";

// Being noreturn, it lets callers go on after a check without an else or a dummy return. The text
// of fault goes into the message as it is, so callers must keep the URL, user name and password
// out of it.
[[noreturn]] void Refuse(const std::string& fault) {
    throw EInvalidOption("Invalid value for /PROXY[]: " + fault + ".");
}

// Gives -1 for a character that is no hex digit, which PercentDecoded takes as a fault.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Turns each %XX into one byte and copies everything else, "+" included: "p%40w" gives "p@w", as 4
// * 16 + 0 is 64. The message names the part by what, so the text itself stays out of it.
std::string PercentDecoded(std::string_view text, const char* what) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // The bound check keeps both digits inside the text: for "%4" at its end, i + 2 equals the
        // size, so both values are -1 and the text is refused.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            Refuse(std::string("the ") + what +
                   " has a \"%\" that is not followed by two hex digits");
        }
        decoded += static_cast<char>(high * 16 + low);
        // Passing over both digits means that nothing is decoded twice: "%2540" gives "%40", not
        // "@".
        i += 2;
    }
    return decoded;
}

// The scheme is matched in any letter case, but the message quotes it as typed.
std::unique_ptr<TIdCustomTransparentProxy> MakeProxy(const std::string& scheme) {
    const std::string name = LowerCaseAscii(scheme);
    if (name == "http") {
        return std::make_unique<TIdHTTPConnectProxy>();
    }
    auto socks = std::make_unique<TIdSocksProxy>();
    if (name == "socks5" || name == "socks5h") {
        socks->SetVersion(TIdSocksVersion::svSocks5);
        socks->SetResolveByProxy(name == "socks5h");
    } else if (name == "socks4") {
        socks->SetVersion(TIdSocksVersion::svSocks4);
    } else if (name == "socks4a") {
        socks->SetVersion(TIdSocksVersion::svSocks4A);
    } else {
        Refuse("unknown scheme \"" + scheme +
               "\" (accepted are socks5, socks5h, socks4, socks4a and http)");
    }
    return socks;
}

int32_t ReadPort(std::string_view text) {
    int32_t port = 0;
    for (char c : text) {
        // Checking after each digit stops the number before it can overflow: port is at most 65535
        // beforehand, so the result stays below 655360. "65536" fails on its last digit, at 6553 *
        // 10 + 6.
        if (c < '0' || c > '9' || (port = port * 10 + (c - '0')) > 65535) {
            Refuse("the port must be a number from 1 to 65535");
        }
    }
    if (port == 0) {
        Refuse("the port must be a number from 1 to 65535");
    }
    return port;
}

void ReadHostAndPort(std::string_view authority, TIdCustomTransparentProxy& proxy) {
    std::size_t portStart = std::string_view::npos;
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            Refuse("an IPv6 host needs its closing \"]\"");
        }
        // For "[::1]:1080" close is 4, so the host is "::1" and the port starts at 6.
        host = std::string(authority.substr(1, close - 1));
        if (close + 1 < authority.size() && authority[close + 1] == ':') {
            portStart = close + 2;
        } else if (close + 1 != authority.size()) {
            Refuse("unexpected text after the IPv6 host");
        }
    } else {
        // The last colon starts the port, so an IPv6 host without brackets still has a colon in
        // host and is refused below instead of losing its last group to the port.
        const std::size_t colon = authority.rfind(':');
        host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portStart = colon + 1;
        }
        if (host.find(':') != std::string::npos) {
            Refuse("an IPv6 host must be written in brackets");
        }
    }
    if (host.empty()) {
        Refuse("the proxy's host is missing");
    }
    // Covers a missing colon as well as a colon with nothing after it, so ReadPort gets at least
    // one character.
    if (portStart == std::string_view::npos || portStart == authority.size()) {
        Refuse("the proxy's port is missing (write host:port)");
    }
    proxy.SetHost(host);
    proxy.SetPort(ReadPort(authority.substr(portStart)));
}

// The password's place in a proxy URL: after the first ":" of the user part, up to its last
// "@"; npos when the URL has no password.
std::pair<std::size_t, std::size_t> PasswordSpan(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return {std::string_view::npos, 0};
    }
    const std::size_t start = scheme + 3;
    // The last "@" counts here although ReadProxy refuses a second one, so a password with an
    // unencoded "@" is still covered whole.
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos || at < start) {
        return {std::string_view::npos, 0};
    }
    const std::size_t colon = url.find(':', start);
    if (colon == std::string_view::npos || colon > at) {
        return {std::string_view::npos, 0};
    }
    return {colon + 1, at - colon - 1};
}

// Whether a socket of this host can be bound to the address (port chosen by the system). A
// probe: a refused socket or bind answers no.
bool IsLocalAddress(const std::string& address, bool ipv6) {
    const TIdIPVersion version = ipv6 ? TIdIPVersion::Id_IPv6 : TIdIPVersion::Id_IPv4;
    const std::unique_ptr<TIdStack> stack = MakePlatformStack();
    TIdStackSocketHandle socket = Id_INVALID_SOCKET;
    try {
        socket = stack->CreateSocket(Id_SOCK_STREAM, Id_IPPROTO_IP, false, version);
        stack->BindSocket(socket, address, version, 0);
    } catch (const EIdException&) {
        // CreateSocket may have failed before a handle was assigned; after a refused bind the
        // handle is open and has to be closed here.
        if (socket != Id_INVALID_SOCKET) {
            stack->ShutdownAndClose(socket);
        }
        return false;
    }
    stack->ShutdownAndClose(socket);
    return true;
}

} // namespace

TSourceAddress ReadSourceAddress(const std::string& value) {
    if (value.empty()) {
        return {};
    }
    const std::string ipv6 = TIdStackBSDBase::NormaliseIPv6(value);
    const bool isIPv4 = TIdStackBSDBase::IsDottedQuad(value);
    if (!isIPv4 && ipv6.empty()) {
        throw EInvalidOption("Invalid value \"" + value +
                             "\" for /SOURCE[]: expected an IPv4 or IPv6 address.");
    }
    // An IPv4 address goes on as typed, an IPv6 one in its normalised form.
    const std::string address = isIPv4 ? value : ipv6;
    if (!IsLocalAddress(address, !isIPv4)) {
        throw EInvalidOption("Invalid value \"" + value +
                             "\" for /SOURCE[]: this host has no such address.");
    }
    return {address, isIPv4 ? TIdIPVersion::Id_IPv4 : TIdIPVersion::Id_IPv6};
}

std::unique_ptr<TIdCustomTransparentProxy> ReadProxy(const std::string& url) {
    if (url.empty()) {
        return nullptr;
    }
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        Refuse("expected scheme://[user:password@]host:port");
    }
    auto proxy = MakeProxy(url.substr(0, schemeEnd));
    std::string_view authority = std::string_view(url).substr(schemeEnd + 3);
    if (!authority.empty() && authority.back() == '/') {
        authority.remove_suffix(1);
    }
    if (authority.find('/') != std::string_view::npos) {
        Refuse("a proxy URL has no path");
    }
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        // This has to look at the text before decoding, while a written "%3A" or "%40" can still
        // be told from a bare separator.
        if (userInfo.find('@') != std::string_view::npos ||
            userInfo.find(':') != userInfo.rfind(':')) {
            Refuse("a \":\" or \"@\" in the user name or password must be written %3A or %40");
        }
        const std::size_t colon = userInfo.find(':');
        const std::string user = PercentDecoded(userInfo.substr(0, colon), "user name");
        const std::string password = colon == std::string_view::npos
                                         ? std::string()
                                         : PercentDecoded(userInfo.substr(colon + 1), "password");
        if (user.empty()) {
            Refuse("the user name before \"@\" is empty");
        }
        // The sizes are those of the decoded text. SOCKS 5 sends each length in a single byte, and
        // the same limit is kept for the other schemes.
        if (user.size() > 255 || password.size() > 255) {
            Refuse("the user name and the password may have at most 255 bytes each");
        }
        // The cast gives null for the HTTP proxy, which may have a password, so the version test
        // applies to SOCKS alone.
        const auto* socks = dynamic_cast<const TIdSocksProxy*>(proxy.get());
        if (socks != nullptr && socks->Version() != TIdSocksVersion::svSocks5 &&
            !password.empty()) {
            Refuse("SOCKS 4 has a user id but no password");
        }
        proxy->SetUsername(user);
        proxy->SetPassword(password);
        authority = authority.substr(at + 1);
    }
    ReadHostAndPort(authority, *proxy);
    return proxy;
}

bool ProxyUrlHasPassword(std::string_view url) {
    return PasswordSpan(url).first != std::string_view::npos;
}

bool NamesProxyPassword(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (UpperCaseAscii(argument).find(ProxyKey) != std::string::npos &&
            ProxyUrlHasPassword(ExtractBracketValue(argument))) {
            return true;
        }
    }
    return false;
}

// After this call argv no longer holds the password, so the arguments must be copied before it if
// ReadProxy is still to get the real URL.
void HideProxyPasswordArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        const std::size_t key = UpperCaseAscii(argument).find(ProxyKey);
        if (key == std::string_view::npos) {
            continue;
        }
        const std::size_t open = argument.find('[');
        const std::size_t close = argument.find(']');
        if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
            continue;
        }
        const auto [start, length] = PasswordSpan(argument.substr(open + 1, close - open - 1));
        if (start != std::string_view::npos) {
            // The span is counted from the character after "[", hence the offset. As many stars
            // are written as the password has characters in its encoded form, so the argument
            // keeps its length and its terminator.
            std::memset(argv[i] + open + 1 + start, '*', length);
        }
    }
}
