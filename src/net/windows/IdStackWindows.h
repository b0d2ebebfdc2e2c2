// The platform layer of the socket stack over Windows Sockets 2 (IdWinSock2, loaded at run
// time), with the IPv6 names of IdWship6, and its socket list. A SOCKET is held as the stack's
// integer handle: Windows socket handles are kernel handles, whose values fit in 32 bits.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "net/IdStackBSDBase.h"

class TIdStackWindows : public TIdStackBSDBase {
public:
    /// Loads and starts the library once per process (version 2.2); a failure to load raises
    /// EIdWinsockStubError, a failed start EIdStackInitializationFailed "Winsock
    /// Initialization Error.".
    TIdStackWindows();

    std::string LookupHostAddress(const std::string& name, TIdIPVersion ipVersion) override;
    std::string ReadHostName() override;
    void BindSocket(TIdStackSocketHandle handle, const std::string& address, TIdIPVersion ipVersion,
                    int32_t port) override;
    void ConnectSocket(TIdStackSocketHandle handle, const std::string& address,
                       TIdIPVersion ipVersion, int32_t port) override;
    void Shutdown(TIdStackSocketHandle handle, int how) override;
    void ShutdownAndClose(TIdStackSocketHandle handle) override;
    void PeerAddress(TIdStackSocketHandle handle, std::string& address, int32_t& port) override;
    void LocalSocketAddress(TIdStackSocketHandle handle, std::string& address,
                            int32_t& port) override;
    uint16_t HostToNetwork(uint16_t value) override;
    uint32_t HostToNetwork(uint32_t value) override;
    uint64_t HostToNetwork(uint64_t value) override;
    uint16_t NetworkToHost(uint16_t value) override;
    uint32_t NetworkToHost(uint32_t value) override;
    uint64_t NetworkToHost(uint64_t value) override;
    int32_t GetIntOption(TIdStackSocketHandle handle, int level, int name) override;
    void SetIntOption(TIdStackSocketHandle handle, int level, int name, int32_t value) override;
    void SetSendTimeout(TIdStackSocketHandle handle, int32_t timeoutMs) override;
    bool SupportsIPv6() override;
    int32_t ServicePort(const std::string& serviceName) override;
    /// "Host not found." for 11001, else the portable table.
    std::string SocketErrorText(int32_t code) override;
    int32_t LastSocketError() override;

    /// A new Windows stack (the default stack class).
    static std::unique_ptr<TIdStack> MakeInstance();

protected:
    int RawSocket(int32_t family, int type, int protocol, bool overlapped) override;
    int64_t RawReceive(TIdStackSocketHandle handle, void* buffer, int64_t count) override;
    int64_t RawSend(TIdStackSocketHandle handle, const void* buffer, int64_t count) override;
    int RawShutdown(TIdStackSocketHandle handle, int how) override;
    int RawClose(TIdStackSocketHandle handle) override;
    int RawSetSockOpt(TIdStackSocketHandle handle, int level, int name, int value) override;
    int RawGetSockOpt(TIdStackSocketHandle handle, int level, int name, int& value) override;

private:
    std::string LookupIPv6(const std::string& name);
    /// Waits in steps for a connect started without blocking; its error code (0: connected).
    int AwaitConnect(TIdStackSocketHandle handle);

    /// The sockets whose connect is under way, and whether Shutdown asked it to end: Windows'
    /// shutdown does not end a blocking connect as POSIX's does, so a connect runs without
    /// blocking and looks here between its steps.
    std::mutex FConnectsLock;
    std::map<TIdStackSocketHandle, bool> FConnects;
};

/// A socket list waited on with select.
class TIdSocketListWindows : public TIdSocketList {
public:
    bool WaitReadable(int32_t timeoutMs) override;

    /// A new Windows socket list (the default socket list class).
    static std::unique_ptr<TIdSocketList> MakeInstance();
};
