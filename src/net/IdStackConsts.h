// Constants of the socket stack: the socket handle type, socket types, options and the
// error numbers the stack raises.
#pragma once

#include <cstdint>

#include "platform/Sockets.h"

/// An operating-system socket; Id_INVALID_SOCKET when there is none.
using TIdStackSocketHandle = int;

inline constexpr TIdStackSocketHandle Id_INVALID_SOCKET = -1;
inline constexpr int Id_SOCKET_ERROR = -1;

inline constexpr int Id_SOCK_STREAM = 1;
inline constexpr int Id_IPPROTO_IP = 0;
inline constexpr int Id_IPPROTO_TCP = 6;
inline constexpr int Id_TCP_NODELAY = 1;

inline constexpr int32_t Id_PF_INET4 = SocketFamilyIPv4;
inline constexpr int32_t Id_PF_INET6 = SocketFamilyIPv6;

/// ShutdownAndClose stops sending before it closes.
inline constexpr int Id_SD_Send = 1;

inline constexpr int32_t Id_WSAEBADF = SocketErrorCode::BadDescriptor;
inline constexpr int32_t Id_WSAENOTSOCK = SocketErrorCode::NotASocket;
inline constexpr int32_t Id_WSAHOST_NOT_FOUND = SocketErrorCode::HostNotFound;
