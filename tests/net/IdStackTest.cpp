/*
 * Checks the socket stack: resolving names, recognising address text, turning error numbers into
 * exceptions, translating system errors to one portable numbering, and the lifetime of the shared
 * stack object. That object is global state tied to live components, so a test that works with it
 * first creates a component and keeps it in scope. Tests that need no stack call plain functions
 * over tables of inputs.
 */
#include <cerrno>
#include <netdb.h>

#include <gtest/gtest.h>

#include "RecordingStack.h"
#include "net/IdExceptionCore.h"
#include "net/IdIOHandlerStack.h"
#include "net/posix/IdStackPosix.h"
#include "platform/Sockets.h"

using veltro::test::RecordingStack;
using veltro::test::ScopedRecordingStack;

namespace {

// Its first label is longer than the 63 bytes DNS allows, so the resolver refuses the name
// itself without asking any server.
const std::string UnknownHost = std::string(64, 'a') + ".invalid";

} // namespace

TEST(SocketStack, LocalhostInAnyCaseResolvesWithoutLookup) {
    // Declared before the component, so it is set up first and outlives it. Its lookup counter
    // shows at the end that no resolver call was made.
    ScopedRecordingStack recording;
    TIdComponent user;
    for (const char* host : {"localhost", "LOCALHOST", "LocalHost"}) {
        EXPECT_EQ(GBSDStack()->ResolveToAddress(host, TIdIPVersion::Id_IPv4), "127.0.0.1");
    }
    EXPECT_EQ(GBSDStack()->ResolveToAddress("10.0.0.7", TIdIPVersion::Id_IPv4), "10.0.0.7");
    EXPECT_EQ(RecordingStack::Lookups, 0);
}

// The fields are strict: no sign, no blank, no empty field and no trailing dot, even where a
// lenient number parser would accept the text.
TEST(SocketStack, DottedQuadNeedsFourFieldsFrom0To255) {
    const struct {
        const char* Text;
        bool Expected;
    } cases[] = {
        {"192.168.0.1", true},     {"0.0.0.0", true},
        {"255.255.255.255", true}, {"192.168.0", false},
        {"192.168.0.1.5", false},  {"256.1.1.1", false},
        {"1.2.3.x", false},        {"", false},
        {"1.2.3.4.", false},       {"1..2.3", false},
        {"-1.2.3.4", false},       {" 1.2.3.4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TIdStackBSDBase::IsDottedQuad(c.Text), c.Expected) << c.Text;
    }
}

// A double colon stands for the zero groups missing up to eight: fe80::1:ab has three groups, so
// five are filled in. A dotted tail becomes two groups: 192.168 is C0A8, and 0.1 is 0001, written
// as 1. Output is upper case without leading zeros, and malformed text gives an empty string
// instead of an exception.
TEST(SocketStack, NormaliseIPv6GivesEightGroupsOrNothing) {
    const struct {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"::1", "0:0:0:0:0:0:0:1"},
        {"fe80::1:ab", "FE80:0:0:0:0:0:1:AB"},
        {"2001:db8:0:0:0:0:0:0001", "2001:DB8:0:0:0:0:0:1"},
        {"::ffff:192.168.0.1", "0:0:0:0:0:FFFF:C0A8:1"},
        {"::", "0:0:0:0:0:0:0:0"},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1::2::3", ""},
        {"12345::1", ""},
        {"::1.2.3.x", ""},
        {"::1.2.3.4.5", ""},
        {"hello", ""},
        {"1:2:3", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TIdStackBSDBase::NormaliseIPv6(c.Text), c.Expected) << c.Text;
    }
}

TEST(SocketStack, ErrorNumbersRaiseWithTheirFixedTexts) {
    TIdComponent user;
    const struct {
        int32_t Code;
        const char* Message;
    } cases[] = {
        {10061, "Socket Error # 10061\r\nConnection refused."},
        {10060, "Socket Error # 10060\r\nConnection timed out."},
        {10054, "Socket Error # 10054\r\nConnection reset by peer."},
        {11001, "Socket Error # 11001\r\nHost not found."},
        {10066, "Socket Error # 10066\r\nDirectory not empty"},
        {11004, "Socket Error # 11004\r\n"},
    };
    // 11004 has no text of its own, so its message ends right after the line break.
    for (const auto& c : cases) {
        try {
            GBSDStack()->RaiseForErrorCode(c.Code);
            FAIL() << "nothing raised for " << c.Code;
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.Message(), c.Message);
            EXPECT_EQ(e.SocketErrorCode(), c.Code);
            // The catch would also take derived classes; the class name shows that these codes
            // raise the base class itself.
            EXPECT_STREQ(e.ClassName(), "EIdSocketError");
        }
    }
    EXPECT_THROW(GBSDStack()->RaiseForErrorCode(10038), EIdNotASocket);
}

