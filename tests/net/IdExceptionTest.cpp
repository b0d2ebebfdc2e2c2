/*
 * Raises exception classes and checks which handlers catch them, what class name and message
 * arrive, and when the conditional raise helpers throw. A function template does one throw and
 * catch for a fixed pair of types, and a table stores pointers to its instantiations so that one
 * loop can run them as plain data. Further tests use the same template to prove that unrelated
 * branches do not catch each other. The rest build exceptions that carry numeric codes, or run the
 * raise helpers from a table of closures.
 */
#include "net/IdExceptionCore.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Raises E and reports whether a handler for Parent caught it, with the class name it gave.
template <class E, class Parent> std::string RaisedAndCaughtAs() {
    try {
        // If this call returned without throwing, or threw something that is not a Parent, control
        // would reach the sentinel at the end.
        RaiseError<E>("message");
    } catch (const Parent& e) {
        // A wrong message is recorded as a failure but does not stop the function, so the class
        // name is still returned and checked by the caller.
        EXPECT_EQ(e.Message(), "message");
        return e.ClassName();
    } catch (...) {
    }
    // The sentinel matches no class name, so a table row with a wrong parent fails its comparison
    // and shows this text.
    return "not caught";
}

// Both pointers refer to instantiations for the same raised class; they differ in the handler
// type, which has to be fixed at compile time.
struct TreeCase {
    const char* className;
    std::string (*caughtByParent)();
    std::string (*caughtByRoot)();
};

// Every class with the parent the tree gives it; all but EIdMissingColon are EIdExceptions.
#define TREE(Name, Parent)                                                                         \
    TreeCase {                                                                                     \
#Name, &RaisedAndCaughtAs < Name, Parent>, &RaisedAndCaughtAs < Name, EIdException>        \
    }

