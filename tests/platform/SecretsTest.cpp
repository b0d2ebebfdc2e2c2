/*
 * Checks two protections for secrets: making the process non-dumpable, and switching off terminal
 * echo while a secret is typed. Steps that change or end the process run in a forked child, and
 * the parent judges them by the wait status. The echo tests use a pseudo-terminal, so they need no
 * real one; its settings belong to the device and not to a process, which lets the parent see what
 * a child left behind.
 */
#include "platform/Secrets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

TEST(Secrets, KeepProcessMemoryPrivateMakesTheProcessNonDumpable) {
    // In a child: the test program itself stays as it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must start out dumpable, otherwise a 0 afterwards would prove nothing; in that
        // case it exits with 1 and the test fails.
        const bool before = ::prctl(PR_GET_DUMPABLE) == 1;
        KeepProcessMemoryPrivate();
        ::_exit(before && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Secrets, TerminalEchoIsOffWhileHeldAndRestoredAfter) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // program.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    // Echo has to be on at the start, or finding it off later would show nothing.
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    {
        TerminalEchoOff echoOff(terminal);
        EXPECT_TRUE(echoOff.Active());
        termios during{};
        ASSERT_EQ(::tcgetattr(terminal, &during), 0);
        // ECHONL echoes the line break even with ECHO off, so both must be clear. ICANON stays
        // set, which keeps input line by line with its usual editing.
        EXPECT_EQ(during.c_lflag & (ECHO | ECHONL), 0u);
        EXPECT_NE(during.c_lflag & ICANON, 0u);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    ::close(terminal);
    ::close(master);
}

TEST(Secrets, ASignalThatEndsTheProgramGivesTheTerminalItsEchoBack) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    for (const int signal : {SIGINT, SIGTERM}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this scope normally, so the destructor can't be what restores
            // echo. The signal must also still end the child: if raise returned, the exit with 0
            // would fail the WIFSIGNALED check.
            TerminalEchoOff echoOff(terminal);
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        termios after{};
        ASSERT_EQ(::tcgetattr(terminal, &after), 0);
        EXPECT_NE(after.c_lflag & ECHO, 0u) << signal;
    }
    ::close(terminal);
    ::close(master);
}

TEST(Secrets, EchoOffDoesNothingWhereThereIsNoTerminal) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(TerminalEchoOff(pipeEnds[0]).Active());
    EXPECT_FALSE(TerminalEchoOff(-1).Active());
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
