// The system's texts of the POSIX home (the Windows home's are tested in tests/windows).
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/Exception.h"

TEST(Exception, SysErrorMessageHasNoTrailingFullStop) {
    EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
    EXPECT_FALSE(SysErrorMessage(123456).empty());
}