// EIdExceptionBase and EIdMissingColon cannot use the macro, because its second handler is for
// EIdException and would not catch them; their rows name a handler that does. A handler also
// accepts more distant descendants, so a row has to name the nearest parent to pin the class to
// its branch.
const TreeCase TreeCases[] = {
    {"EIdExceptionBase", &RaisedAndCaughtAs<EIdExceptionBase, Exception>,
     &RaisedAndCaughtAs<EIdExceptionBase, EIdExceptionBase>},
    {"EIdException", &RaisedAndCaughtAs<EIdException, EIdExceptionBase>,
     &RaisedAndCaughtAs<EIdException, EIdException>},
    TREE(EIdSilentException, EIdException),
    TREE(EIdConnClosedGracefully, EIdSilentException),
    TREE(EIdSocketHandleError, EIdException),
    TREE(EIdPackageSizeTooBig, EIdSocketHandleError),
    TREE(EIdNotAllBytesSent, EIdSocketHandleError),
    TREE(EIdCouldNotBindSocket, EIdSocketHandleError),
    TREE(EIdCanNotBindPortInRange, EIdSocketHandleError),
    TREE(EIdInvalidPortRange, EIdSocketHandleError),
    TREE(EIdCannotSetIPVersionWhenConnected, EIdSocketHandleError),
    TREE(EIdWinsockStubError, EIdException),
    TREE(EIdSocketError, EIdException),
    TREE(EIdNotASocket, EIdSocketError),
    TREE(EIdStackError, EIdException),
    TREE(EIdStackInitializationFailed, EIdStackError),
    TREE(EIdStackSetSizeExceeded, EIdStackError),
    TREE(EIdIPVersionUnsupported, EIdStackError),
    TREE(EIdInvalidServiceName, EIdException),
    TREE(EIdIPv6Unavailable, EIdException),
    TREE(EIdEndOfStream, EIdException),
    TREE(EIdNotEnoughDataInBuffer, EIdException),
    TREE(EIdTooMuchDataInBuffer, EIdException),
    TREE(EIdAlreadyConnected, EIdException),
    TREE(EIdClosedSocket, EIdException),
    TREE(EIdReadTimeout, EIdException),
    TREE(EIdReadLnMaxLineLengthExceeded, EIdException),
    TREE(EIdTCPConnectionError, EIdException),
    TREE(EIdObjectTypeNotSupported, EIdTCPConnectionError),
    TREE(EIdNoDataToRead, EIdTCPConnectionError),
    TREE(EIdFileNotFound, EIdTCPConnectionError),
    TREE(EIdNotConnected, EIdException),
    TREE(EIdConnectTimeout, EIdException),
    TREE(EIdConnectException, EIdException),
    TREE(EIdTransparentProxyCantBind, EIdException),
    TREE(EIdTransparentProxyCircularLink, EIdException),
    TREE(EIdTransparentProxyUDPNotSupported, EIdException),
    TREE(EIdSocksError, EIdException),
    TREE(EIdSocksRequestFailed, EIdSocksError),
    TREE(EIdSocksRequestServerFailed, EIdSocksError),
    TREE(EIdSocksRequestIdentFailed, EIdSocksError),
    TREE(EIdSocksUnknownError, EIdSocksError),
    TREE(EIdSocksServerRespondError, EIdSocksError),
    TREE(EIdSocksAuthMethodError, EIdSocksError),
    TREE(EIdSocksAuthError, EIdSocksError),
    TREE(EIdSocksServerGeneralError, EIdSocksError),
    TREE(EIdSocksServerPermissionError, EIdSocksError),
    TREE(EIdSocksServerNetUnreachableError, EIdSocksError),
    TREE(EIdSocksServerHostUnreachableError, EIdSocksError),
    TREE(EIdSocksServerConnectionRefusedError, EIdSocksError),
    TREE(EIdSocksServerTTLExpiredError, EIdSocksError),
    TREE(EIdSocksServerCommandError, EIdSocksError),
    TREE(EIdSocksServerAddressError, EIdSocksError),
    TREE(EIdSocksUDPNotSupportedBySOCKSVersion, EIdException),
    TREE(EIdMessageException, EIdException),
    TREE(EIdCanNotCreateMessagePart, EIdMessageException),
    TREE(EIdMessageCannotLoad, EIdMessageException),
    TREE(EIdMaxCaptureLineExceeded, EIdException),
    TREE(EIdReplyError, EIdException),
    TREE(EIdReplyRFCError, EIdReplyError),
    TREE(EIdSMTPReply, EIdException),
    TREE(EIdSMTPReplyInvalidReplyString, EIdSMTPReply),
    TREE(EIdSMTPReplyInvalidClass, EIdSMTPReply),
    TREE(EIdTLSClientException, EIdException),
    TREE(EIdTLSClientSSLIOHandlerRequred, EIdTLSClientException),
    TREE(EIdTLSClientCanNotSetWhileConnected, EIdTLSClientException),
    TREE(EIdTLSClientTLSNotAvailable, EIdTLSClientException),
    TREE(EIdTLSClientTLSHandShakeFailed, EIdTLSClientException),
    TREE(EIdFailedToRetreiveTimeZoneInfo, EIdException),
    TREE(EIdEmailParseError, EIdException),
    TREE(EIdSASLException, EIdException),
    TREE(EIdSASLMechNeeded, EIdSASLException),
    {"EIdMissingColon", &RaisedAndCaughtAs<EIdMissingColon, Exception>,
     &RaisedAndCaughtAs<EIdMissingColon, Exception>},
};

#undef TREE

TEST(IdException, EveryClassNamesItselfAndIsCaughtAsItsParent) {
    for (const auto& c : TreeCases) {
        // The rows share the same two expectations, so the trace is what tells which class failed.
        SCOPED_TRACE(c.className);
        EXPECT_EQ(c.caughtByParent(), c.className);
        EXPECT_EQ(c.caughtByRoot(), c.className);
    }
}

TEST(IdException, MissingColonStandsOutsideTheTree) {
    // A handler for EIdExceptionBase lets this class pass, and so would a handler for any class
    // below it. The double parentheses keep the comma of the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((RaisedAndCaughtAs<EIdMissingColon, EIdExceptionBase>()), "not caught");
}

TEST(IdException, SiblingBranchesDoNotCatchEachOther) {
    EXPECT_EQ((RaisedAndCaughtAs<EIdConnClosedGracefully, EIdSocketError>()), "not caught");
    EXPECT_EQ((RaisedAndCaughtAs<EIdSocketError, EIdStackError>()), "not caught");
    // EIdReadTimeout derives directly from EIdException, so a handler that swallows silent
    // exceptions does not swallow a timeout.
    EXPECT_EQ((RaisedAndCaughtAs<EIdReadTimeout, EIdSilentException>()), "not caught");
}

