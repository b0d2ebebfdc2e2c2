// What the operating system does to keep the secrets a program holds to itself: its memory
// out of reach of other processes and of core files, and a terminal that does not show a
// secret being typed.
#pragma once

#include <memory>

/// Makes the process's memory private: no core file, and no other process of the same user
/// may read its memory, its environment or its arguments (/proc/PID/mem, environ) or attach
/// to it; only a privileged one can. Raises EOSError when the system refuses.
void KeepProcessMemoryPrivate();

/// Turns off the echo of what is typed on a terminal for its lifetime, then restores the
/// terminal's settings as they were; a signal that ends the program meanwhile (SIGINT, SIGQUIT,
/// SIGHUP, SIGTERM) restores them first. On a handle that is not a terminal it does nothing.
/// One at a time in a process.
class TerminalEchoOff {
public:
    explicit TerminalEchoOff(int handle);
    ~TerminalEchoOff();
    TerminalEchoOff(const TerminalEchoOff&) = delete;
    TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

    /// Whether the handle is a terminal whose echo is off now.
    bool Active() const { return FSaved != nullptr; }

private:
    void Restore();

    struct Settings;
    int FHandle;
    std::unique_ptr<Settings> FSaved;
};
