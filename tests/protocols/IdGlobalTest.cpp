/*
 * Checks the basic helpers for bytes, text, numbers and ticks that protocol code builds on. Most
 * tests walk a table of inputs and results, with the weight on edges: empty input, positions
 * outside the range, the limits of 64-bit integers and the wrap of a 32-bit counter. Errors are
 * compared by message through one small helper. Text is treated as raw bytes throughout, so
 * several rows use values above 127 that must pass unchanged.
 */
#include "protocols/IdGlobal.h"

#include <climits>
#include <ctime>
#include <gtest/gtest.h>

#include "net/IdException.h"

namespace {

// Runs the action and returns the message of the EIdException it raises. The fixed text at the end
// makes a call that raises nothing fail the comparison. Exceptions of other types pass through to
// the test framework.
template <class Action> std::string IdExceptionOf(Action action) {
    try {
        action();
    } catch (const EIdException& e) {
        return e.Message();
    }
    return "no EIdException";
}

} // namespace

TEST(TextToBytes, CopiesEveryByteUnchanged) {
    // The explicit length of 5 keeps the bytes after the NUL.
    const std::string text("A\0\xFF\r\n", 5);
    TIdBytes bytes = TextToBytes(text);
    EXPECT_EQ(bytes, (TIdBytes{'A', 0, 0xFF, '\r', '\n'}));
    EXPECT_EQ(BytesToText(bytes), text);
    EXPECT_TRUE(TextToBytes("").empty());
}

TEST(BytesToText, TakesAtMostCountBytesFromTheStart) {
    const TIdBytes abc = {'a', 'b', 'c'};
    // A count of INT32_MAX means everything from the start position. With start 1 the sum of both
    // would overflow an int32_t, so the count has to be limited by what remains: 3 - 1 = 2 bytes.
    // A negative count gives empty text.
    struct Case {
        TIdBytes Bytes;
        int32_t Start;
        int32_t Count;
        const char* Expected;
    } cases[] = {
        {{}, 0, INT32_MAX, ""}, {abc, 0, INT32_MAX, "abc"}, {abc, 1, INT32_MAX, "bc"},
        {abc, 1, 1, "b"},       {abc, 2, 5, "c"},           {abc, 0, 0, ""},
        {abc, 1, -5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BytesToText(c.Bytes, c.Start, c.Count), c.Expected) << c.Start << " " << c.Count;
    }
}

