/*
 * Checks that Format fills %d and %s from a list of mixed arguments, strictly in order, and that
 * an exception reports its own class name and message through a reference to its base.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Exception.h"

namespace {

TEST(Format, FillsPlaceholdersInOrder) {
    struct Case {
        std::string pattern;
        std::string expected;
    };
    // Each pattern gets the same two arguments, so the table also shows that surplus arguments are
    // ignored: "100%% %s" uses only the first. %s accepts the integer 10061 as well.
    const Case cases[] = {
        {"Socket Error # %d\r\n%s", "Socket Error # 10061\r\nConnection refused."},
        {"%s%s", "10061Connection refused."},
        {"100%% %s", "100% 10061"},
        {"%s %s %s", "10061 Connection refused. "}, // a placeholder without argument is dropped
        {"50% off %x", "50% off %x"},               // other % kept
        {"end %", "end %"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Format(c.pattern, {10061, "Connection refused."}), c.expected);
    }
}

TEST(Format, FormatsIntegersOfEveryWidth) {
    // -5000000000 doesn't fit in 32 bits, so a narrowed argument would show here.
    EXPECT_EQ(Format("%d/%d/%d", {int64_t{-5000000000}, uint16_t{65535}, -1}),
              "-5000000000/65535/-1");
    EXPECT_EQ(Format("%s", {std::string_view("view")}), "view");
}

TEST(Exception, CarriesMessageAndClassName) {
    EFOpenError error("Cannot open file");
    const Exception& base = error;
    EXPECT_STREQ(base.ClassName(), "EFOpenError");
    EXPECT_STREQ(base.what(), "Cannot open file");
    EXPECT_EQ(base.Message(), "Cannot open file");
}

} // namespace
