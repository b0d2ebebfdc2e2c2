/*
 * Binds three name-lookup functions at run time and keeps their addresses behind one lock.
 * LoadWship6 fills the shared library handle and pointers together or leaves them all null, so a
 * non-null GLibrary outside the lock's critical sections means all three were found. The
 * forwarding functions at the end call straight through those pointers, so a successful load has
 * to come first and UnloadWship6 last.
 */
#include "net/windows/IdWship6.h"

#include <cstring>
#include <mutex>

namespace {

using GetAddrInfoFunction = decltype(&::getaddrinfo);
using GetNameInfoFunction = decltype(&::getnameinfo);
using FreeAddrInfoFunction = decltype(&::freeaddrinfo);

std::mutex GLock;
HMODULE GLibrary = nullptr;
GetAddrInfoFunction GGetAddrInfo = nullptr;
GetNameInfoFunction GGetNameInfo = nullptr;
FreeAddrInfoFunction GFreeAddrInfo = nullptr;

// GetProcAddress gives null for a missing name, which passes through here as a null pointer for
// LoadWship6 to test. Copying the bytes avoids a cast between unrelated function pointer types.
template <class Function> Function Find(HMODULE library, const char* name) {
    FARPROC address = GetProcAddress(library, name);
    Function function;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// The caller must hold GLock; locking it again here would deadlock, as std::mutex is not
// recursive.
void Forget() {
    if (GLibrary != nullptr) {
        FreeLibrary(GLibrary);
    }
    GLibrary = nullptr;
    GGetAddrInfo = nullptr;
    GGetNameInfo = nullptr;
    GFreeAddrInfo = nullptr;
}

} // namespace

namespace IdWship6 {

bool LoadWship6() {
    std::lock_guard<std::mutex> guard(GLock);
    // A repeated call loads nothing again, so the single FreeLibrary in Forget balances it.
    if (GLibrary != nullptr) {
        return true;
    }
    GLibrary = LoadLibraryA(Wship6LibraryName);
    if (GLibrary == nullptr) {
        return false;
    }
    GGetAddrInfo = Find<GetAddrInfoFunction>(GLibrary, "getaddrinfo");
    GGetNameInfo = Find<GetNameInfoFunction>(GLibrary, "getnameinfo");
    GFreeAddrInfo = Find<FreeAddrInfoFunction>(GLibrary, "freeaddrinfo");
    if (GGetAddrInfo == nullptr || GGetNameInfo == nullptr || GFreeAddrInfo == nullptr) {
        Forget();
        return false;
    }
    return true;
}

bool Wship6Available() {
    std::lock_guard<std::mutex> guard(GLock);
    return GLibrary != nullptr;
}

void UnloadWship6() {
    std::lock_guard<std::mutex> guard(GLock);
    Forget();
}

int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** result) {
    return GGetAddrInfo(name, service, hints, result);
}

// The list must come from getaddrinfo above and be released before UnloadWship6 clears the
// pointer.
void freeaddrinfo(addrinfo* list) {
    GFreeAddrInfo(list);
}

} // namespace IdWship6
