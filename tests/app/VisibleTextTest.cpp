/*
 * Checks how VisibleText makes text harmless to show on a terminal: control characters become \xNN
 * in upper-case hex, while TAB, CR LF pairs and readable characters stay. Each case is run twice,
 * once for a single-byte locale and once for UTF-8, because the same byte can be a control in one
 * and part of a letter in the other.
 */
#include "app/VisibleText.h"

#include <gtest/gtest.h>
#include <string>

using namespace std::string_literals;

namespace {

TEST(VisibleText, WritesEveryControlTheLocaleWouldShowAsHexAndKeepsTextReadable) {
    struct {
        const char* Name;
        // A std::string, because one case holds a NUL in the middle; its s suffix keeps all four
        // bytes.
        std::string Text;
        std::string SingleByte; // under an ISO-8859-1 (or any non-UTF-8) locale
        std::string Utf8;       // under a UTF-8 locale
    } cases[] = {
        {"clear screen", "\x1B[2J\x1B[HSend complete!", "\\x1B[2J\\x1B[HSend complete!",
         "\\x1B[2J\\x1B[HSend complete!"},
        {"window title", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07", "\\x1B]0;owned\\x07"},
        {"NUL and DEL", "a\0b\x7F"s, "a\\x00b\\x7F", "a\\x00b\\x7F"},
        {"TAB and CR LF stay", "a\tb\r\nc\r\n", "a\tb\r\nc\r\n", "a\tb\r\nc\r\n"},
        {"lone CR and LF", "denied\rok\nx\r", "denied\\x0Dok\\x0Ax\\x0D",
         "denied\\x0Dok\\x0Ax\\x0D"},
        {"raw C1 bytes",
         "\x9B"
         "2J\x85\x80\x9F",
         "\\x9B2J\\x85\\x80\\x9F", "\\x9B2J\\x85\\x80\\x9F"},
        {"C1 as UTF-8: CSI, OSC, ST, U+0080, U+009F",
         "\xC2\x9B"
         "2J\xC2\x9D"
         "0;t\xC2\x9C\xC2\x80\xC2\x9F",
         "\xC2\\x9B"
         "2J\xC2\\x9D"
         "0;t\xC2\\x9C\xC2\\x80\xC2\\x9F",
         "\\xC2\\x9B2J\\xC2\\x9D0;t\\xC2\\x9C\\xC2\\x80\\xC2\\x9F"},
        {"no-break space and Latin-1 letters",
         "\xC2\xA0"
         "caf\xE9",
         "\xC2\xA0"
         "caf\xE9",
         "\xC2\xA0"
         "caf\\xE9"},
        {"valid UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5 \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\\x9F"
         "e \xE6\\x97\xA5 \xF0\\x9F\\x98\\x80",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5 \xF0\x9F\x98\x80"},
        {"overlong LF, surrogate, cut sequence", "\xC0\x8A|\xED\xA0\x80|\xE2\x82",
         "\xC0\\x8A|\xED\xA0\\x80|\xE2\\x82", "\\xC0\\x8A|\\xED\\xA0\\x80|\\xE2\\x82"},
        {"backslashes stay", "C:\\dir\\x41", "C:\\dir\\x41", "C:\\dir\\x41"},
    };
    // For example, C3 9F is one letter in UTF-8 and stays, but in a single-byte locale 9F is a C1
    // control, giving C3 followed by \x9F. Bytes that form no valid UTF-8, such as the cut E2 82,
    // are all escaped in the UTF-8 run.
    for (const auto& c : cases) {
        EXPECT_EQ(VisibleText(c.Text, false), c.SingleByte) << c.Name;
        EXPECT_EQ(VisibleText(c.Text, true), c.Utf8) << c.Name;
    }
}

} // namespace
