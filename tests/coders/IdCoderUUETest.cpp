#include <gtest/gtest.h>

#include <string>

#include "coders/CoderTestSupport.h"
#include "coders/IdCoderUUE.h"
#include "coders/IdCoderXXE.h"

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

struct LineCase {
    std::string Source;
    std::string Uue;
    std::string Xxe;
};

TEST(Encoder00E, PrefixesTheByteCount) {
    const LineCase cases[] = {
        {"Cat", "#0V%T", "1Eq3o"},
        {"C", "!0P``", "-Ek++"},
        {"", "`", "+"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(TIdEncoder::EncodeTextWith<TIdEncoderUUE>(c.Source), c.Uue) << c.Source;
        EXPECT_EQ(TIdEncoder::EncodeTextWith<TIdEncoderXXE>(c.Source), c.Xxe) << c.Source;
    }
}

TEST(Encoder00E, FullLineOf45BytesStartsWithItsLengthCharacter) {
    const std::string data = RandomBytes(46, 3);
    TIdStringStream inner(data);
    TIdStreamVCL source(&inner, false);
    TIdEncoderUUE uue;
    const std::string full = uue.EncodeStream(source, 45);
    EXPECT_EQ(full.size(), 61u);
    EXPECT_EQ(full[0], 'M');
    const std::string last = uue.EncodeStream(source, 45);
    EXPECT_EQ(last.size(), 5u);
    EXPECT_EQ(last[0], '!');
    EXPECT_EQ(last.substr(3), "``");

    source.SeekTo(0);
    EXPECT_EQ(TIdEncoderXXE().EncodeStream(source, 45)[0], 'h');
}

} // namespace
