// The data phase's filter: CR LF line ends, dot protection and the end of data.
#include "smtp/IdSMTPDataFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MemoryIOHandler.h"

using veltro::test::MemoryIOHandler;

namespace {

struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string wire; ///< everything sent, the end of data included
};

const Case kCases[] = {
    {"empty text", {}, ".\r\n"},
    {"empty writes", {"", ""}, ".\r\n"},
    {"CR LF kept", {"a\r\nb\r\n"}, "a\r\nb\r\n.\r\n"},
    {"no line end at the end", {"a\r\nb"}, "a\r\nb\r\n.\r\n"},
    {"lone LF", {"a\nb\n"}, "a\r\nb\r\n.\r\n"},
    {"lone LFs in a row", {"\n\n"}, "\r\n\r\n.\r\n"},
    {"lone CR", {"a\rb\r"}, "a\r\nb\r\n.\r\n"},
    {"CR CR LF", {"a\r\r\n"}, "a\r\n\r\n.\r\n"},
    {"CR LF split between writes", {"a\r", "\nb\r\n"}, "a\r\nb\r\n.\r\n"},
    {"CR at the end of a write, then a byte", {"a\r", "b"}, "a\r\nb\r\n.\r\n"},
    {"CR at the end of the text", {"a\r"}, "a\r\n.\r\n"},
    {"dots at line starts after CR LF", {".a\r\n.\r\n..\r\n"}, "..a\r\n..\r\n...\r\n.\r\n"},
    {"dot after a lone LF", {"x\n.y"}, "x\r\n..y\r\n.\r\n"},
    {"dot after a lone CR", {"x\r.y\r\n"}, "x\r\n..y\r\n.\r\n"},
    {"dot after a CR that ended a write", {"x\r", ".y\r\n"}, "x\r\n..y\r\n.\r\n"},
    {"dot opening the next write", {"x\r\n", ".y"}, "x\r\n..y\r\n.\r\n"},
    {"dot inside a line", {"a.b\r\n", "c", ".d\r\n"}, "a.b\r\nc.d\r\n.\r\n"},
    {"dot alone without a line end", {"."}, "..\r\n.\r\n"},
    {"smuggled end of data and command", {"...\n.\r\nRSET\r\n"}, "....\r\n..\r\nRSET\r\n.\r\n"},
    {"smuggled with lone CRs", {"x\r.\rRSET\r"}, "x\r\n..\r\nRSET\r\n.\r\n"},
};

} // namespace

TEST(SMTPDataFilter, LineEndsDotsAndTheEndOfData) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MemoryIOHandler handler;
        TIdSMTPDataFilter filter(handler);
        for (const std::string& text : c.writes) {
            filter.Write(text);
        }
        filter.Finish();
        EXPECT_EQ(handler.Written(), c.wire);
        EXPECT_TRUE(filter.AtLineStart());
    }
}

TEST(SMTPDataFilter, EachWriteIsOneHandlerWriteAndTheEndJoinsTheBufferedTail) {
    MemoryIOHandler handler;
    TIdSMTPDataFilter filter(handler);
    filter.Write("a\r\nb\r\n");
    filter.Write(".c\nd");
    EXPECT_EQ(handler.Transmissions(), (std::vector<std::string>{"a\r\nb\r\n", "..c\r\nd"}));
    handler.StartWriteBuffering();
    filter.Write("e");
    filter.Finish();
    handler.FinishWriteBuffering();
    EXPECT_EQ(handler.Transmissions().back(), "e\r\n.\r\n");
}

TEST(SMTPDataFilter, FinishLeavesTheFilterReadyForAnotherDataPhase) {
    MemoryIOHandler handler;
    TIdSMTPDataFilter filter(handler);
    filter.Write("x\r");
    filter.Finish();
    filter.Write(".y");
    filter.Finish();
    EXPECT_EQ(handler.Written(), "x\r\n.\r\n..y\r\n.\r\n");
}
