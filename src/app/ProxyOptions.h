// The program's /PROXY[url] option (a SOCKS or HTTP proxy the connection goes through) and
// /SOURCE[address] (the local address to send from), read and checked before any network
// activity. The proxy URL's password is a secret: it is hidden in the process list and never
// appears in a message, a trace or a report.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "net/IdCustomTransparentProxy.h"

/// The proxy a URL names: socks5://, socks5h:// (the proxy resolves the server's name),
/// socks4://, socks4a:// or http:// (CONNECT), then [user[:password]@]host:port, with an
/// IPv6 host in brackets and ":" "@" "%" of the user name and password percent-encoded.
/// Empty gives none. A bad URL raises EInvalidOption naming /PROXY[] and the fault, never
/// the URL (it may hold the password).
std::unique_ptr<TIdCustomTransparentProxy> ReadProxy(const std::string& url);

/// The local address /SOURCE gives, with its IP version: empty gives none. Anything but an
/// IPv4 or IPv6 address this host has raises EInvalidOption naming /SOURCE[].
struct TSourceAddress {
    std::string Address;
    TIdIPVersion IPVersion = TIdIPVersion::Id_IPv4;
};
TSourceAddress ReadSourceAddress(const std::string& value);

/// Whether a proxy URL holds a password.
bool ProxyUrlHasPassword(std::string_view url);

/// Whether a /PROXY[...] argument holds a password (a secret, like /PASSWORD[).
bool NamesProxyPassword(const std::vector<std::string>& arguments);

/// Overwrites, in place, the password of every /PROXY[...] argument with "*" so that the
/// process list no longer shows it.
void HideProxyPasswordArguments(int argc, char** argv);
