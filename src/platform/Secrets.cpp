/*
 * Applies two system settings that protect secrets: one for the whole process, and one for a
 * terminal, undone when its object is destroyed.
 */
#include "platform/Secrets.h"

#include <cerrno>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Exception.h"

struct TerminalEchoOff::Settings {
    termios Saved;
};

void KeepProcessMemoryPrivate() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        throw EOSError("Cannot keep the process memory private. " + SysErrorMessage(errno));
    }
}

TerminalEchoOff::TerminalEchoOff(int handle) : FHandle(handle) {
    termios settings{};
    if (handle < 0 || !::isatty(handle) || ::tcgetattr(handle, &settings) != 0) {
        return;
    }
    termios quiet = settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSAFLUSH also discards input typed but not yet read. FSaved is set only on success, so the
    // destructor restores only settings that were really changed.
    if (::tcsetattr(handle, TCSAFLUSH, &quiet) == 0) {
        FSaved = std::make_unique<Settings>(Settings{settings});
    }
}

TerminalEchoOff::~TerminalEchoOff() {
    if (FSaved) {
        ::tcsetattr(FHandle, TCSANOW, &FSaved->Saved);
    }
}