TEST(IdException, NotASocketIsASocketErrorWithItsCode) {
    try {
        // Thrown directly because the socket code goes in through the constructor, while
        // RaiseError is used here with just a message.
        throw EIdNotASocket(10038, "Socket Error # 10038\r\nSocket operation on non-socket.");
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.SocketErrorCode(), 10038);
        // The handler takes a reference to the base, so the object is not sliced and still gives
        // the name of the class thrown. STREQ compares the characters, not the pointers.
        EXPECT_STREQ(e.ClassName(), "EIdNotASocket");
        EXPECT_EQ(e.Message(), "Socket Error # 10038\r\nSocket operation on non-socket.");
    }
}

TEST(IdException, ReplyRFCErrorCarriesTheReplyCode) {
    EIdReplyRFCError error(554, "554 Transaction failed\r\n");
    EXPECT_EQ(error.ReplyCode(), 554);
    EXPECT_EQ(error.Message(), "554 Transaction failed\r\n");
    // Built from a message alone, the exception reports reply code 0.
    EXPECT_EQ(EIdReplyRFCError("plain").ReplyCode(), 0);
}

TEST(IdException, ConnClosedGracefullyIsSilent) {
    // A throw ends the call, so the lambda is run again for the second handler type. EXPECT_THROW
    // accepts classes derived from the one it names.
    auto raise = [] { RaiseError<EIdConnClosedGracefully>("Connection Closed Gracefully."); };
    EXPECT_THROW(raise(), EIdSilentException);
    EXPECT_THROW(raise(), EIdException);
}

TEST(IdException, ConditionalRaises) {
    // Its address serves as a non-null pointer; the value plays no part.
    int sentinel = 0;
    struct Case {
        const char* name;
        // Two rows capture the sentinel by reference, which a plain function pointer could not
        // hold.
        std::function<void()> call;
        bool raises;
    };
    // The range rows show that both bounds are inside: with 0 to 5, the values 0 and 5 pass while
    // -1 and 6 raise. The Present and Absent pairs give opposite results for the same pointer.
    const Case cases[] = {
        {"RaiseIf true", [] { RaiseIf<EIdAlreadyConnected>(true, "m"); }, true},
        {"RaiseIf false", [] { RaiseIf<EIdAlreadyConnected>(false, "m"); }, false},
        {"RaiseUnless false", [] { RaiseUnless<EIdAlreadyConnected>(false, "m"); }, true},
        {"RaiseUnless true", [] { RaiseUnless<EIdAlreadyConnected>(true, "m"); }, false},
        {"RaiseIfPresent set", [&] { RaiseIfPresent<EIdAlreadyConnected>(&sentinel, "m"); }, true},
        {"RaiseIfPresent null", [] { RaiseIfPresent<EIdAlreadyConnected>(nullptr, "m"); }, false},
        {"RaiseIfAbsent null", [] { RaiseIfAbsent<EIdAlreadyConnected>(nullptr, "m"); }, true},
        {"RaiseIfAbsent set", [&] { RaiseIfAbsent<EIdAlreadyConnected>(&sentinel, "m"); }, false},
        {"RaiseIfOutside at max", [] { RaiseIfOutside<EIdAlreadyConnected>(5, 0, 5, "m"); }, false},
        {"RaiseIfOutside at min", [] { RaiseIfOutside<EIdAlreadyConnected>(0, 0, 5, "m"); }, false},
        {"RaiseIfOutside above", [] { RaiseIfOutside<EIdAlreadyConnected>(6, 0, 5, "m"); }, true},
        {"RaiseIfOutside below", [] { RaiseIfOutside<EIdAlreadyConnected>(-1, 0, 5, "m"); }, true},
        {"RaiseError", [] { RaiseError<EIdAlreadyConnected>("m"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool raised = false;
        try {
            c.call();
        } catch (const EIdAlreadyConnected& e) {
            raised = true;
            EXPECT_EQ(e.Message(), "m");
        }
        // Checked outside the handler so that a missing raise is noticed as well as an unwanted
        // one.
        EXPECT_EQ(raised, c.raises);
    }
}

} // namespace
