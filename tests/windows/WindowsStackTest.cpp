// The socket stack over WS2_32.DLL loaded at run time, under Wine.
#include <gtest/gtest.h>

#include "net/IdExceptionCore.h"
#include "net/windows/IdStackWindows.h"
#include "net/windows/IdWinSock2.h"
#include "platform/Exception.h"

TEST(WindowsStack, EntryPointCalledWithoutTheLibraryRaisesTheStubError) {
    TIdStackWindows started;
    IdWinSock2::UnloadWinsock();
    try {
        IdWinSock2::socket(AF_INET, SOCK_STREAM, 0);
        ADD_FAILURE() << "a call without the library went through";
    } catch (const EIdWinsockStubError& failure) {
        EXPECT_EQ(failure.OsErrorCode(), WSANOTINITIALISED);
        EXPECT_EQ(failure.Summary(), "Error on call Winsock2 library function socket");
        EXPECT_EQ(failure.Message(), failure.Summary() + ": " + SysErrorMessage(WSANOTINITIALISED));
    }
    IdWinSock2::LoadWinsock();
    WSADATA data{};
    ASSERT_EQ(IdWinSock2::WSAStartup(0x0202, &data), 0);
    const TIdStackSocketHandle socket =
        started.CreateSocket(Id_SOCK_STREAM, Id_IPPROTO_IP, false, TIdIPVersion::Id_IPv4);
    started.ShutdownAndClose(socket);
}

TEST(WindowsStack, LocalNamesAndRefusedConnectionsGiveTheStacksNumbersAndTexts) {
    TIdStackWindows stack;
    EXPECT_EQ(stack.LookupHostAddress("localhost", TIdIPVersion::Id_IPv4), "127.0.0.1");
    EXPECT_FALSE(stack.ReadHostName().empty());
    EXPECT_EQ(stack.ServicePort("smtp"), 25);
    EXPECT_EQ(stack.ServicePort("2525"), 2525);
    EXPECT_EQ(stack.SocketErrorText(11001), "Host not found.");
    EXPECT_EQ(stack.SocketErrorText(10061), "Connection refused.");

    const auto v4 = TIdIPVersion::Id_IPv4;
    const TIdStackSocketHandle holder =
        stack.CreateSocket(Id_SOCK_STREAM, Id_IPPROTO_IP, false, v4);
    stack.BindSocket(holder, "127.0.0.1", v4, 0);
    std::string address;
    int32_t port = 0;
    stack.LocalSocketAddress(holder, address, port);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_GT(port, 0);
    // The port is taken by a socket that does not listen: a connect to it is refused.
    const TIdStackSocketHandle client =
        stack.CreateSocket(Id_SOCK_STREAM, Id_IPPROTO_IP, false, v4);
    try {
        stack.ConnectSocket(client, "127.0.0.1", v4, port);
        ADD_FAILURE() << "connected to a port nothing listens on";
    } catch (const EIdSocketError& failure) {
        EXPECT_EQ(failure.SocketErrorCode(), 10061);
        EXPECT_EQ(failure.Message(), "Socket Error # 10061\r\nConnection refused.");
    }
    stack.ShutdownAndClose(client);
    stack.ShutdownAndClose(holder);
}

TEST(WindowsStack, SocketsAreNotInheritedByStartedCommands) {
    TIdStackWindows stack;
    const TIdStackSocketHandle socket =
        stack.CreateSocket(Id_SOCK_STREAM, Id_IPPROTO_IP, false, TIdIPVersion::Id_IPv4);
    DWORD flags = HANDLE_FLAG_INHERIT;
    EXPECT_TRUE(
        GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(socket)), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    stack.ShutdownAndClose(socket);
}
