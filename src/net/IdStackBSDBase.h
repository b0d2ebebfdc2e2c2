// The portable layer of the socket stack: socket creation by IP version, byte-array receive
// and send, address texts, name resolution rules and the raising of socket errors. The
// platform layer below supplies the raw calls.
#pragma once

#include <cstdint>
#include <string>

#include "net/IdStack.h"

class TIdStackBSDBase : public TIdStack {
public:
    /// "127.0.0.1" for localhost in any case and a dotted quad unchanged (both without a
    /// lookup) for IPv4; an IPv6 literal in its full form; otherwise LookupHostAddress.
    std::string ResolveToAddress(const std::string& host, TIdIPVersion ipVersion);

    TIdStackSocketHandle CreateSocket(int type, int protocol, bool overlapped,
                                      TIdIPVersion ipVersion) override;
    int32_t ReceiveBytes(TIdStackSocketHandle handle, TIdBytes& buffer) override;
    int32_t SendBytes(TIdStackSocketHandle handle, std::span<const uint8_t> bytes) override;
    /// The text of the error table (empty for a number without an entry).
    std::string SocketErrorText(int32_t code) override;

    /// Passes any result but -1 through; -1 raises for LastSocketError.
    int64_t CheckCallResult(int64_t result);
    /// Raises EIdNotASocket for 10038, else EIdSocketError, with "Socket Error # %d\r\n%s".
    [[noreturn]] void RaiseForErrorCode(int32_t code);

    /// Four decimal fields from 0 to 255 joined by "." and nothing else.
    static bool IsDottedQuad(const std::string& text);
    /// The eight-group form of an IPv6 literal (upper-case digits, no leading zeros), or ""
    /// when the text is not one.
    static std::string NormaliseIPv6(const std::string& text);
    /// The text of 4 (IPv4) or 16 (IPv6) address bytes.
    static std::string AddressToText(const uint8_t* bytes, TIdIPVersion ipVersion);
    /// The bytes of an address text; false when it is not an address of the version.
    static bool TextToAddress(const std::string& text, TIdIPVersion ipVersion, uint8_t* bytes);

protected:
    TIdStackBSDBase() = default;

    virtual int RawSocket(int32_t family, int type, int protocol, bool overlapped) = 0;
    virtual int64_t RawReceive(TIdStackSocketHandle handle, void* buffer, int64_t count) = 0;
    virtual int64_t RawSend(TIdStackSocketHandle handle, const void* buffer, int64_t count) = 0;
    virtual int RawShutdown(TIdStackSocketHandle handle, int how) = 0;
    virtual int RawClose(TIdStackSocketHandle handle) = 0;
    virtual int RawSetSockOpt(TIdStackSocketHandle handle, int level, int name, int value) = 0;
    virtual int RawGetSockOpt(TIdStackSocketHandle handle, int level, int name, int& value) = 0;
};

/// The single stack instance as the portable layer (every stack class derives from it).
TIdStackBSDBase* GBSDStack();

/// The address family of an IP version (2 or 23).
int32_t AddressFamilyOf(TIdIPVersion ipVersion);
