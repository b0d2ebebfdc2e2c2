// What the socket layer promises where POSIX has it: a wait that a signal interrupts goes on,
// and no socket is passed on to a program started by exec.
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>

#include <gtest/gtest.h>

#include "net/IdComponent.h"
#include "net/IdIOHandlerStack.h"
#include "net/IdSocketHandle.h"
#include "support/LoopbackServer.h"

using veltro::test::LoopbackPeer;
using veltro::test::LoopbackServer;

namespace {

std::atomic<int> GSignals{0};

void CountSignal(int) {
    ++GSignals;
}

} // namespace

TEST(IOHandlerReadLine, SignalsDuringAWaitDoNotFailTheRead) {
    struct sigaction action {};
    action.sa_handler = CountSignal; // no SA_RESTART: the wait is interrupted
    struct sigaction previous {};
    sigaction(SIGUSR1, &action, &previous);
    LoopbackServer server([](LoopbackPeer& peer) {
        LoopbackPeer::Pause(400);
        peer.Send("late\r\n");
        peer.ReceiveUntilClosed();
    });
    TIdIOHandlerStack handler;
    handler.SetHost("127.0.0.1");
    handler.SetPort(server.Port());
    handler.OpenHandler();
    const pthread_t reader = pthread_self();
    std::thread signaller([reader] {
        for (int i = 0; i < 5; ++i) {
            LoopbackPeer::Pause(40);
            pthread_kill(reader, SIGUSR1);
        }
    });
    handler.SetReadTimeout(5000);
    EXPECT_EQ(handler.ReadLine(), "late");
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GT(GSignals.load(), 0);
}

TEST(SocketHandleOnPosix, SocketsAreCreatedCloseOnExec) {
    TIdComponent stackUser; // keeps the socket stack alive
    TIdSocketHandle handle;
    handle.CreateSocketOfType(Id_SOCK_STREAM, 0);
    EXPECT_NE(::fcntl(handle.SocketNumber(), F_GETFD) & FD_CLOEXEC, 0);
}
