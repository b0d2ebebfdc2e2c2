/*
 * Checks the text printed for a failure and the names given to exceptions. FormatFailureReport
 * writes a first line with class, module and address, then the escaped message, a full stop where
 * one is missing, and CR LF. DescribeFailure turns an exception_ptr into the class name and
 * message that such a report needs.
 */
#include "app/FailureReport.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include "net/IdExceptionCore.h"

namespace {

TEST(FailureReport, AddsAFullStopUnlessTheMessageIsEmptyOrEndsWithOne) {
    // The last character alone decides on the full stop: a message that ends in CR LF gets it on a
    // line of its own, as "Relaying denied\r\n" shows.
    struct {
        const char* Message;
        const char* Expected;
    } cases[] = {
        {"Relaying denied\r\n", "Relaying denied\r\n.\r\n"},
        {"Connection Closed Gracefully.", "Connection Closed Gracefully.\r\n"},
        {"", "\r\n"},
        {"Read Timeout", "Read Timeout.\r\n"},
        {"Socket Error # 10061\r\nConnection refused.",
         "Socket Error # 10061\r\nConnection refused.\r\n"},
        // Server text cannot drive the terminal: every control character but TAB and the
        // CR LF line breaks shows as \xHH; 8-bit text and backslashes stay as they are.
        {"\x1B[2J\x1B[HSend complete!\r\n", "\\x1B[2J\\x1B[HSend complete!\r\n.\r\n"},
        {"denied\rSend complete!\r\n", "denied\\x0DSend complete!\r\n.\r\n"},
        {"bell\x07 tab\t del\x7F nul", "bell\\x07 tab\t del\\x7F nul.\r\n"},
        {"raw C1 \x9B"
         "2J",
         "raw C1 \\x9B2J.\r\n"},
        {"caf\xE9 C:\\dir\r\n", "caf\xE9 C:\\dir\r\n.\r\n"},
        {"lone LF\nend\r", "lone LF\\x0Aend\\x0D.\r\n"},
    };
    for (const auto& c : cases) {
        // With false the message is read byte by byte, so 0x9B is a control character by itself
        // and 0xE9 is ordinary text.
        EXPECT_EQ(FormatFailureReport("EIdX", "veltro", 0x4A2B, c.Message, false),
                  std::string("Exception EIdX in module veltro at 00004A2B.\r\n") + c.Expected)
            << c.Message;
    }
    // Under a UTF-8 locale the C1 controls are their two-byte forms.
    EXPECT_EQ(FormatFailureReport("E", "m", 1,
                                  "\xC2\x9B"
                                  "2J ok \xC3\xA9.",
                                  true),
              "Exception E in module m at 00000001.\r\n\\xC2\\x9B2J ok \xC3\xA9.\r\n");
}

TEST(FailureReport, WritesTheAddressAsEightUpperCaseHexDigits) {
    EXPECT_EQ(FormatFailureReport("E", "m", 0xDEADBEEF, "x.", false),
              "Exception E in module m at DEADBEEF.\r\nx.\r\n");
    EXPECT_EQ(FormatFailureReport("E", "m", 0, "x.", false),
              "Exception E in module m at 00000000.\r\nx.\r\n");
}

TEST(FailureReport, IsCutTo1023Characters) {
    std::string report = FormatFailureReport("E", "m", 1, std::string(5000, 'a'), false);
    // The first line takes 38 characters with its CR LF, so 985 of the 5000 letters remain and the
    // closing full stop and line end are cut off.
    ASSERT_EQ(report.size(), 1023u);
    EXPECT_EQ(report.substr(0, 36), "Exception E in module m at 00000001.");
}

TEST(DescribeFailure, NamesOurClassesAndStandardOnesSensibly) {
    // An exception_ptr lets one table hold unrelated types, even an int, which has no message to
    // show. The text of bad_alloc is fixed here because what() differs between standard libraries.
    struct {
        std::exception_ptr Failure;
        const char* ClassName;
        const char* Message;
    } cases[] = {
        {std::make_exception_ptr(EIdConnClosedGracefully("Connection Closed Gracefully.")),
         "EIdConnClosedGracefully", "Connection Closed Gracefully."},
        {std::make_exception_ptr(EFOpenError("Cannot open file \"\". No such file or directory")),
         "EFOpenError", "Cannot open file \"\". No such file or directory"},
        {std::make_exception_ptr(std::bad_alloc()), "EOutOfMemory", "Out of memory"},
        {std::make_exception_ptr(std::length_error("vector")), "std::length_error", "vector"},
        {std::make_exception_ptr(42), "int", ""},
    };
    for (const auto& c : cases) {
        TFailure described = DescribeFailure(c.Failure);
        EXPECT_EQ(described.ClassName, c.ClassName);
        EXPECT_EQ(described.Message, c.Message);
    }
}

} // namespace
