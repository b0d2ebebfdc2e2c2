// The IPv6 name functions of "Wship6.dll" (getaddrinfo, getnameinfo, freeaddrinfo), loaded
// when the stack starts. IPv6 counts as available only when the file loads and all three
// entry points exist; otherwise the file is unloaded again.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace IdWship6 {

inline constexpr const char* Wship6LibraryName = "Wship6.dll";

/// Loads the file and looks up the three functions; true when IPv6 names can be used.
bool LoadWship6();
/// Whether the three functions are there.
bool Wship6Available();
void UnloadWship6();

/// The functions the stack calls; only while Wship6Available (getnameinfo is only required
/// to be there).
int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** result);
void freeaddrinfo(addrinfo* list);

} // namespace IdWship6
