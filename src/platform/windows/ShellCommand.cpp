// The Windows home of running a command: "cmd /c" in a job object of its own, so that the
// command and everything it started end together when the time is up.
#include "platform/ShellCommand.h"

#include <algorithm>
#include <windows.h>

#include "platform/Exception.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the command's exit is looked at while its output is awaited, in ms.
constexpr DWORD PollInterval = 10;

/// Closes a Windows handle when it goes out of scope.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : FHandle(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return FHandle; }
    HANDLE* Receive() { return &FHandle; }
    void Close() {
        if (FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(FHandle);
        }
        FHandle = nullptr;
    }

private:
    HANDLE FHandle;
};

[[noreturn]] void RefuseStart(DWORD error) {
    throw EOSError("Cannot start the command through cmd /c. " +
                   SysErrorMessage(static_cast<int>(error)));
}

/// Adds the bytes up to the first LF to the line, once; what follows is dropped.
void KeepFirstLine(const char* bytes, std::size_t count, bool& lineEnded, std::string& line) {
    for (std::size_t i = 0; i < count && !lineEnded; ++i) {
        lineEnded = bytes[i] == '\n';
        if (!lineEnded) {
            line.push_back(bytes[i]);
        }
    }
}

/// Reads what the pipe holds now without blocking; false when the writers have all gone.
bool ReadReady(HANDLE input, bool& lineEnded, std::string& line) {
    DWORD available = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
        return false;
    }
    char buffer[512];
    while (available > 0) {
        DWORD got = 0;
        if (!ReadFile(input, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
            return false;
        }
        KeepFirstLine(buffer, got, lineEnded, line);
        available -= got;
    }
    return true;
}

/// Reads the output until the command has ended and its output is read, or it has ended and
/// nothing more is ready; false when the deadline comes first.
bool Collect(HANDLE process, HANDLE input, Clock::time_point deadline, std::string& line) {
    bool lineEnded = false;
    bool outputOpen = true;
    for (;;) {
        if (Clock::now() >= deadline) {
            return false;
        }
        const bool exited =
            WaitForSingleObject(process, outputOpen ? 0 : PollInterval) == WAIT_OBJECT_0;
        outputOpen = outputOpen && ReadReady(input, lineEnded, line);
        if (exited) {
            return true;
        }
        if (outputOpen) {
            Sleep(PollInterval);
        }
    }
}

} // namespace

TShellCommandResult RunShellCommand(const std::string& command, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle reading;
    OwnedHandle writing;
    if (!CreatePipe(reading.Receive(), writing.Receive(), &inherited, 0) ||
        !SetHandleInformation(reading.Get(), HANDLE_FLAG_INHERIT, 0)) {
        RefuseStart(GetLastError());
    }
    OwnedHandle nothing(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr));
    OwnedHandle job(CreateJobObjectA(nullptr, nullptr));
    if (nothing.Get() == INVALID_HANDLE_VALUE || job.Get() == nullptr) {
        RefuseStart(GetLastError());
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.Get();
    startup.hStdOutput = writing.Get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string line = "cmd /c " + command;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &started)) {
        RefuseStart(GetLastError());
    }
    OwnedHandle process(started.hProcess);
    OwnedHandle thread(started.hThread);
    AssignProcessToJobObject(job.Get(), process.Get());
    ResumeThread(thread.Get());
    writing.Close();

    TShellCommandResult result;
    if (!Collect(process.Get(), reading.Get(), deadline, result.FirstLine)) {
        TerminateJobObject(job.Get(), 1);
        WaitForSingleObject(process.Get(), INFINITE);
        result.Ending = TShellCommandResult::TEnding::ceTimedOut;
        result.FirstLine.clear();
        return result;
    }
    if (!result.FirstLine.empty() && result.FirstLine.back() == '\r') {
        result.FirstLine.pop_back();
    }
    DWORD status = 0;
    GetExitCodeProcess(process.Get(), &status);
    result.Status = static_cast<int>(status);
    return result;
}
