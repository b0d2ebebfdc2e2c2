/*
 * Feeds raw command lines to SplitCommandLine and compares the resulting arguments, covering
 * separators, quotes, backslashes and early ends.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(Process, SplitCommandLineFollowsTheWindowsRules) {
    using Arguments = std::vector<std::string>;
    // Quotes switch grouping on and off inside an argument and are dropped: a"b c"d"e f gives ab
    // cde f, the last quote running to the end. The explicit length 22 keeps the zero byte and
    // what follows it in the string, to show that splitting stops at that byte.
    struct Case {
        std::string Line;
        Arguments Expected;
    } cases[] = {
        {"veltro /TO[a]  /FROM[b]", {"veltro", "/TO[a]", "/FROM[b]"}},
        {"veltro\t\x01/TO[a]\r\n/FROM[b]", {"veltro", "/TO[a]", "/FROM[b]"}},
        {"veltro \"/SUBJECT[Weekly report]\"", {"veltro", "/SUBJECT[Weekly report]"}},
        {"veltro /SUBJECT[\"Weekly report\"]", {"veltro", "/SUBJECT[Weekly report]"}},
        {"veltro /SUBJECT[Weekly report]", {"veltro", "/SUBJECT[Weekly", "report]"}},
        {"veltro /BODY[C:\\mail\\body.txt]", {"veltro", "/BODY[C:\\mail\\body.txt]"}},
        {"veltro a\"b c\"d\"e f", {"veltro", "ab cde f"}},
        {"veltro \"\" \"\"/TO[a]", {"veltro", "/TO[a]"}},
        {"veltro \"unclosed run", {"veltro", "unclosed run"}},
        {"veltro /TO[a] \"", {"veltro", "/TO[a]"}},
        {"veltro /TO[\xe4\x81\x40]", {"veltro", "/TO[\xe4\x81\x40]"}},
        {std::string("veltro /TO[a]\0/FROM[b]", 22), {"veltro", "/TO[a]"}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.Line), c.Expected) << c.Line;
    }
}
