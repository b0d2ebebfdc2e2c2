/*
 * Forwards Winsock calls to a library loaded at run time. LoadWinsock puts the library's handle in
 * a global that the entry points share, and an entry point finds its address on its first call and
 * keeps it. A call made before loading or after unloading throws EIdWinsockStubError. Unloading
 * raises a generation number, which makes kept addresses stale, so the library can be loaded again
 * later. The wrappers pass Winsock's own results on and do not check them.
 */
#include "net/windows/IdWinSock2.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

namespace {

std::atomic<HMODULE> GLibrary{nullptr};
std::mutex GLoadLock;
// Bumped when the library is unloaded, so that entry points found before are looked up again.
std::atomic<unsigned> GGeneration{1};

/// One entry point of the library, looked up by name on its first call.
template <class Function> class TEntryPoint {
public:
    explicit constexpr TEntryPoint(const char* name) : FName(name) {}

    Function Get() {
        // The generation is read before the lookup. If the library is unloaded meanwhile, the
        // older number is stored and the next call looks the address up again. Two threads may
        // both do the lookup; they find the same address.
        const unsigned generation = GGeneration.load(std::memory_order_acquire);
        Function function = FFunction.load(std::memory_order_acquire);
        if (function == nullptr || FGeneration.load(std::memory_order_acquire) != generation) {
            function = Resolve();
            FFunction.store(function, std::memory_order_release);
            FGeneration.store(generation, std::memory_order_release);
        }
        return function;
    }

private:
    Function Resolve() const {
        HMODULE library = GLibrary.load(std::memory_order_acquire);
        if (library == nullptr) {
            throw EIdWinsockStubError(Format(RSWinsockCallError, {FName}), WSANOTINITIALISED);
        }
        FARPROC address = GetProcAddress(library, FName);
        if (address == nullptr) {
            throw EIdWinsockStubError(Format(RSWinsockCallError, {FName}),
                                      static_cast<int32_t>(GetLastError()));
        }
        // The address is copied byte by byte into the real function type, and the assertion stops
        // the build if the two pointers differ in size.
        Function function;
        static_assert(sizeof function == sizeof address);
        std::memcpy(&function, &address, sizeof function);
        return function;
    }

    const char* FName;
    std::atomic<Function> FFunction{nullptr};
    // Starts one below GGeneration, so an entry that has not been looked up does not match.
    std::atomic<unsigned> FGeneration{0};
};

// decltype takes the signature from the Winsock header without using the function, so these
// entries do not need the library when the program is linked. The text must match the exported
// name exactly, letter case included, or the first call throws.
TEntryPoint<decltype(&::WSAStartup)> GWSAStartup("WSAStartup");
TEntryPoint<decltype(&::WSACleanup)> GWSACleanup("WSACleanup");
TEntryPoint<decltype(&::WSAGetLastError)> GWSAGetLastError("WSAGetLastError");
TEntryPoint<decltype(&::WSASetLastError)> GWSASetLastError("WSASetLastError");
TEntryPoint<decltype(&::gethostname)> GGetHostName("gethostname");
TEntryPoint<decltype(&::gethostbyname)> GGetHostByName("gethostbyname");
TEntryPoint<decltype(&::getservbyname)> GGetServByName("getservbyname");
TEntryPoint<decltype(&::socket)> GSocket("socket");
TEntryPoint<decltype(&::bind)> GBind("bind");
TEntryPoint<decltype(&::connect)> GConnect("connect");
TEntryPoint<decltype(&::getsockname)> GGetSockName("getsockname");
TEntryPoint<decltype(&::getpeername)> GGetPeerName("getpeername");
TEntryPoint<decltype(&::setsockopt)> GSetSockOpt("setsockopt");
TEntryPoint<decltype(&::getsockopt)> GGetSockOpt("getsockopt");
TEntryPoint<decltype(&::select)> GSelect("select");
TEntryPoint<decltype(&::ioctlsocket)> GIoctlSocket("ioctlsocket");
TEntryPoint<decltype(&::recv)> GRecv("recv");
TEntryPoint<decltype(&::send)> GSend("send");
TEntryPoint<decltype(&::shutdown)> GShutdown("shutdown");
TEntryPoint<decltype(&::closesocket)> GCloseSocket("closesocket");
TEntryPoint<decltype(&::htons)> GHtons("htons");
TEntryPoint<decltype(&::ntohs)> GNtohs("ntohs");

} // namespace

