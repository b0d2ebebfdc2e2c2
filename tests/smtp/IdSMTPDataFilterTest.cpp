// The data phase's filter: CR LF line ends, dot protection and the end of data.
#include "smtp/IdSMTPDataFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MemoryIOHandler.h"

using veltro::test::MemoryIOHandler;

namespace {

// One row: the text as the caller splits it into writes, and what must come out. The split matters
// because a CR or a line start at the end of one write decides how the next one is treated.
struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string wire;    ///< everything sent, the end of data included
    int64_t doubledDots; ///< dots put in front of lines of the text
};

// The closing "." is not counted as a doubled dot. For ".a\r\n.\r\n..\r\n" three lines open with a
// dot, each gains one, and the count is 3. A write ending in CR followed by one opening with LF
// gives a single line end, not two.
const Case kCases[] = {
    {"empty text", {}, ".\r\n", 0},
    {"empty writes", {"", ""}, ".\r\n", 0},
    {"CR LF kept", {"a\r\nb\r\n"}, "a\r\nb\r\n.\r\n", 0},
    {"no line end at the end", {"a\r\nb"}, "a\r\nb\r\n.\r\n", 0},
    {"lone LF", {"a\nb\n"}, "a\r\nb\r\n.\r\n", 0},
    {"lone LFs in a row", {"\n\n"}, "\r\n\r\n.\r\n", 0},
    {"lone CR", {"a\rb\r"}, "a\r\nb\r\n.\r\n", 0},
    {"CR CR LF", {"a\r\r\n"}, "a\r\n\r\n.\r\n", 0},
    {"CR LF split between writes", {"a\r", "\nb\r\n"}, "a\r\nb\r\n.\r\n", 0},
    {"CR at the end of a write, then a byte", {"a\r", "b"}, "a\r\nb\r\n.\r\n", 0},
    {"CR at the end of the text", {"a\r"}, "a\r\n.\r\n", 0},
    {"dots at line starts after CR LF", {".a\r\n.\r\n..\r\n"}, "..a\r\n..\r\n...\r\n.\r\n", 3},
    {"dot after a lone LF", {"x\n.y"}, "x\r\n..y\r\n.\r\n", 1},
    {"dot after a lone CR", {"x\r.y\r\n"}, "x\r\n..y\r\n.\r\n", 1},
    {"dot after a CR that ended a write", {"x\r", ".y\r\n"}, "x\r\n..y\r\n.\r\n", 1},
    {"dot opening the next write", {"x\r\n", ".y"}, "x\r\n..y\r\n.\r\n", 1},
    {"dot inside a line", {"a.b\r\n", "c", ".d\r\n"}, "a.b\r\nc.d\r\n.\r\n", 0},
    {"dot alone without a line end", {"."}, "..\r\n.\r\n", 1},
    {"smuggled end of data and command", {"...\n.\r\nRSET\r\n"}, "....\r\n..\r\nRSET\r\n.\r\n", 2},
    {"smuggled with lone CRs", {"x\r.\rRSET\r"}, "x\r\n..\r\nRSET\r\n.\r\n", 1},
};

} // namespace

TEST(SMTPDataFilter, LineEndsDotsAndTheEndOfData) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MemoryIOHandler handler;
        TIdSMTPDataFilter filter(handler);
        std::string output;
        // The same text also goes through a filter that hands its output to a callback, so both
        // ways of building one must give identical bytes. The lambda holds a reference to output,
        // which is therefore declared first and outlives the filter.
        TIdSMTPDataFilter ownOutput([&output](std::string_view text) { output.append(text); });
        for (const std::string& text : c.writes) {
            filter.Write(text);
            ownOutput.Write(text);
        }
        filter.Finish();
        ownOutput.Finish();
        EXPECT_EQ(handler.Written(), c.wire);
        EXPECT_EQ(output, c.wire);
        EXPECT_EQ(filter.DoubledDots(), c.doubledDots);
        // Holds for empty text too: after the end of data the next byte opens a line.
        EXPECT_TRUE(filter.AtLineStart());
    }
}

TEST(SMTPDataFilter, LineEndsAreFoundAtEveryPositionOfALongWrite) {
    // The search looks at sixteen bytes at a time: a line end before, on and after the edges
    // of those blocks, and in the tail after the last whole block.
    constexpr size_t kLength = 50;
    // With 50 bytes there are three whole blocks, 0 to 47, and a tail of two bytes at 48 and 49.
    for (const char lineEnd : {'\n', '\r'}) {
        for (size_t at = 0; at < kLength; ++at) {
            std::string text(kLength, 'x');
            text[at] = lineEnd;
            const std::string rest = text.substr(at + 1);
            // Finish adds a CR LF only to an open line. At position 49 the line end is the last
            // byte, rest is empty and nothing is added; at 48 one x follows and needs its own CR
            // LF.
            const std::string expected =
                text.substr(0, at) + "\r\n" + rest + (rest.empty() ? "" : "\r\n") + ".\r\n";
            MemoryIOHandler handler;
            TIdSMTPDataFilter filter(handler);
            filter.Write(text);
            filter.Finish();
            // The int conversion prints 10 or 13 instead of a raw control character.
            EXPECT_EQ(handler.Written(), expected) << "line end " << int{lineEnd} << " at " << at;
        }
    }
}

TEST(SMTPDataFilter, EachWriteIsOneHandlerWriteAndTheEndJoinsTheBufferedTail) {
    MemoryIOHandler handler;
    TIdSMTPDataFilter filter(handler);
    filter.Write("a\r\nb\r\n");
    filter.Write(".c\nd");
    // Without buffering each Write is one transmission, even where a dot and a CR are inserted in
    // its middle.
    EXPECT_EQ(handler.Transmissions(), (std::vector<std::string>{"a\r\nb\r\n", "..c\r\nd"}));
    // The "e" continues the line left open by "d". While buffering is on it waits, so the CR LF
    // and the dot from Finish leave in the same transmission.
    handler.StartWriteBuffering();
    filter.Write("e");
    filter.Finish();
    handler.FinishWriteBuffering();
    EXPECT_EQ(handler.Transmissions().back(), "e\r\n.\r\n");
}

TEST(SMTPDataFilter, FinishLeavesTheFilterReadyForAnotherDataPhase) {
    MemoryIOHandler handler;
    TIdSMTPDataFilter filter(handler);
    // The text ends in a lone CR, so state is carried into Finish. Afterwards ".y" must count as a
    // line start and have its dot doubled, with nothing left over from the first text.
    filter.Write("x\r");
    filter.Finish();
    filter.Write(".y");
    filter.Finish();
    EXPECT_EQ(handler.Written(), "x\r\n.\r\n..y\r\n.\r\n");
}
