/*
 * Checks how one UUE or XXE line is built: a character for the byte count, then four characters
 * for each group of up to three source bytes. The cases go through either the static text helper
 * or EncodeStream, which takes a byte limit and moves the source on by what it encodes. Successive
 * EncodeStream calls on one source therefore give successive lines, while a refused call leaves
 * the position where it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "coders/CoderTestSupport.h"
#include "coders/IdCoderUUE.h"
#include "coders/IdCoderXXE.h"
#include "support/Raises.h"

using namespace veltro::test;

namespace {

TEST(EncoderUUE, TableIsGraveAccentThenPrintables) {
    TIdEncoderUUE encoder;
    EXPECT_EQ(encoder.CodingTable().size(), 64u);
    EXPECT_EQ(encoder.CodingTable().front(), '`');
    EXPECT_EQ(encoder.CodingTable()[1], '!');
    EXPECT_EQ(encoder.CodingTable().back(), '_');
    EXPECT_EQ(encoder.FillChar(), '`');
    EXPECT_EQ(TIdEncoderXXE().FillChar(), '+');
}

// A non-empty Error means that both encoders must throw that message; Uue and Xxe are then not
// compared.
struct LineCase {
    std::string Source;
    std::string Uue;
    std::string Xxe;
    /// The failure expected instead of a line ("" when the line is written).
    std::string Error;
};

std::string Repeat(const std::string& text, size_t times) {
    std::string result;
    for (size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// For "C" the count 1 gives '!' (32 + 1), the bits 010000 110000 give '0' and 'P', and two fill
// characters complete the group of four. An empty source still yields its count character, for
// zero.
TEST(Encoder00E, PrefixesTheByteCount) {
    const LineCase cases[] = {
        {"Cat", "#0V%T", "1Eq3o", ""},
        {"C", "!0P``", "-Ek++", ""},
        {"", "`", "+", ""},
        // 63 bytes is the largest count a length character can state.
        {std::string(63, 'C'), "_" + Repeat("0T-#", 21), "z" + Repeat("EoB1", 21), ""},
        {std::string(64, 'C'), "", "", "A UUE or XXE line holds at most 63 bytes, not 64."},
        {std::string(100, 'C'), "", "", "A UUE or XXE line holds at most 63 bytes, not 100."},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.Source.size());
        if (c.Error.empty()) {
            EXPECT_EQ(TIdEncoder::EncodeTextWith<TIdEncoderUUE>(c.Source), c.Uue);
            EXPECT_EQ(TIdEncoder::EncodeTextWith<TIdEncoderXXE>(c.Source), c.Xxe);
        } else {
            EXPECT_EQ(MessageOf<EIdException>(
                          [&] { TIdEncoder::EncodeTextWith<TIdEncoderUUE>(c.Source); }),
                      c.Error);
            EXPECT_EQ(MessageOf<EIdException>(
                          [&] { TIdEncoder::EncodeTextWith<TIdEncoderXXE>(c.Source); }),
                      c.Error);
        }
    }
}

TEST(Encoder00E, RefusedLineLeavesTheSourceUnread) {
    TIdStringStream inner(std::string(100, 'x'));
    TIdStreamVCL source(&inner, false);
    TIdEncoderUUE uue;
    EXPECT_THROW(uue.EncodeStream(source, 64), EIdException);
    EXPECT_EQ(source.CurrentPosition(), 0);
    // The same encoder and source still work after the refusal: 63 bytes make 84 characters, and
    // the count character makes 85.
    EXPECT_EQ(uue.EncodeStream(source, 63).size(), 85u);
    EXPECT_EQ(source.CurrentPosition(), 63);
}

TEST(Encoder00E, FullLineOf45BytesStartsWithItsLengthCharacter) {
    const std::string data = RandomBytes(46, 3);
    TIdStringStream inner(data);
    TIdStreamVCL source(&inner, false);
    TIdEncoderUUE uue;
    const std::string full = uue.EncodeStream(source, 45);
    EXPECT_EQ(full.size(), 61u);
    EXPECT_EQ(full[0], 'M');
    // One of the 46 bytes is left, so the line is the count, two data characters and two fill
    // characters.
    const std::string last = uue.EncodeStream(source, 45);
    EXPECT_EQ(last.size(), 5u);
    EXPECT_EQ(last[0], '!');
    EXPECT_EQ(last.substr(3), "``");

    source.SeekTo(0);
    EXPECT_EQ(TIdEncoderXXE().EncodeStream(source, 45)[0], 'h');
}

} // namespace
