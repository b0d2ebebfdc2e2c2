#include "platform/Secrets.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Exception.h"

namespace {

// The signals that end a program waiting for typing: Ctrl-C, Ctrl-\, a hung-up terminal, kill.
constexpr int EndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr std::size_t EndingSignalCount = sizeof EndingSignals / sizeof EndingSignals[0];

// What the signal handler needs to give the terminal its echo back while echo is off.
volatile sig_atomic_t GEchoHandle = -1;
termios GEchoSettings{};

// Restores the terminal, then lets the signal end the program as it would have (the handler
// was installed to run once, so the raised signal meets the default action).
void RestoreEchoAndEnd(int signal) {
    ::tcsetattr(GEchoHandle, TCSANOW, &GEchoSettings);
    ::raise(signal);
}

} // namespace

struct TerminalEchoOff::Settings {
    termios Saved;
    struct sigaction Previous[EndingSignalCount];
};

void KeepProcessMemoryPrivate() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        throw EOSError("Cannot keep the process memory private. " + SysErrorMessage(errno));
    }
}

TerminalEchoOff::TerminalEchoOff(int handle) : FHandle(handle) {
    auto saved = std::make_unique<Settings>();
    if (handle < 0 || !::isatty(handle) || ::tcgetattr(handle, &saved->Saved) != 0) {
        return;
    }
    // A program ended by a signal while it waits must not leave the terminal without echo.
    GEchoSettings = saved->Saved;
    GEchoHandle = handle;
    struct sigaction restore {};
    restore.sa_handler = RestoreEchoAndEnd;
    restore.sa_flags = SA_RESETHAND;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < EndingSignalCount; ++i) {
        ::sigaction(EndingSignals[i], nullptr, &saved->Previous[i]);
        if (saved->Previous[i].sa_handler != SIG_IGN) {
            ::sigaction(EndingSignals[i], &restore, nullptr);
        }
    }
    FSaved = std::move(saved);
    termios quiet = FSaved->Saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    if (::tcsetattr(handle, TCSAFLUSH, &quiet) != 0) {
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
    ::tcsetattr(FHandle, TCSANOW, &FSaved->Saved);
    for (std::size_t i = 0; i < EndingSignalCount; ++i) {
        ::sigaction(EndingSignals[i], &FSaved->Previous[i], nullptr);
    }
    GEchoHandle = -1;
    FSaved.reset();
}
