/*
 * Tests a stream adapter that adds line, block, number and text operations to an inner stream held
 * in memory or in a file. Many tests are tables: each case builds a fresh StringStream, wraps it
 * in a TIdStreamVCL and compares what comes out or what the inner stream holds afterwards. Adapter
 * and inner stream share one position, so a read continues where the last one stopped. The second
 * constructor argument decides whether the adapter frees the inner stream.
 */
#include "net/IdStreamVCL.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/IdExceptionCore.h"
#include "support/TempDir.h"

namespace {

using veltro::test::TempDir;

// Every line ReadTextLine gives until the end, and whether the stream is then at its end.
std::vector<std::string> AllLines(TIdStreamVCL& stream, int32_t maxLength = -1) {
    std::vector<std::string> lines;
    // The loop relies on each call consuming at least one byte; a call that gave a line without
    // moving would keep it from ending.
    while (!stream.AtEnd()) {
        lines.push_back(stream.ReadTextLine(maxLength));
    }
    return lines;
}

struct LineCase {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
};

// Must stay above LineCases: objects in one source file are built in order of definition, and the
// table copies this string. With a CR added it makes 2048 bytes, so the CR is the last byte of the
// first chunk and whatever follows opens the second.
const std::string Long2047(2047, 'x');

// The chunk cases place the line end around byte 2048, where the reader must remember a CR it has
// just seen: if the LF after it counted on its own, an empty line would appear before "next". The
// run of 5000 fills two chunks and 904 bytes of a third. The NUL case passes explicit lengths,
// since a plain literal would end at the NUL.
const LineCase LineCases[] = {
    {"CR LF, LF and no line end", "a\r\nb\nc", {"a", "b", "c"}},
    {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
    {"LF CR gives an empty line", "a\n\rb", {"a", "", "b"}},
    {"line end at the end adds no line", "a\n", {"a"}},
    {"only a CR", "\r", {""}},
    {"CR LF split across chunks counts once", Long2047 + "\r\nnext", {Long2047, "next"}},
    {"CR ending a chunk before other text", Long2047 + "\ry", {Long2047, "y"}},
    {"CR ending a chunk and the stream", Long2047 + "\r", {Long2047}},
    {"CR LF at the chunk's last two bytes",
     Long2047.substr(1) + "\r\nz",
     {Long2047.substr(1), "z"}},
    {"line over several chunks", std::string(5000, 'q') + "\nr", {std::string(5000, 'q'), "r"}},
    {"LF opening the second chunk", std::string(2048, 'p') + "\nr", {std::string(2048, 'p'), "r"}},
    {"NUL is an ordinary byte", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
};

TEST(IdStreamVCL, ReadTextLineOverMemoryAndFile) {
    TempDir dir;
    for (const auto& c : LineCases) {
        SCOPED_TRACE(c.name);
        auto memory = std::make_unique<StringStream>(c.content);
        TIdStreamVCL inMemory(memory.release(), true);
        EXPECT_EQ(AllLines(inMemory), c.lines);

        // Each case uses the same file name. The adapter owns the FileStream and frees it at the
        // end of the pass, before the next case writes the file.
        TIdStreamVCL inFile(
            new FileStream(dir.WriteFile("lines.txt", c.content), FileMode::fmOpenRead), true);
        EXPECT_EQ(AllLines(inFile), c.lines);
    }
}

TEST(IdStreamVCL, ReadTextLineLeavesPositionJustAfterTheLineEnd) {
    StringStream inner("a\r\nbc\rd");
    TIdStreamVCL stream(&inner, false);
    // The first line and its CR LF take bytes 0 to 2; "bc" takes 3 and 4, and its lone CR is byte
    // 5. Ruling out an LF means looking at byte 6, but that "d" must stay unread.
    EXPECT_EQ(stream.ReadTextLine(), "a");
    EXPECT_EQ(stream.CurrentPosition(), 3);
    EXPECT_EQ(stream.ReadTextLine(), "bc");
    EXPECT_EQ(stream.CurrentPosition(), 6);
    EXPECT_EQ(stream.ReadTextLine(), "d");
    EXPECT_EQ(inner.Position(), 7);
}

TEST(IdStreamVCL, MaximumLengthSplitsLongLines) {
    struct Case {
        const char* name;
        std::string content;
        int32_t maxLength;
        std::vector<std::string> lines;
    };
    // When a piece fits the limit exactly and a line end follows, that line end is consumed too:
    // "abcdef" with limit 3 gives two pieces and no empty third line. The same holds when 2048
    // characters fill a chunk and the CR LF opens the next. With 3000, the cut lands 952 bytes
    // into the second chunk.
    const Case cases[] = {
        {"cut and rest", "abcdef\n", 3, {"abc", "def"}},
        {"exact fit keeps the line end", "abc\ndef", 3, {"abc", "def"}},
        {"negative is no limit", "abcdef\n", -5, {"abcdef"}},
        {"cut across chunks",
         std::string(5000, 'm') + "\n",
         3000,
         {std::string(3000, 'm'), std::string(2000, 'm')}},
        {"fit ending a chunk, line end in the next",
         std::string(2048, 'n') + "\r\n",
         2048,
         {std::string(2048, 'n')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringStream inner(c.content);
        TIdStreamVCL stream(&inner, false);
        EXPECT_EQ(AllLines(stream, c.maxLength), c.lines);
    }
}

TEST(IdStreamVCL, AtTheEndGivesEmptyTextOrRaisesWithClassAndPosition) {
    StringStream inner("ab\n");
    TIdStreamVCL stream(&inner, false);
    EXPECT_EQ(stream.ReadTextLine(), "ab");
    EXPECT_EQ(stream.ReadTextLine(), "");
    try {
        // The second argument turns the empty result at the end into an exception. The 3 in its
        // text is the position after "ab" and the LF.
        stream.ReadTextLine(-1, true);
        FAIL() << "no exception";
    } catch (const EIdEndOfStream& e) {
        EXPECT_EQ(e.Message(), "End of stream: Class TIdStreamVCL at 3");
    }

    StringStream empty;
    TIdStreamVCL emptyStream(&empty, false);
    EXPECT_THROW(emptyStream.ReadTextLine(10, true), EIdEndOfStream);
}

TEST(IdStreamVCL, OneByteStreamReachesItsEndAfterTheByte) {
    StringStream inner("x");
    TIdStreamVCL stream(&inner, false);
    EXPECT_TRUE(stream.AtStart());
    EXPECT_FALSE(stream.AtEnd());
    TIdBytes target;
    EXPECT_EQ(stream.ReadBlock(target, 1), 1);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_FALSE(stream.AtStart());
}

TEST(IdStreamVCL, ReadBlock) {
    struct Case {
        const char* name;
        std::string target;
        int32_t count;
        int32_t offset;
        int32_t read;
        std::string result;
    };
    // The target grows to offset plus count and is not cut: asking for 10 of 4 bytes leaves six
    // zeros at the end, and 2 bytes at offset 1 of "12" keep the 1 and give "1ab". The return
    // value counts bytes read, not bytes asked for, and a count of -1 takes whatever is left.
    const Case cases[] = {
        {"fewer than asked", "", 10, 0, 4, std::string("abcd") + std::string(6, '\0')},
        {"all to the end", "", -1, 0, 4, "abcd"},
        {"at an offset", "12", 2, 1, 2, "1ab"},
        {"longer target never shrinks", "123456", 2, 0, 2, "ab3456"},
        {"nothing", "12", 0, 0, 0, "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringStream inner("abcd");
        TIdStreamVCL stream(&inner, false);
        TIdBytes target = TextToBytes(c.target);
        EXPECT_EQ(stream.ReadBlock(target, c.count, false, c.offset), c.read);
        EXPECT_EQ(BytesToText(target), c.result);
    }
}

TEST(IdStreamVCL, ExactReadBlockOfMoreThanHeldRaises) {
    StringStream inner("abcd");
    TIdStreamVCL stream(&inner, false);
    TIdBytes target;
    try {
        stream.ReadBlock(target, 10, true);
        FAIL() << "no exception";
    } catch (const EIdException& e) {
        EXPECT_STREQ(e.ClassName(), "EIdException");
        EXPECT_EQ(e.Message(), "Not enough bytes read from stream.");
    }
    // Rewinding makes the second read independent of where the failed one left the position.
    stream.SeekTo(0);
    EXPECT_EQ(stream.ReadBlock(target, 4, true), 4);
}

TEST(IdStreamVCL, ReadNetInt32IsBigEndianAndExact) {
    // The explicit length keeps the NUL byte and what follows it. FF FF FF FE is -2 in two's
    // complement. Two numbers use 8 of the 10 bytes, and the 2 left are too few for a third.
    StringStream inner(std::string("\x01\x02\x03\x04\xFF\xFF\xFF\xFE\x00\x01", 10));
    TIdStreamVCL stream(&inner, false);
    EXPECT_EQ(stream.ReadNetInt32(), 0x01020304);
    EXPECT_EQ(stream.ReadNetInt32(), -2);
    EXPECT_THROW(stream.ReadNetInt32(), EIdException);
}

TEST(IdStreamVCL, ReadSizedText) {
    struct Case {
        const char* name;
        std::string content;
        std::string text;
    };
    // The first four bytes are a big-endian length; zero and -1 both give empty text. The literals
    // are split after the hex escapes because the letters a to d are hex digits and would be read
    // as part of the escape.
    const Case cases[] = {
        {"sized",
         std::string("\0\0\0\x03"
                     "abcd",
                     8),
         "abc"},
        {"zero length",
         std::string("\0\0\0\0"
                     "abc",
                     7),
         ""},
        {"negative length",
         std::string("\xFF\xFF\xFF\xFF"
                     "abc",
                     7),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringStream inner(c.content);
        TIdStreamVCL stream(&inner, false);
        EXPECT_EQ(stream.ReadSizedText(), c.text);
    }
}

TEST(IdStreamVCL, ReadSizedTextLongerThanTheStreamFailsWithTheReadError) {
    // A length near 2 GB fails once the stream runs out, without reserving that much first.
    for (std::string length : {std::string("\0\0\0\x05", 4), std::string("\x7F\xFF\xFF\xFF")}) {
        // A length of 5 asks for two bytes more than the three held; 7F FF FF FF is 2147483647,
        // the largest signed 32-bit value.
        StringStream inner(length + "abc");
        TIdStreamVCL stream(&inner, false);
        try {
            stream.ReadSizedText();
            FAIL() << "no exception";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), "Stream read error");
        }
    }
}

TEST(IdStreamVCL, Writes) {
    struct Case {
        const char* name;
        std::function<void(TIdStreamVCL&)> write;
        std::string written;
    };
    // A count beyond the array is cut to what is there, so 9 on "xyz" writes 3 bytes; without a
    // count the whole array goes out. An empty line still writes CR LF, while empty raw text
    // writes nothing.
    const Case cases[] = {
        {"raw text", [](TIdStreamVCL& s) { s.WriteRawText("ab"); }, "ab"},
        {"empty raw text", [](TIdStreamVCL& s) { s.WriteRawText(""); }, ""},
        {"text line", [](TIdStreamVCL& s) { s.WriteTextLine("ab"); }, "ab\r\n"},
        {"empty text line", [](TIdStreamVCL& s) { s.WriteTextLine(""); }, "\r\n"},
        {"all bytes", [](TIdStreamVCL& s) { s.WriteBlock(TextToBytes("xyz")); }, "xyz"},
        {"some bytes", [](TIdStreamVCL& s) { s.WriteBlock(TextToBytes("xyz"), 2); }, "xy"},
        {"count beyond the array", [](TIdStreamVCL& s) { s.WriteBlock(TextToBytes("xyz"), 9); },
         "xyz"},
        {"count 0", [](TIdStreamVCL& s) { s.WriteBlock(TextToBytes("xyz"), 0); }, ""},
        {"empty array", [](TIdStreamVCL& s) { s.WriteBlock(TIdBytes{}); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringStream inner;
        TIdStreamVCL stream(&inner, false);
        c.write(stream);
        EXPECT_EQ(inner.DataString(), c.written);
    }
}

TEST(IdStreamVCL, PositionSizeSeekAndAdvance) {
    StringStream inner("0123456789");
    TIdStreamVCL stream(&inner, false);
    EXPECT_EQ(stream.TotalSize(), 10);
    stream.SeekTo(4);
    stream.AdvanceBy(3);
    EXPECT_EQ(stream.CurrentPosition(), 7);
    stream.AdvanceBy(-2);
    stream.AdvanceBy(0);
    // 4 + 3 - 2 puts the position at 5, and advancing by 0 must not move it.
    EXPECT_EQ(stream.ReadTextLine(), "56789");
    EXPECT_TRUE(stream.AtEnd());
}

TEST(IdStreamVCL, FreesTheInnerStreamOnlyWhenItOwnsIt) {
    StringStream kept("still here");
    {
        // The inner scope destroys the adapter first, so the check after it reads the borrowed
        // stream once the adapter is gone.
        TIdStreamVCL borrowing(&kept, false);
        EXPECT_EQ(borrowing.Inner(), &kept);
        EXPECT_FALSE(borrowing.OwnsInner());
    }
    EXPECT_EQ(kept.DataString(), "still here");
    // An owned inner stream is freed with the adapter (the leak checker would report it).
    TIdStreamVCL owning(new MemoryStream, true);
    EXPECT_TRUE(owning.OwnsInner());
}

} // namespace
