/*
 * Checks a byte queue that takes data at its end and gives it up from its front as strings, byte
 * arrays or writes to a stream. The tests fill a TIdBuffer, act on it and compare its content, and
 * often its storage length and start index, with exact values, so the growth step of 2048 bytes
 * and the moment of compaction are fixed here too. A callback given to the constructor hears how
 * many bytes have left. A take that fails must change neither the content nor the count, and must
 * not reach the callback.
 */
#include "net/IdBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "net/IdExceptionCore.h"
#include "net/IdStreamVCL.h"

namespace {

TIdBytes Bytes(const std::string& text) {
    return TextToBytes(text);
}

// A buffer holding the text, appended in one piece.
TIdBuffer Holding(const std::string& text) {
    TIdBuffer buffer;
    buffer.AppendBytes(Bytes(text));
    return buffer;
}

std::string Content(const TIdBuffer& buffer) {
    // Reads the held bytes in place, so a test can look at the content without taking it and
    // without triggering the callback.
    return std::string(reinterpret_cast<const char*>(buffer.FrontData()),
                       static_cast<std::size_t>(buffer.ByteCount()));
}

// A stream adapter target whose writes always fail.
class FailingStream : public TIdStream {
public:
    int32_t ReadBlock(TIdBytes&, int32_t, bool, int32_t) override { return 0; }
    std::string ReadTextLine(int32_t, bool) override { return {}; }
    std::string ReadSizedText() override { return {}; }
    // Both ways of writing throw, so the failure occurs whichever one the buffer uses to hand over
    // its bytes.
    void WriteRawText(std::string_view) override { throw EWriteError("Stream write error"); }
    void WriteBlock(const TIdBytes&, int32_t) override { throw EWriteError("Stream write error"); }
    const char* ClassName() const override { return "FailingStream"; }
};

TEST(IdBuffer, FirstAppendTakesExactCapacityAndLaterAppendsAddGrowthStep) {
    TIdBuffer buffer;
    buffer.AppendBytes(Bytes("12345"));
    EXPECT_EQ(buffer.StorageLength(), 5);
    buffer.AppendBytes(Bytes("678"));
    // The new length is what is needed plus one step: 5 held, 3 added and 2048 spare make 2056.
    EXPECT_EQ(buffer.StorageLength(), 5 + 3 + 2048);
    EXPECT_EQ(buffer.ByteCount(), 8);
    // The spare room takes the next appends without growing again.
    buffer.AppendBytes(TIdBytes(2048, 'x'));
    // 8 held and 2048 added fill the 2056 bytes exactly, so the single byte appended next has to
    // grow the storage again.
    EXPECT_EQ(buffer.StorageLength(), 2056);
    buffer.AppendBytes(Bytes("y"));
    EXPECT_EQ(buffer.StorageLength(), 2056 + 1 + 2048);
    EXPECT_EQ(Content(buffer), "12345678" + std::string(2048, 'x') + "y");
}

TEST(IdBuffer, KeepsItsOwnCopyOfAppendedBytes) {
    TIdBytes bytes = Bytes("abc");
    TIdBuffer buffer;
    buffer.AppendBytes(bytes);
    // Changing the source after the append would show up in the buffer if it had kept a reference
    // to the array.
    bytes[0] = 'z';
    EXPECT_EQ(buffer.TakeString(), "abc");
}

TEST(IdBuffer, AppendsEmptyArrayAsNothing) {
    TIdBuffer buffer;
    buffer.AppendBytes(TIdBytes{});
    EXPECT_EQ(buffer.ByteCount(), 0);
    EXPECT_EQ(buffer.StorageLength(), 0);
}

TEST(IdBuffer, AppendsItsOwnContent) {
    TIdBuffer buffer = Holding("abcd");
    // The source lies inside the buffer's own storage, which is full at four bytes. Growing must
    // not free or overwrite "bc" before it has been copied.
    buffer.AppendBytes(buffer.FrontData() + 1, 2);
    EXPECT_EQ(Content(buffer), "abcdbc");
}

TEST(IdBuffer, AppendMovesContentToTheStartOfTheStorage) {
    TIdBuffer buffer = Holding("abcdef");
    // Dropping moves the start index and leaves the bytes where they are; the move to the start
    // waits for the append.
    buffer.DropFront(2);
    EXPECT_EQ(buffer.StartIndex(), 2);
    buffer.AppendBytes(Bytes("g"));
    EXPECT_EQ(buffer.StartIndex(), 0);
    // Four bytes remain of six, so the two freed at the front take the new byte.
    EXPECT_EQ(buffer.StorageLength(), 6);
    EXPECT_EQ(Content(buffer), "cdefg");
}

TEST(IdBuffer, RefusesMoreThanTheLargest32BitCountAndStaysUnchanged) {
    // Two bytes held plus INT32_MAX - 1 requested is one more than a 32-bit count can express, so
    // the sum has to be checked without overflowing.
    TIdBuffer buffer = Holding("ab");
    uint8_t byte = 0;
    try {
        // The count is checked before any byte is read.
        buffer.AppendBytes(&byte, INT32_MAX - 1);
        FAIL() << "no exception";
    } catch (const EIdTooMuchDataInBuffer& e) {
        EXPECT_STREQ(e.Message().c_str(), "Too much data in buffer.");
    }
    EXPECT_EQ(Content(buffer), "ab");
    EXPECT_EQ(buffer.StorageLength(), 2);
}

TEST(IdBuffer, TakingMoreThanHeldRaisesWithCountsAndLeavesBufferUnchanged) {
    struct Case {
        const char* name;
        std::function<void(TIdBuffer&)> take;
    };
    const Case cases[] = {
        {"TakeBytes",
         [](TIdBuffer& b) {
             TIdBytes target;
             b.TakeBytes(target, 10);
         }},
        {"TakeBytes append",
         [](TIdBuffer& b) {
             TIdBytes target;
             b.TakeBytes(target, 10, true);
         }},
        {"TakeString", [](TIdBuffer& b) { b.TakeString(10); }},
        {"TakeIntoStream",
         [](TIdBuffer& b) {
             MemoryStream memory;
             TIdStreamVCL stream(&memory, false);
             b.TakeIntoStream(stream, 10);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int taken = 0;
        TIdBuffer buffer([&](TIdBuffer*, int32_t) { ++taken; });
        buffer.AppendBytes(Bytes("abcdef"));
        // With two bytes dropped, four are held in a storage of six, so the "10/4" in the message
        // must come from the held count and not from the storage length.
        buffer.DropFront(2);
        // DropFront has already reported its two bytes, so the counter starts again before the
        // take under test.
        taken = 0;
        try {
            c.take(buffer);
            FAIL() << "no exception";
        } catch (const EIdNotEnoughDataInBuffer& e) {
            EXPECT_EQ(e.Message(), "Not enough data in buffer. (10/4)");
        }
        EXPECT_EQ(Content(buffer), "cdef");
        EXPECT_EQ(buffer.ByteCount(), 4);
        EXPECT_EQ(taken, 0);
    }
}

TEST(IdBuffer, TakingEverythingReleasesStorageAndReportsTheCount) {
    std::vector<int32_t> reported;
    TIdBuffer buffer([&](TIdBuffer* sender, int32_t count) {
        EXPECT_NE(sender, nullptr);
        reported.push_back(count);
    });
    buffer.AppendBytes(Bytes("hello"));
    EXPECT_EQ(buffer.TakeString(2), "he");
    // The count -1 stands for everything that is left, here the three bytes after "he".
    EXPECT_EQ(buffer.TakeString(-1), "llo");
    EXPECT_EQ(buffer.ByteCount(), 0);
    // An emptied buffer gives its storage back, so the next append would again be a first one with
    // exact capacity.
    EXPECT_EQ(buffer.StorageLength(), 0);
    EXPECT_EQ(buffer.StartIndex(), 0);
    EXPECT_EQ(reported, (std::vector<int32_t>{2, 3}));
}

TEST(IdBuffer, DropFrontReportsOnlyTheBytesThatLeft) {
    std::vector<int32_t> reported;
    TIdBuffer buffer([&](TIdBuffer*, int32_t count) { reported.push_back(count); });
    buffer.AppendBytes(Bytes("abc"));
    // Asking to drop too much is not an error, unlike taking too much: the count is cut to the
    // three bytes held, and that is what the callback hears.
    buffer.DropFront(10);
    EXPECT_EQ(buffer.ByteCount(), 0);
    EXPECT_EQ(reported, (std::vector<int32_t>{3}));
}

TEST(IdBuffer, TakeBytesWritesFromStartOrAppendsBehindTheEnd) {
    struct Case {
        const char* name;
        std::string target;
        bool append;
        std::string expected;
    };
    const Case cases[] = {
        {"shorter target grows", "x", false, "abc"},
        {"longer target keeps its length", "123456", false, "abc456"},
        {"append goes behind the end", "12", true, "12abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIdBuffer buffer = Holding("abcd");
        TIdBytes target = Bytes(c.target);
        // Without append the bytes overwrite the target from index 0 and never shorten it, so
        // "123456" becomes "abc456". With append they go behind its last byte.
        buffer.TakeBytes(target, 3, c.append);
        EXPECT_EQ(BytesToText(target), c.expected);
        EXPECT_EQ(Content(buffer), "d");
    }
}

TEST(IdBuffer, CountsBelowOneTakeNothing) {
    int taken = 0;
    TIdBuffer buffer([&](TIdBuffer*, int32_t) { ++taken; });
    buffer.AppendBytes(Bytes("abc"));
    TIdBytes target = Bytes("xy");
    buffer.TakeBytes(target, 0);
    // Only -1 means everything; other negative counts behave like 0 and leave the target, the
    // content and the callback alone.
    buffer.TakeBytes(target, -5);
    EXPECT_EQ(BytesToText(target), "xy");
    EXPECT_EQ(buffer.TakeString(0), "");
    EXPECT_EQ(buffer.TakeString(-5), "");
    EXPECT_EQ(Content(buffer), "abc");
    EXPECT_EQ(taken, 0);

    TIdBuffer empty;
    // Taking everything from an empty buffer yields nothing and is not a shortage, so no exception
    // is raised.
    EXPECT_EQ(empty.TakeString(-1), "");
    empty.TakeBytes(target, -1);
    EXPECT_EQ(BytesToText(target), "xy");
}

TEST(IdBuffer, TakeIntoStreamWritesTheFrontBytes) {
    TIdBuffer buffer = Holding("abcdef");
    // The dropped byte puts the front behind the start of the storage, so a write from the storage
    // start would wrongly begin with "a".
    buffer.DropFront(1);
    MemoryStream memory;
    TIdStreamVCL stream(&memory, false);
    buffer.TakeIntoStream(stream, 3);
    buffer.TakeIntoStream(stream);
    EXPECT_EQ(BytesToText(memory.Memory()), "bcdef");
    EXPECT_EQ(buffer.ByteCount(), 0);
}

TEST(IdBuffer, FailedStreamWriteKeepsTheBytes) {
    TIdBuffer buffer = Holding("abc");
    FailingStream stream;
    // The bytes may leave the buffer only after the stream has accepted them, so that a caller can
    // try again without loss.
    EXPECT_THROW(buffer.TakeIntoStream(stream, 2), EWriteError);
    EXPECT_EQ(Content(buffer), "abc");
}

TEST(IdBuffer, FindText) {
    struct Case {
        const char* content;
        const char* text;
        int32_t start;
        int32_t expected;
    };
    // The start is inclusive, so the line end at 2 is found from 2 and missed from 3. An empty
    // buffer answers -1 before its arguments are checked, which is why an empty text and a start
    // of 7 do not throw there.
    const Case cases[] = {
        {"ab\r\ncd", "\r\n", 0, 2},
        {"ab\r\ncd", "\r\n", 2, 2},
        {"ab\r\ncd", "\r\n", 3, -1},
        {"ab\r\ncd", "d", 5, 5},
        {"ab\r\ncd", "abcdefg", 0, -1},
        {"ab\r\ncd", "cd!", 0, -1},
        {"aab", "ab", 0, 1},
        {"", "", 0, -1},
        {"", "x", 7, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " / " + c.text);
        TIdBuffer buffer = Holding(c.content);
        EXPECT_EQ(buffer.FindText(c.text, c.start), c.expected);
        EXPECT_EQ(buffer.FindBytes(Bytes(c.text), c.start), c.expected);
    }
}

TEST(IdBuffer, FindSearchesFromTheFront) {
    TIdBuffer buffer = Holding("x\nab\ncd");
    buffer.DropFront(2);
    // Positions count from the front and not from the storage: the line feed is at 4 in the
    // storage but at 2 in "ab\ncd".
    EXPECT_EQ(buffer.FindText("\n"), 2);
}

TEST(IdBuffer, FindRejectsEmptySequenceAndStartOutsideContent) {
    struct Case {
        const char* text;
        int32_t start;
        const char* message;
    };
    const Case cases[] = {
        {"", 0, "Buffer terminator must be specified."},
        {"\r\n", 6, "Buffer start position is invalid."},
        {"\r\n", -1, "Buffer start position is invalid."},
    };
    // Six bytes are held, so the last valid start is 5 and a start of 6 is already outside.
    TIdBuffer buffer = Holding("ab\r\ncd");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            buffer.FindText(c.text, c.start);
            FAIL() << "no exception";
        } catch (const EIdException& e) {
            EXPECT_STREQ(e.ClassName(), "EIdException");
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(IdBuffer, StartIndexStaysNearTheFrontWhileTakingByteByByte) {
    TIdBytes bytes(4000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats after 251 bytes, which does not divide 2048, so content shifted by a
        // whole growth step would be noticed.
        bytes[i] = static_cast<uint8_t>(i % 251);
    }
    TIdBuffer buffer;
    buffer.AppendBytes(bytes);
    int32_t highest = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string byte = buffer.TakeString(1);
        ASSERT_EQ(static_cast<uint8_t>(byte[0]), i % 251);
        highest = std::max(highest, buffer.StartIndex());
    }
    // The take that would bring the start index to 2049 compacts the buffer, leaving 4000 - 2049 =
    // 1951 bytes at index 0. The other 951 takes do not reach the limit again.
    EXPECT_EQ(highest, 2048);
    EXPECT_EQ(buffer.ByteCount(), 1000);
    // Once the front passed 2048 the storage shrank to the content plus one growth step.
    EXPECT_EQ(buffer.StorageLength(), 1951 + 2048);
    EXPECT_EQ(static_cast<uint8_t>(buffer.FrontData()[0]), 3000 % 251);
}

TEST(IdBuffer, CompactFrontShrinksOnlyWhenAllowedAndMoreThanAGrowthStepIsFree) {
    // A first append takes exact capacity, so the storage is 5000 bytes and the free room below is
    // just what has been dropped.
    TIdBuffer buffer = Holding(std::string(5000, 'a'));
    buffer.DropFront(1000);
    buffer.CompactFront(true);
    EXPECT_EQ(buffer.StartIndex(), 0);
    EXPECT_EQ(buffer.StorageLength(), 5000); // 1000 free: not more than a growth step

    // Now 2000 bytes are held and 3000 are free, enough to shrink, so it is the argument false
    // alone that keeps the storage.
    buffer.DropFront(2000);
    buffer.CompactFront(false);
    EXPECT_EQ(buffer.StartIndex(), 0);
    EXPECT_EQ(buffer.StorageLength(), 5000); // shrinking not allowed

    // Compacting does nothing at start index 0, so one byte is dropped to make it act. That leaves
    // 1999 held and 3001 free.
    buffer.DropFront(1);
    buffer.CompactFront(true);
    EXPECT_EQ(buffer.StorageLength(), 1999 + 2048);
    EXPECT_EQ(Content(buffer), std::string(1999, 'a'));

    buffer.CompactFront(true); // start index 0: nothing happens
    EXPECT_EQ(buffer.StorageLength(), 1999 + 2048);
}

TEST(IdBuffer, KeepsOrderThroughLongInterleavedAppendsAndTakes) {
    // Fills to about a megabyte in uneven pieces, then drains; every byte comes out in order.
    TIdBuffer buffer;
    // Both counters run over the whole test, so each byte's value follows from its position in the
    // stream and a lost, doubled or swapped byte breaks the comparison.
    uint32_t written = 0;
    uint32_t read = 0;
    auto append = [&](int n) {
        TIdBytes piece(static_cast<std::size_t>(n));
        for (auto& b : piece) {
            // The factor 7 is odd, so the values run through all 256 before they repeat.
            b = static_cast<uint8_t>(written++ * 7 % 256);
        }
        buffer.AppendBytes(piece);
    };
    auto take = [&](int n) {
        TIdBytes piece;
        buffer.TakeBytes(piece, n);
        for (auto b : piece) {
            // A failed assertion here leaves only the lambda, so the loops of the test go on after
            // it.
            ASSERT_EQ(b, static_cast<uint8_t>(read++ * 7 % 256));
        }
    };
    for (int round = 0; round < 2000; ++round) {
        // Each round adds about 700 bytes and takes about 150, so the content grows while its
        // front keeps moving. The remainders by 13 and 7 keep the pieces from lining up with the
        // growth step.
        append(700 + round % 13);
        take(150 + round % 7);
    }
    while (buffer.ByteCount() > 0) {
        // The last piece is cut to what is held, since asking for more would throw.
        take(std::min(buffer.ByteCount(), 333));
    }
    EXPECT_EQ(read, written);
    EXPECT_EQ(buffer.StorageLength(), 0);
}

} // namespace