namespace IdWinSock2 {

void LoadWinsock() {
    std::lock_guard<std::mutex> guard(GLoadLock);
    // A second call leaves the library as it is, so loads are not counted: one UnloadWinsock
    // undoes any number of them.
    if (GLibrary.load() != nullptr) {
        return;
    }
    HMODULE library = LoadLibraryA(WinsockLibraryName);
    if (library == nullptr) {
        throw EIdWinsockStubError(Format(RSWinsockLoadError, {WinsockLibraryName}),
                                  static_cast<int32_t>(GetLastError()));
    }
    GLibrary.store(library, std::memory_order_release);
}

void UnloadWinsock() {
    std::lock_guard<std::mutex> guard(GLoadLock);
    // The handle is cleared first, so new lookups throw instead of using a library on its way out;
    // the generation then goes up before the library is freed. No call may still be running in it
    // at that point. With nothing loaded, no step follows.
    HMODULE library = GLibrary.exchange(nullptr);
    if (library != nullptr) {
        GGeneration.fetch_add(1, std::memory_order_acq_rel);
        FreeLibrary(library);
    }
}

int WSAStartup(WORD version, WSADATA* data) {
    return GWSAStartup.Get()(version, data);
}

int WSACleanup() {
    return GWSACleanup.Get()();
}

int WSAGetLastError() {
    return GWSAGetLastError.Get()();
}

void WSASetLastError(int error) {
    GWSASetLastError.Get()(error);
}

int gethostname(char* name, int length) {
    return GGetHostName.Get()(name, length);
}

// The result points to Winsock's own memory: callers copy what they need and do not free it.
hostent* gethostbyname(const char* name) {
    return GGetHostByName.Get()(name);
}

servent* getservbyname(const char* name, const char* protocol) {
    return GGetServByName.Get()(name, protocol);
}

SOCKET socket(int family, int type, int protocol) {
    return GSocket.Get()(family, type, protocol);
}

int bind(SOCKET socket, const sockaddr* address, int length) {
    return GBind.Get()(socket, address, length);
}

int connect(SOCKET socket, const sockaddr* address, int length) {
    return GConnect.Get()(socket, address, length);
}

int getsockname(SOCKET socket, sockaddr* address, int* length) {
    return GGetSockName.Get()(socket, address, length);
}

int getpeername(SOCKET socket, sockaddr* address, int* length) {
    return GGetPeerName.Get()(socket, address, length);
}

int setsockopt(SOCKET socket, int level, int name, const char* value, int length) {
    return GSetSockOpt.Get()(socket, level, name, value, length);
}

int getsockopt(SOCKET socket, int level, int name, char* value, int* length) {
    return GGetSockOpt.Get()(socket, level, name, value, length);
}

// Winsock ignores count. The sets are changed in place to hold the ready sockets, so callers
// rebuild them before the next wait; a null limit waits without end.
int select(int count, fd_set* readable, fd_set* writable, fd_set* failed, timeval* limit) {
    return GSelect.Get()(count, readable, writable, failed, limit);
}

int ioctlsocket(SOCKET socket, long command, u_long* argument) {
    return GIoctlSocket.Get()(socket, command, argument);
}

int recv(SOCKET socket, char* buffer, int length, int flags) {
    return GRecv.Get()(socket, buffer, length, flags);
}

int send(SOCKET socket, const char* buffer, int length, int flags) {
    return GSend.Get()(socket, buffer, length, flags);
}

int shutdown(SOCKET socket, int how) {
    return GShutdown.Get()(socket, how);
}

int closesocket(SOCKET socket) {
    return GCloseSocket.Get()(socket);
}

// Even this conversion goes through the library, so it throws before LoadWinsock has run.
u_short htons(u_short value) {
    return GHtons.Get()(value);
}

u_short ntohs(u_short value) {
    return GNtohs.Get()(value);
}

} // namespace IdWinSock2
