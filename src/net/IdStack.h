// The socket stack: the one place that talks to the system's socket library. One instance
// exists while at least one connection component (TIdComponent) is alive; the component
// counter makes and frees it through the lifetime hooks this unit installs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/IdStackConsts.h"
#include "protocols/IdGlobal.h"

enum class TIdIPVersion { Id_IPv4 = 0, Id_IPv6 = 1 };

/// A lockable set of at most 64 sockets, waited on together for readability.
class TIdSocketList {
public:
    static constexpr int MaxCount = 64;

    virtual ~TIdSocketList() = default;

    /// Adds a socket; a 65th raises EIdStackSetSizeExceeded "Set Size Exceeded.".
    void Add(TIdStackSocketHandle handle);
    /// Removes a socket; the last one takes its place.
    void Remove(TIdStackSocketHandle handle);
    int Count() const;
    /// The socket at the index; outside 0..Count-1 raises EIdStackSetSizeExceeded.
    TIdStackSocketHandle Items(int index) const;
    /// Waits until a socket of the list is readable (-2: without limit, 0: poll); true when
    /// at least one is. A failing wait raises EIdSocketError.
    virtual bool WaitReadable(int32_t timeoutMs) = 0;

    /// A new list of the process-wide socket list class.
    static std::unique_ptr<TIdSocketList> CreateSocketList();

protected:
    /// The handles, copied under the lock.
    std::vector<TIdStackSocketHandle> Snapshot() const;

private:
    mutable std::mutex FLock;
    std::vector<TIdStackSocketHandle> FHandles;
};

class TIdStack;
/// The class the stack is made of: a factory.
using TIdStackClass = std::unique_ptr<TIdStack> (*)();
/// The class socket lists are made of.
using TIdSocketListClass = std::unique_ptr<TIdSocketList> (*)();

/// The abstract stack. Addresses are texts ("127.0.0.1"), ports host-order integers.
class TIdStack {
public:
    virtual ~TIdStack() = default;
    TIdStack(const TIdStack&) = delete;
    TIdStack& operator=(const TIdStack&) = delete;

    /// Makes the single instance of the stack class. "Stack Class is undefined." when none is
    /// set, "Stack already created." when an instance exists (both EIdException).
    static void Make();
    /// Frees the single instance.
    static void Free();
    static TIdStack* Instance();
    /// The class Make creates; by default the platform's stack.
    static void SetStackClass(TIdStackClass stackClass);
    static TIdStackClass StackClass();
    /// The class socket lists are made of; by default the platform's socket list.
    static void SetSocketListClass(TIdSocketListClass listClass);
    static TIdSocketListClass SocketListClass();

    /// The local host name, read when the stack was made.
    const std::string& MachineName() const { return FMachineName; }

    /// Resolves a name to one address text.
    virtual std::string LookupHostAddress(const std::string& name, TIdIPVersion ipVersion) = 0;
    virtual std::string ReadHostName() = 0;
    /// Binds; an empty address means any local address.
    virtual void BindSocket(TIdStackSocketHandle handle, const std::string& address,
                            TIdIPVersion ipVersion, int32_t port) = 0;
    /// A blocking connect to the address and port.
    virtual void ConnectSocket(TIdStackSocketHandle handle, const std::string& address,
                               TIdIPVersion ipVersion, int32_t port) = 0;
    /// Shuts the socket down (how: 0 receiving, 1 sending, 2 both); the result is ignored.
    virtual void Shutdown(TIdStackSocketHandle handle, int how) = 0;
    /// Stops sending, then closes; the results of both are ignored.
    virtual void ShutdownAndClose(TIdStackSocketHandle handle) = 0;
    virtual void PeerAddress(TIdStackSocketHandle handle, std::string& address, int32_t& port) = 0;
    virtual void LocalSocketAddress(TIdStackSocketHandle handle, std::string& address,
                                    int32_t& port) = 0;
    virtual uint16_t HostToNetwork(uint16_t value) = 0;
    virtual uint32_t HostToNetwork(uint32_t value) = 0;
    virtual uint64_t HostToNetwork(uint64_t value) = 0;
    virtual uint16_t NetworkToHost(uint16_t value) = 0;
    virtual uint32_t NetworkToHost(uint32_t value) = 0;
    virtual uint64_t NetworkToHost(uint64_t value) = 0;
    /// A socket of the family for the IP version; failure raises.
    virtual TIdStackSocketHandle CreateSocket(int type, int protocol, bool overlapped,
                                              TIdIPVersion ipVersion) = 0;
    virtual int32_t GetIntOption(TIdStackSocketHandle handle, int level, int name) = 0;
    virtual void SetIntOption(TIdStackSocketHandle handle, int level, int name, int32_t value) = 0;
    /// Bounds each send on the socket: one that makes no progress within timeoutMs fails
    /// with EIdSocketError 10035; 0 waits without limit.
    virtual void SetSendTimeout(TIdStackSocketHandle handle, int32_t timeoutMs) = 0;
    /// Receives up to the array's length; 0 when the peer closed its side.
    virtual int32_t ReceiveBytes(TIdStackSocketHandle handle, TIdBytes& buffer) = 0;
    /// Sends the bytes; returns how many were accepted.
    virtual int32_t SendBytes(TIdStackSocketHandle handle, std::span<const uint8_t> bytes) = 0;
    /// Whether IPv6 sockets can be made.
    virtual bool SupportsIPv6() = 0;
    /// The port of a service name, or the name read as a number; otherwise
    /// EIdInvalidServiceName "%s is not a valid service.".
    virtual int32_t ServicePort(const std::string& serviceName) = 0;
    /// The fixed text of an error number (empty when it has none).
    virtual std::string SocketErrorText(int32_t code) = 0;
    virtual int32_t LastSocketError() = 0;

protected:
    TIdStack() = default;
    /// Reads MachineName; called by Make once the instance exists.
    void ReadMachineName() { FMachineName = ReadHostName(); }

private:
    std::string FMachineName;
};

/// The platform's own stack and socket list, the default classes (each platform's home of the
/// stack defines them).
std::unique_ptr<TIdStack> MakePlatformStack();
std::unique_ptr<TIdSocketList> MakePlatformSocketList();

/// The single stack instance (none while no connection component is alive).
TIdStack* GStack();

/// Installs the stack's lifetime hooks in the component counter. Every unit that includes
/// this header does it before its own static objects are made, and a component counted
/// before the hooks arrived gets its stack now.
void InstallStackLifetimeHooks();

namespace detail {
struct StackHookInstaller {
    StackHookInstaller() { InstallStackLifetimeHooks(); }
};
inline const StackHookInstaller GStackHookInstaller;
} // namespace detail
