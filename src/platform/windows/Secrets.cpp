// The Windows home of keeping secrets: the process object closed to other processes of the
// user, no crash dialog or report holding the memory, and the console's echo turned off.
#include "platform/Secrets.h"

#include <aclapi.h>
#include <io.h>
#include <vector>
#include <windows.h>

#include "platform/Exception.h"

namespace {

constexpr const char* RSMemoryNotPrivate = "Cannot keep the process memory private. ";

// What the console handler needs to give the console its echo back while echo is off.
HANDLE GEchoConsole = nullptr;
DWORD GEchoMode = 0;

// Ctrl-C, Ctrl-Break or a closing console: the echo comes back, then the program ends as it
// would have (the next handler, by default ExitProcess).
BOOL WINAPI RestoreEchoAndEnd(DWORD) {
    SetConsoleMode(GEchoConsole, GEchoMode);
    return FALSE;
}

[[noreturn]] void RaiseNotPrivate(DWORD error) {
    throw EOSError(RSMemoryNotPrivate + SysErrorMessage(static_cast<int>(error)));
}

// The user the process runs as.
std::vector<uint8_t> ProcessUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        RaiseNotPrivate(GetLastError());
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> user(size);
    const BOOL read = GetTokenInformation(token, TokenUser, user.data(), size, &size);
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!read) {
        RaiseNotPrivate(error);
    }
    return user;
}

} // namespace

struct TerminalEchoOff::Settings {
    HANDLE Console;
    DWORD Saved;
};

// The process object's access list is replaced by one that lets the user only wait for the
// process, ask its state and end it: no other process of the user may read or write its
// memory or start a thread in it. Windows Error Reporting is told not to keep its memory.
void KeepProcessMemoryPrivate() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::vector<uint8_t> user = ProcessUser();
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    std::vector<uint8_t> acl(aclSize);
    auto* list = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(list, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(list, ACL_REVISION,
                             SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                             sid)) {
        RaiseNotPrivate(GetLastError());
    }
    const DWORD result =
        SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, list, nullptr);
    if (result != ERROR_SUCCESS) {
        RaiseNotPrivate(result);
    }
}

TerminalEchoOff::TerminalEchoOff(int handle) : FHandle(handle) {
    HANDLE console =
        handle < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
        return;
    }
    // A program ended by Ctrl-C while it waits must not leave the console without echo.
    GEchoConsole = console;
    GEchoMode = mode;
    SetConsoleCtrlHandler(RestoreEchoAndEnd, TRUE);
    FSaved = std::make_unique<Settings>(Settings{console, mode});
    if (!SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
        Restore();
    }
}

TerminalEchoOff::~TerminalEchoOff() {
    Restore();
}

void TerminalEchoOff::Restore() {
    if (!FSaved) {
        return;
    }
    SetConsoleMode(FSaved->Console, FSaved->Saved);
    SetConsoleCtrlHandler(RestoreEchoAndEnd, FALSE);
    GEchoConsole = nullptr;
    FSaved.reset();
}