TEST(BytesToText, StartOutsideTheArrayRaisesIndexOutOfBounds) {
    const TIdBytes abc = {'a', 'b', 'c'};
    // Start 3 is already outside a three-byte array, although start 0 is accepted for an empty one
    // in the test above.
    struct Case {
        TIdBytes Bytes;
        int32_t Start;
    } cases[] = {{abc, 3}, {abc, -1}, {abc, INT32_MAX}, {{}, 1}, {{}, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(IdExceptionOf([&] { BytesToText(c.Bytes, c.Start, 1); }), "Index out of bounds.")
            << c.Start;
    }
}

TEST(ByteArrays, CopyConcatenateAndEncodeLeastSignificantByteFirst) {
    TIdBytes target = {1, 2, 3, 4, 5};
    // Takes two bytes from source index 1, the 8 and the 7, and writes them over the 3 and 4 at
    // target index 2. The target keeps its length, unlike with ConcatBytes below.
    CopyBytes({9, 8, 7}, 1, target, 2, 2);
    EXPECT_EQ(target, (TIdBytes{1, 2, 8, 7, 5}));
    ConcatBytes(target, {6, 6});
    EXPECT_EQ(target, (TIdBytes{1, 2, 8, 7, 5, 6, 6}));
    EXPECT_EQ(ValueToBytes(uint8_t{0xAB}), (TIdBytes{0xAB}));
    // The argument's type sets the number of bytes, so the braces with a fixed-width type matter:
    // a plain 0x1234 would be an int.
    EXPECT_EQ(ValueToBytes(uint16_t{0x1234}), (TIdBytes{0x34, 0x12}));
    EXPECT_EQ(ValueToBytes(uint32_t{0x01020304}), (TIdBytes{0x04, 0x03, 0x02, 0x01}));
}

TEST(CutAtDelimiter, ReturnsTheTextBeforeTheDelimiterAndKeepsWhatFollows) {
    // When the delimiter is missing, the whole text is returned, and with Remove set the source is
    // left empty. Without Remove the source stays untouched even on a match. Only the first match
    // counts: "Subject: Hi: there" leaves "Hi: there" behind.
    struct Case {
        const char* Text;
        const char* Delimiter;
        bool Remove;
        bool CaseSensitive;
        const char* Result;
        const char* Rest;
    } cases[] = {
        {"250 OK", " ", true, true, "250", "OK"},
        {"250 OK", " ", false, true, "250", "250 OK"},
        {"abc", ";", true, true, "abc", ""},
        {"abc", ";", false, true, "abc", "abc"},
        {"Subject: Hi: there", ": ", true, true, "Subject", "Hi: there"},
        {"multipart/mixed; BOUNDARY=xyz", "boundary=", true, false, "multipart/mixed; ", "xyz"},
        {"multipart/mixed; BOUNDARY=xyz", "boundary=", true, true, "multipart/mixed; BOUNDARY=xyz",
         ""},
        {";abc", ";", true, true, "", "abc"},
        {"abc;", ";", true, true, "abc", ""},
        {"", ";", true, true, "", ""},
        // An empty delimiter is found nowhere.
        {"abc", "", true, true, "abc", ""},
        {"abc", "", true, false, "abc", ""},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, because the call changes its argument. The rest can be
        // checked only after the call.
        std::string text = c.Text;
        EXPECT_EQ(CutAtDelimiter(text, c.Delimiter, c.Remove, c.CaseSensitive), c.Result)
            << c.Text << " at " << c.Delimiter;
        EXPECT_EQ(text, c.Rest) << c.Text << " at " << c.Delimiter;
    }
}

TEST(TextEqualsNoCase, FoldsAsciiLetters) {
    EXPECT_TRUE(TextEqualsNoCase("EHLO", "ehlo"));
    EXPECT_TRUE(TextEqualsNoCase("Content-Type", "CONTENT-type"));
    EXPECT_TRUE(TextEqualsNoCase("", ""));
    EXPECT_FALSE(TextEqualsNoCase("EHLO", "EHL"));
    // These two differ only in bit 0x20, just like upper and lower case letters, so folding by
    // that bit alone would wrongly make them equal.
    EXPECT_FALSE(TextEqualsNoCase("[", "{"));
}

TEST(IsValidUtf8, TakesWellFormedSequencesOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The rejected rows have plausible lead bytes but forbidden values: C0 AF would decode to 2F
    // in two bytes where one is enough, ED A0 80 to U+D800, and F4 90 80 80 to U+110000, one past
    // the highest code point.
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"j\xc3\xbcrgen@m\xc3\xbcller.test", true},
        {"\xe7\x94\xa8\xe6\x88\xb7", true}, // two CJK characters
        {"\xf0\x9f\x93\xa7", true},         // U+1F4E7, four bytes
        {"j\xfcrgen", false},               // Latin-1
        {"\xc3", false},                    // cut short
        {"\xc0\xaf", false},                // overlong "/"
        {"\xed\xa0\x80", false},            // a surrogate
        {"\xf4\x90\x80\x80", false},        // above U+10FFFF
        {"\x80", false},                    // a lone continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
    }
}

TEST(CharAtIsInSet, TestsThe1BasedPositionAndIsFalsePastTheEnd) {
    const TIdCharSet digits = CharSetOf("0123456789");
    EXPECT_TRUE(CharAtIsInSet("a1", 2, digits));
    EXPECT_FALSE(CharAtIsInSet("a1", 1, digits));
    EXPECT_FALSE(CharAtIsInSet("a1", 3, digits));
    // Where char is signed this byte is negative, so it must be treated as unsigned when looked up
    // in the set.
    EXPECT_TRUE(CharAtIsInSet("\xFF", 1, CharSetOf("\xFF")));
    // Positions below 1 raise an error, whereas a position past the end just gives false.
    for (int32_t position : {0, -1, INT32_MIN}) {
        EXPECT_EQ(IdExceptionOf([&] { CharAtIsInSet("a1", position, digits); }),
                  "Invalid ACharPos in CharIsInSet.");
    }
}

TEST(CharAtIsLineBreak, IsTrueForCrAndLfOnly) {
    const std::string text = "a\r\n\tb";
    // The text has five characters, so the sixth entry covers the position just past the end.
    const bool expected[] = {false, true, true, false, false, false};
    for (int32_t position = 1; position <= 6; ++position) {
        EXPECT_EQ(CharAtIsLineBreak(text, position), expected[position - 1]) << position;
    }
    EXPECT_EQ(IdExceptionOf([&] { CharAtIsLineBreak(text, 0); }),
              "Invalid ACharPos in CharIsInEOF.");
}

