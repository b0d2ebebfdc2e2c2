// Thin POSIX socket primitives for the socket stack. Each call that fails returns -1 and
// records the failure as one of the stack's portable error numbers (the numbers a user sees
// in "Socket Error # %d" on every system), readable with LastSocketError on the same thread.
// Sockets are created close-on-exec, sends never raise SIGPIPE, and calls interrupted by a
// signal are resumed instead of failing.
#pragma once

#include <cstdint>
#include <string>

/// The stack's portable error numbers.
namespace SocketErrorCode {
inline constexpr int32_t NotEnoughMemory = 8;
inline constexpr int32_t Interrupted = 10004;
inline constexpr int32_t BadDescriptor = 10009;
inline constexpr int32_t AccessDenied = 10013;
inline constexpr int32_t BufferFault = 10014;
inline constexpr int32_t InvalidArgument = 10022;
inline constexpr int32_t TooManyOpenFiles = 10024;
inline constexpr int32_t WouldBlock = 10035;
inline constexpr int32_t InProgress = 10036;
inline constexpr int32_t AlreadyInProgress = 10037;
inline constexpr int32_t NotASocket = 10038;
inline constexpr int32_t DestinationRequired = 10039;
inline constexpr int32_t MessageTooLong = 10040;
inline constexpr int32_t ProtocolWrongType = 10041;
inline constexpr int32_t BadProtocolOption = 10042;
inline constexpr int32_t ProtocolNotSupported = 10043;
inline constexpr int32_t SocketTypeNotSupported = 10044;
inline constexpr int32_t OperationNotSupported = 10045;
inline constexpr int32_t ProtocolFamilyNotSupported = 10046;
inline constexpr int32_t AddressFamilyNotSupported = 10047;
inline constexpr int32_t AddressInUse = 10048;
inline constexpr int32_t AddressNotAvailable = 10049;
inline constexpr int32_t NetworkDown = 10050;
inline constexpr int32_t NetworkUnreachable = 10051;
inline constexpr int32_t NetworkReset = 10052;
inline constexpr int32_t ConnectionAborted = 10053;
inline constexpr int32_t ConnectionReset = 10054;
inline constexpr int32_t NoBufferSpace = 10055;
inline constexpr int32_t AlreadyConnected = 10056;
inline constexpr int32_t NotConnected = 10057;
inline constexpr int32_t Shutdown = 10058;
inline constexpr int32_t TooManyReferences = 10059;
inline constexpr int32_t TimedOut = 10060;
inline constexpr int32_t ConnectionRefused = 10061;
inline constexpr int32_t TooManyLinks = 10062;
inline constexpr int32_t NameTooLong = 10063;
inline constexpr int32_t HostDown = 10064;
inline constexpr int32_t HostUnreachable = 10065;
inline constexpr int32_t DirectoryNotEmpty = 10066;
inline constexpr int32_t ServiceNotFound = 10109;
inline constexpr int32_t HostNotFound = 11001;
inline constexpr int32_t TryAgain = 11002;
inline constexpr int32_t NoRecovery = 11003;
inline constexpr int32_t NoData = 11004;
} // namespace SocketErrorCode

/// Address families as the stack numbers them.
inline constexpr int32_t SocketFamilyIPv4 = 2;
inline constexpr int32_t SocketFamilyIPv6 = 23;

/// An address in network byte order (4 bytes used for IPv4, 16 for IPv6) and a port in host
/// order.
struct SocketAddress {
    int32_t Family = SocketFamilyIPv4;
    uint8_t Bytes[16] = {};
    uint16_t Port = 0;
};

/// The portable number for an errno value (unknown values are returned unchanged).
int32_t SocketErrorFromErrno(int errorNumber);
/// The portable number for a getaddrinfo result (EAI_NONAME gives 11001).
int32_t SocketErrorFromResolver(int result);
/// The portable number of the last failed call of this file on the calling thread.
int32_t LastSocketError();

/// Once per process: prepares the socket layer (probes IPv6). Returns true when ready.
bool SysStartSockets();
/// How many times the socket layer was prepared in this process.
int32_t SysSocketStartCount();
/// Whether the system can create IPv6 sockets (probed by SysStartSockets).
bool SysIPv6Available();

/// A close-on-exec socket of the family (SocketFamilyIPv4/6), or -1.
int SysSocket(int32_t family, int type, int protocol);
int SysBind(int socket, const SocketAddress& address);
/// A blocking connect; an interrupted attempt is waited for until it completes.
int SysConnect(int socket, const SocketAddress& address);
int SysGetSockName(int socket, SocketAddress& address);
int SysGetPeerName(int socket, SocketAddress& address);
/// Receives up to count bytes; 0 means the peer closed.
int64_t SysRecv(int socket, void* buffer, int64_t count);
/// Sends up to count bytes without SIGPIPE; returns how many were accepted.
int64_t SysSend(int socket, const void* buffer, int64_t count);
/// how: 0 receiving, 1 sending, 2 both.
int SysShutdown(int socket, int how);
int SysClose(int socket);
/// Level 6 is TCP (option 1: no delay), level 0xFFFF is the socket level.
int SysSetSockOpt(int socket, int level, int name, int value);
/// Bounds each blocking send: one that makes no progress for timeoutMs fails with 10035
/// (would block), one that makes some returns what it sent. 0 waits without limit.
int SysSetSendTimeout(int socket, int32_t timeoutMs);
int SysGetSockOpt(int socket, int level, int name, int& value);
/// Waits until one of the sockets is readable: the count of readable ones, 0 after the
/// time-out, -1 on failure. A negative time-out waits without limit, 0 polls.
int SysWaitReadable(const int* sockets, int count, int32_t timeoutMs);

/// Looks the name up for the family: 0 and the first address, or a portable error number
/// (11001 for a name the resolver does not know).
int32_t SysLookupHost(const std::string& name, int32_t family, SocketAddress& address);
/// The resolver's own text (gai_strerror) for the last failed SysLookupHost on this thread.
std::string SysLastResolverErrorText();
/// The machine's host name (at most 250 characters).
std::string SysHostName();
/// The TCP port of a service name, or -1 when it is not known.
int32_t SysServicePort(const std::string& name);
