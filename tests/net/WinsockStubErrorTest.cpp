// The stub error with a POSIX system text (the Windows build tests it over WS2_32.DLL itself).
#include <gtest/gtest.h>

#include <cerrno>

#include "net/IdExceptionCore.h"

// With code 0 the message is the summary alone; otherwise it is the summary, a colon and a space,
// and the system's text for the code.
TEST(IdException, WinsockStubErrorAddsTheSystemTextForANonZeroCode) {
    EIdWinsockStubError none("Error on loading Winsock2 library (x)", 0);
    EXPECT_EQ(none.Message(), "Error on loading Winsock2 library (x)");
    EXPECT_EQ(none.Summary(), "Error on loading Winsock2 library (x)");
    EXPECT_EQ(none.OsErrorCode(), 0);
    EXPECT_EQ(none.OsErrorText(), "");

    EIdWinsockStubError failed("Error on call Winsock2 library function send", ENOENT);
    EXPECT_EQ(failed.Message(),
              "Error on call Winsock2 library function send: No such file or directory");
    // The summary stays free of the system text, so a caller can still read the two parts
    // separately.
    EXPECT_EQ(failed.Summary(), "Error on call Winsock2 library function send");
    EXPECT_EQ(failed.OsErrorCode(), ENOENT);
    EXPECT_EQ(failed.OsErrorText(), "No such file or directory");
}