// The mapping is not one to one: ECONNRESET and EPIPE both become 10054, so a lost peer looks the
// same on reading and writing. Resolver results are a separate numbering, unrelated to errno, and
// therefore go through their own function.
TEST(SocketStack, SystemErrorsMapToThePortableNumbers) {
    const struct {
        int Errno;
        int32_t Code;
    } cases[] = {
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},   {ECONNRESET, 10054},    {EPIPE, 10054},
        {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051}, {EADDRINUSE, 10048},    {ENOTSOCK, 10038},
        {EBADF, 10009},        {EINTR, 10004},       {EADDRNOTAVAIL, 10049},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SocketErrorFromErrno(c.Errno), c.Code) << c.Errno;
    }
    const struct {
        int Result;
        int32_t Code;
    } resolver[] = {{EAI_NONAME, 11001},
                    {EAI_AGAIN, 11002},
                    {EAI_FAIL, 11003},
                    {EAI_NODATA, 11004},
                    {EAI_FAMILY, 10047}};
    for (const auto& c : resolver) {
        EXPECT_EQ(SocketErrorFromResolver(c.Result), c.Code) << c.Result;
    }
}

TEST(SocketStack, UnknownHostRaises11001) {
    TIdComponent user;
    try {
        GBSDStack()->ResolveToAddress(UnknownHost, TIdIPVersion::Id_IPv4);
        FAIL() << "the name resolved";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.SocketErrorCode(), 11001);
        EXPECT_EQ(e.Message(), "Socket Error # 11001\r\nHost not found.");
    }
}

TEST(SocketStack, ResolverFailuresWithoutATextOfTheirOwnCarryTheResolversText) {
    TIdComponent user;
    // An IPv6 literal has no IPv4 address: the resolver's "address family" failure, 11004.
    try {
        GBSDStack()->LookupHostAddress("::1", TIdIPVersion::Id_IPv4);
        FAIL() << "the literal resolved";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.SocketErrorCode(), 11004);
        // The expected text is fetched at run time because its wording belongs to the system's C
        // library.
        EXPECT_EQ(e.Message(),
                  std::string("Socket Error # 11004\r\n") + gai_strerror(EAI_ADDRFAMILY));
    }
}

TEST(SocketStack, PortsBeyond16BitsAreRejectedBeforeAnyCall) {
    TIdComponent user;
    const TIdStackSocketHandle handle =
        GStack()->CreateSocket(Id_SOCK_STREAM, 0, false, TIdIPVersion::Id_IPv4);
    // 65536 cut to 16 bits would be 0, which asks the system for any free port, so the check has
    // to come before the narrowing.
    EXPECT_THROW(GStack()->BindSocket(handle, "127.0.0.1", TIdIPVersion::Id_IPv4, 65536),
                 ERangeError);
    // Nothing owns the raw handle, so the test has to close it.
    GStack()->ShutdownAndClose(handle);
}

TEST(SocketStack, LivesWhileConnectionComponentsLiveAndStartsTheLibraryOnce) {
    // The null check that follows holds only if no component is left over from an earlier test.
    ASSERT_EQ(LiveComponentCount(), 0);
    EXPECT_EQ(GStack(), nullptr);
    {
        TIdIOHandlerStack first;
        TIdStack* stack = GStack();
        ASSERT_NE(stack, nullptr);
        EXPECT_FALSE(stack->MachineName().empty());
        TIdComponent second;
        EXPECT_EQ(GStack(), stack);
    }
    EXPECT_EQ(GStack(), nullptr);
    TIdComponent again;
    EXPECT_NE(GStack(), nullptr);
    // The stack was made for the first handler and again for this component, yet the library's
    // start count stays at 1.
    EXPECT_EQ(SysSocketStartCount(), 1);
}

TEST(SocketStack, MakingASecondStackOrWithoutAClassRaises) {
    TIdComponent user;
    try {
        TIdStack::Make();
        FAIL() << "a second stack was made";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Stack already created.");
    }
    // The stack class is global, so it is saved here and restored below together with a new stack.
    // Left null, it would make Make raise in later tests, and the component still in scope would
    // be without a stack.
    const TIdStackClass saved = TIdStack::StackClass();
    TIdStack::Free();
    TIdStack::SetStackClass(nullptr);
    try {
        TIdStack::Make();
        FAIL() << "a stack was made without a class";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Stack Class is undefined.");
    }
    TIdStack::SetStackClass(saved);
    TIdStack::Make();
}

TEST(SocketStack, SocketListHoldsAtMost64) {
    TIdComponent user;
    auto list = TIdSocketList::CreateSocketList();
    for (int i = 0; i < 64; ++i) {
        list->Add(100 + i);
    }
    try {
        list->Add(999);
        FAIL() << "a 65th socket was added";
    } catch (const EIdStackSetSizeExceeded& e) {
        EXPECT_EQ(e.Message(), "Set Size Exceeded.");
    }
    // Valid indexes are 0 to 63; index 64 raises the same class as a 65th Add.
    EXPECT_THROW(list->Items(64), EIdStackSetSizeExceeded);
    // The entries are 100 to 163. Removing the first puts the last one, 163, into its slot, so
    // order is not kept and an index held across Remove may then name another socket.
    list->Remove(100);
    EXPECT_EQ(list->Items(0), 163);
    EXPECT_EQ(list->Count(), 63);
}