TEST(IsNumericText, AcceptsWholeSigned64BitIntegers) {
    // Hexadecimal digits need a prefix of $, x or 0x, and a sign goes before it: -$10 is -16.
    // Blanks may lead but not trail, and a tab is not accepted as a blank. $8000000000000000 is
    // refused because it exceeds INT64_MAX; it does not wrap to a negative number.
    struct Case {
        const char* Text;
        bool Numeric;
        int64_t Value;
    } cases[] = {
        {"42", true, 42},
        {" -7", true, -7},
        {"+5", true, 5},
        {"$1F", true, 31},
        {"0x1f", true, 31},
        {"0X1F", true, 31},
        {"x1F", true, 31},
        {"-$10", true, -16},
        {"0", true, 0},
        {"007", true, 7},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"$7FFFFFFFFFFFFFFF", true, INT64_MAX},
        {"", false, 0},
        {" ", false, 0},
        {"4 2", false, 0},
        {"42 ", false, 0},
        {"12a", false, 0},
        {"1F", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"--1", false, 0},
        {"\t1", false, 0},
        {"99999999999999999999", false, 0},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"$8000000000000000", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNumericText(c.Text), c.Numeric) << c.Text;
        // Text that is no number must give the default of -1. No valid row has that value, so the
        // two outcomes can't be confused.
        EXPECT_EQ(TextToInt(c.Text, -1), c.Numeric ? c.Value : -1) << c.Text;
    }
}

TEST(IndexInLists, FindTheFirstEqualEntry) {
    // LOGIN appears in both cases so that the flag changes the result: ignoring case stops at
    // index 1, an exact comparison goes on to index 2.
    const std::vector<std::string> keywords = {"PLAIN", "LOGIN", "login"};
    EXPECT_EQ(IndexInTextList("login", keywords), 1);
    EXPECT_EQ(IndexInTextList("login", keywords, true), 2);
    EXPECT_EQ(IndexInTextList("CRAM-MD5", keywords), -1);
    EXPECT_EQ(IndexInTextList("x", {}), -1);
    EXPECT_EQ(IndexInNumberList(250, {220, 250, 250}), 1);
    EXPECT_EQ(IndexInNumberList(554, {220, 250}), -1);
}

TEST(TickDifference, CountsAcrossTheWrapOfTheCounter) {
    // The counter returns to 0 after 4294967295. From 4294967290 it takes 6 ticks to reach 0 and 5
    // more to reach 5, hence 11.
    struct Case {
        uint32_t Earlier;
        uint32_t Later;
        uint32_t Expected;
    } cases[] = {
        {10, 10, 0},
        {5, 10, 5},
        {4294967295u, 0, 1},
        {4294967290u, 5, 11},
        {0, 4294967295u, 4294967295u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TickDifference(c.Earlier, c.Later), c.Expected) << c.Earlier << " " << c.Later;
    }
}

TEST(MillisecondTicks, IsTheMonotonicClockInMillisecondsModulo2To32) {
    // The clock is read before MillisecondTicks. In the reverse order a later expected value would
    // make the difference wrap to nearly 2^32 and fail the check.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened to 64 bits before multiplying, so that only the final cast cuts the result to 32
    // bits, as the counter does.
    auto expected = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                          static_cast<uint64_t>(now.tv_nsec) / 1000000u);
    uint32_t ticks = MillisecondTicks();
    EXPECT_LT(TickDifference(expected, ticks), 1000u);
}

TEST(TextCase, MapsAsciiLettersOnly) {
    // The byte E4 is a letter in Latin-1, but only a to z are mapped, so it stays as it is
    // whatever the locale.
    EXPECT_EQ(UpperCaseAscii("abc-XYZ \xE4"), "ABC-XYZ \xE4");
    EXPECT_EQ(LowerCaseAscii("ABC-xyz \xC4"), "abc-xyz \xC4");
}

TEST(TrimText, RemovesBlanksAndControlCharactersAtTheEnds) {
    EXPECT_EQ(TrimText(" \t\r\n a b \x01"), "a b");
    EXPECT_EQ(TrimLeftText("  a "), "a ");
    EXPECT_EQ(TrimRightText("  a \r\n"), "  a");
    // 7F is a control character too, but it lies above the blank and is kept, while 01 is trimmed
    // in the first check.
    EXPECT_EQ(TrimText("\x7F"), "\x7F");
    EXPECT_EQ(TrimText("   "), "");
}

TEST(TIdStringStream, StartsAtTheBeginningOfItsText) {
    TIdStringStream stream("hello");
    // The zeroed buffer has room beyond the five bytes read, which leaves a terminator for the
    // string built from it.
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer), "hello");
    // The size is that of the whole text and doesn't shrink as the stream is read.
    EXPECT_EQ(stream.Size(), 5);
}
