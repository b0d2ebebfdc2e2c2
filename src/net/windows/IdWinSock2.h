// Windows Sockets 2 loaded at run time: "WS2_32.DLL" is loaded by LoadLibrary when the stack
// starts, and each entry point is looked up on its first call. A call before the library is
// loaded, or of an entry point the library lacks, raises EIdWinsockStubError "Error on call
// Winsock2 library function %s" and does not proceed.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace IdWinSock2 {

/// The file name of the library.
inline constexpr const char* WinsockLibraryName = "WS2_32.DLL";

/// Loads the library once; a failure raises EIdWinsockStubError "Error on loading Winsock2
/// library (%s)" with the system's error code.
void LoadWinsock();
/// Unloads the library; the entry points found so far are forgotten.
void UnloadWinsock();

int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);
int gethostname(char* name, int length);
hostent* gethostbyname(const char* name);
servent* getservbyname(const char* name, const char* protocol);
SOCKET socket(int family, int type, int protocol);
int bind(SOCKET socket, const sockaddr* address, int length);
int connect(SOCKET socket, const sockaddr* address, int length);
int getsockname(SOCKET socket, sockaddr* address, int* length);
int getpeername(SOCKET socket, sockaddr* address, int* length);
int setsockopt(SOCKET socket, int level, int name, const char* value, int length);
int getsockopt(SOCKET socket, int level, int name, char* value, int* length);
int select(int count, fd_set* readable, fd_set* writable, fd_set* failed, timeval* limit);
int ioctlsocket(SOCKET socket, long command, u_long* argument);
int recv(SOCKET socket, char* buffer, int length, int flags);
int send(SOCKET socket, const char* buffer, int length, int flags);
int shutdown(SOCKET socket, int how);
int closesocket(SOCKET socket);
u_short htons(u_short value);
u_short ntohs(u_short value);

} // namespace IdWinSock2
