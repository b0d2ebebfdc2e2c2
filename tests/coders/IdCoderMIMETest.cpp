/*
 * Tests Base64 in three parts: the encoder, on whole strings and on streams, the decoder, and the
 * IsBase64Text check. One table of vectors drives both directions, and random data is sent through
 * encoder and decoder together. The coreutils program then decodes the output as an independent
 * judge, so an error shared by both of our sides would still show.
 */
#include <gtest/gtest.h>

#include <string>

#include "coders/CoderTestSupport.h"
#include "coders/IdCoderMIME.h"
#include "support/TempDir.h"

using namespace veltro::test;

namespace {

// Used by the encoder and the decoder test, so each row must hold in both directions.
struct Base64Case {
    std::string Text;
    std::string Encoded;
};

// RFC 4648 section 10 vectors: padding for 1, 2 and 3 bytes, and longer runs.
const Base64Case Rfc4648Vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\x00\xFF\xFE\x80", 4), "AP/+gA=="},
    {"\xFB\xFF\xBF", "+/+/"},
};

TEST(EncoderMIME, EncodesTextsAsRfc4648Vectors) {
    for (const Base64Case& c : Rfc4648Vectors) {
        EXPECT_EQ(TIdEncoder::EncodeTextWith<TIdEncoderMIME>(c.Text), c.Encoded) << c.Text;
    }
}

TEST(DecoderMIME, DecodesRfc4648Vectors) {
    for (const Base64Case& c : Rfc4648Vectors) {
        EXPECT_EQ(TIdDecoder::DecodeTextWith<TIdDecoderMIME>(c.Encoded), c.Text) << c.Encoded;
    }
}

// 100 bytes are 33 full groups and one byte left over: 34 groups of 4 give 136 characters, and the
// last group, from 132 on, is the lone "x" with two fill characters.
TEST(EncoderMIME, LongTextIsOneRunWithoutLineBreaks) {
    const std::string encoded = TIdEncoder::EncodeTextWith<TIdEncoderMIME>(std::string(100, 'x'));
    EXPECT_EQ(encoded.size(), 136u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(encoded.substr(132), "eA==");
}

// 57 is a multiple of 3, so the first piece needs no fill and becomes 76 characters. The remaining
// 43 bytes are 14 groups and one byte, which gives 60 characters ending in "==".
TEST(EncoderMIME, EncodeStreamStopsAtMaximumAndLeavesSourceAfterIt) {
    const std::string text = RandomBytes(100, 7);
    TIdStringStream inner(text);
    TIdStreamVCL source(&inner, false);
    TIdEncoderMIME encoder;

    const std::string first = encoder.EncodeStream(source, 57);
    EXPECT_EQ(first, TIdEncoder::EncodeTextWith<TIdEncoderMIME>(text.substr(0, 57)));
    EXPECT_EQ(first.size(), 76u);
    EXPECT_EQ(source.CurrentPosition(), 57);

    const std::string second = encoder.EncodeStream(source, 57);
    EXPECT_EQ(second.size(), 60u);
    EXPECT_EQ(second.substr(58), "==");
    EXPECT_EQ(second, TIdEncoder::EncodeTextWith<TIdEncoderMIME>(text.substr(57)));

    // A further call at the end of the source returns an empty text and leaves the position alone.
    EXPECT_EQ(encoder.EncodeStream(source, 57), "");
    EXPECT_EQ(source.CurrentPosition(), 100);
}

// The claimed size may be too large, 0, or raise when asked for, so the encoder has to go by the
// bytes it really reads. The second call shows that the end is recognised in the same way.
TEST(EncoderMIME, EncodeStreamTakesWhatTheSourceHoldsWhateverItsSizeClaims) {
    for (int64_t claim : WrongSizeClaims) {
        MisSizedStream inner("abc", claim);
        TIdStreamVCL source(&inner, false);
        TIdEncoderMIME encoder;
        EXPECT_EQ(encoder.EncodeStream(source, 57), "YWJj") << "claimed size " << claim;
        EXPECT_EQ(encoder.EncodeStream(source, 57), "");
    }
}

TEST(EncoderMIME, RandomDataRoundTripsThroughDecoder) {
    // The lengths cover every remainder modulo 3 and both sides of the 57-byte line. The length is
    // also the seed, so a failing case can be repeated.
    for (size_t length : {1u, 2u, 3u, 4u, 56u, 57u, 58u, 1000u, 4097u}) {
        const std::string data = RandomBytes(length, static_cast<uint32_t>(length));
        const std::string encoded = TIdEncoder::EncodeTextWith<TIdEncoderMIME>(data);
        EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(TIdDecoder::DecodeTextWith<TIdDecoderMIME>(encoded), data) << length;
    }
}

TEST(EncoderMIME, CoreutilsBase64DecodesOurOutput) {
    if (!HaveProgram("base64")) {
        GTEST_SKIP() << "coreutils base64 is not installed";
    }
    TempDir dir;
    const std::string data = RandomBytes(10000, 42);
    const std::string encoded =
        dir.WriteFile("data.b64", TIdEncoder::EncodeTextWith<TIdEncoderMIME>(data));
    const std::string command = "base64 -d '" + encoded + "' > '" + dir.File("data.out") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(TempDir::ReadFile(dir.File("data.out")), data);
}

struct DecodeCase {
    std::string Encoded;
    std::string Decoded;
};

// The decoder is lenient: foreign characters are skipped before groups of four are formed, so "Zm
// 9v" still gives "foo". The first group with a fill ends the decoding.
TEST(DecoderMIME, SkipsForeignCharactersAndStopsAtFill) {
    const DecodeCase cases[] = {
        {"Zm9v\r\nYmFy", "foobar"}, // line breaks between groups
        {"Zm 9v\tYm Fy", "foobar"}, // blanks inside groups
        {"Zm8=Zm9v", "fo"},         // nothing after the group with the fill
        {"Zg==Zm9v", "f"},
        {"Zm9vYm", "foo"}, // an incomplete last group is ignored
        {"", ""},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(TIdDecoder::DecodeTextWith<TIdDecoderMIME>(c.Encoded), c.Decoded) << c.Encoded;
    }
}

// Unlike the decoder, this check accepts no foreign character, not even a line break. The length
// must be a multiple of 4 and the fill may be only the last one or two characters: "Z===" has too
// few data characters, "Zm=v" has data after the fill, and "Zg==Zm9v" has its fill in the middle.
TEST(Base64Text, StrictFormOnly) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},          {"Zm9vYmFy", true}, {"Zm8=", true},  {"Zg==", true},
        {"Zm9vYg", false},   {"Zg===", false},   {"Z===", false}, {"Zm=v", false},
        {"Zm9v\r\n", false}, {"Zm 9", false},    {"Zm9-", false}, {"Zg==Zm9v", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(IsBase64Text(text), valid) << text;
    }
}

} // namespace
