// The few socket calls the loopback test servers make, one interface with a home for each
// system (posix/ over BSD sockets, windows/ over Winsock 2). A socket is an int as in the
// stack (-1 for none): Windows socket handles are kernel handles, whose values fit in 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltro::test::loopback {

/// A listening socket on 127.0.0.1 at a system-chosen port, which is stored in port.
int Listen(int backlog, uint16_t& port);
/// A listening socket on ::1 at a system-chosen port; -1 (and port 0) when the system has no
/// IPv6 loopback.
int ListenIpv6(int backlog, uint16_t& port);
/// A socket bound to 127.0.0.1 at the port, so that nothing else can bind there; -1 when the
/// port is taken.
int BindLoopback(uint16_t port);
/// The next connection of a listener whose readiness was seen; -1 when there is none.
int Accept(int listener);
/// A connect to 127.0.0.1 started without waiting for it; returns the socket.
int StartConnect(uint16_t port);
/// Waits until the socket can be read (or a listener accepted); false after timeoutMs.
bool WaitReadable(int socket, int timeoutMs);
/// Waits until the socket can be written (a connect completed); false after timeoutMs.
bool WaitWritable(int socket, int timeoutMs);
/// Waits until the peer closed its end, without reading what it sent; false after timeoutMs.
bool WaitPeerClosed(int socket, int timeoutMs);
/// Sends up to count bytes (never a signal when the peer has gone); the bytes sent, or 0 or
/// less when the connection is gone.
int64_t Send(int socket, const char* bytes, size_t count);
/// Receives up to count bytes; the bytes received, 0 at the peer's close, less on failure.
int64_t Receive(int socket, char* buffer, size_t count);
/// Sets the receive buffer (on a listener: the one its connections start with).
void SetReceiveBuffer(int socket, int bytes);
/// The socket's TCP_NODELAY option as the system reports it (1 on, 0 off).
int TcpNoDelay(int socket);
/// Makes the next close reset the connection.
void SetResetOnClose(int socket);
void Close(int socket);
/// Whether a reset that arrived before the client read is reported to it as a reset. Wine
/// reports it as an orderly close (recv gives 0), as if the peer had closed in order.
bool ReaderSeesEarlyReset();

} // namespace veltro::test::loopback
