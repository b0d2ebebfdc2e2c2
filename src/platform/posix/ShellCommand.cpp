#include "platform/ShellCommand.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Exception.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often the command's exit is looked at while its output is awaited, in ms.
constexpr int PollInterval = 10;

/// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int handle) : FHandle(handle) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Handle() const { return FHandle; }
    void Close() {
        if (FHandle >= 0) {
            ::close(FHandle);
            FHandle = -1;
        }
    }

private:
    int FHandle;
};

[[noreturn]] void RefuseStart(int error) {
    throw EOSError("Cannot start the command through /bin/sh. " + SysErrorMessage(error));
}

/// Milliseconds left until the deadline, at least 0.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

/// Starts "/bin/sh -c command" in a process group of its own, standard input from /dev/null
/// and standard output into the pipe's writing end.
pid_t StartShell(const std::string& command, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawnattr_setpgroup(&attributes, 0);
    // A program that ignores SIGPIPE passes that on through exec; the command gets the default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF));
    char shell[] = "/bin/sh";
    char option[] = "-c";
    std::string text = command;
    char* arguments[] = {shell, option, text.data(), nullptr};
    pid_t process = -1;
    const int error = ::posix_spawn(&process, shell, &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        RefuseStart(error);
    }
    return process;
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

/// Reads the output until the command has ended and its output is read, or it has ended and
/// nothing more is ready (a process it left behind may keep the output open); false when the
/// deadline comes first.
bool Collect(pid_t process, int input, Clock::time_point deadline, std::string& line, int& status) {
    bool lineEnded = false;
    bool outputEnded = false;
    bool exited = false;
    char buffer[512];
    while (!outputEnded || !exited) {
        if (Clock::now() >= deadline) {
            return false;
        }
        exited = exited || ::waitpid(process, &status, WNOHANG) == process;
        const int wait = exited ? 0 : std::min(MillisecondsLeft(deadline), PollInterval);
        if (outputEnded) {
            ::poll(nullptr, 0, wait);
            continue;
        }
        pollfd ready{input, POLLIN, 0};
        if (::poll(&ready, 1, wait) > 0) {
            const ssize_t got = ::read(input, buffer, sizeof buffer);
            if (got > 0) {
                KeepFirstLine(buffer, static_cast<std::size_t>(got), lineEnded, line);
            } else if (got == 0 || errno != EINTR) {
                outputEnded = true;
            }
        } else if (exited) {
            outputEnded = true;
        }
    }
    return true;
}

} // namespace

TShellCommandResult RunShellCommand(const std::string& command, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        RefuseStart(errno);
    }
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    const pid_t process = StartShell(command, writing.Handle());
    writing.Close();

    TShellCommandResult result;
    int status = 0;
    if (!Collect(process, reading.Handle(), deadline, result.FirstLine, status)) {
        ::kill(-process, SIGKILL);
        while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
        }
        result.Ending = TShellCommandResult::TEnding::ceTimedOut;
        result.FirstLine.clear();
        return result;
    }
    if (!result.FirstLine.empty() && result.FirstLine.back() == '\r') {
        result.FirstLine.pop_back();
    }
    if (WIFSIGNALED(status)) {
        result.Ending = TShellCommandResult::TEnding::ceSignalled;
        result.Status = WTERMSIG(status);
    } else {
        result.Status = WEXITSTATUS(status);
    }
    return result;
}
