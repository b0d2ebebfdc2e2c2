/*
 * Tests the quoted-printable encoder on whole texts, on a stream and fed in blocks. The table
 * fixes the exact output, including where lines break; the random data tests check rules that must
 * hold for any content. The result of QP serves as the reference for the block-wise encoder, and
 * Python's quopri decodes the output as an outside check.
 */
#include <gtest/gtest.h>

#include <string>

#include "coders/CoderTestSupport.h"
#include "coders/IdCoderQuotedPrintable.h"
#include "support/TempDir.h"

using namespace veltro::test;

namespace {

std::string QP(const std::string& text) {
    return TIdEncoder::EncodeTextWith<TIdEncoderQuotedPrintable>(text);
}

struct QPCase {
    const char* Name;
    std::string Source;
    std::string Encoded;
};

// The length cases pin down the line breaking: 73 characters fit on a line, but 74 are cut after
// 70 with a soft break. An escape is not split, so after 69 letters the break comes before "=E9".
// A dot is escaped only where a source line starts with it, not where a soft break moves it to the
// front. Every line end form becomes CR LF, and a non-empty text without a final one gets it.
const QPCase Cases[] = {
    {"leading dot", ".abc", "=2Eabc\r\n"},
    {"inner dot", "x.y", "x.y\r\n"},
    {"trailing tab", "a b\t", "a b=09\r\n"},
    {"trailing space", "a b ", "a b=20\r\n"},
    {"inner blanks", "a b c", "a b c\r\n"},
    {"equals sign", "=", "=3D\r\n"},
    {"high byte", "\xE9", "=E9\r\n"},
    {"delete", "\x7F", "=7F\r\n"},
    {"control byte", std::string("\x00\x1F", 2), "=00=1F\r\n"},
    {"line with CR LF", "abc\r\n", "abc\r\n"},
    {"empty text", "", ""},
    {"CR LF alone", "\r\n", "\r\n"},
    {"one byte without line end", "z", "z\r\n"},
    {"every line end form", "a\rb\nc\r\n\r\nd", "a\r\nb\r\nc\r\n\r\nd\r\n"},
    {"CR CR", "a\r\rb", "a\r\n\r\nb\r\n"},
    {"100 letters", std::string(100, 'a'),
     std::string(70, 'a') + "=\r\n" + std::string(30, 'a') + "\r\n"},
    {"break before an escape", std::string(69, 'a') + "\xE9" + std::string(10, 'b'),
     std::string(69, 'a') + "=\r\n=E9" + std::string(10, 'b') + "\r\n"},
    {"80 spaces", std::string(80, ' '),
     std::string(70, ' ') + "=\r\n" + std::string(9, ' ') + "=20\r\n"},
    {"73 letters fit", std::string(73, 'a'), std::string(73, 'a') + "\r\n"},
    {"74 letters break", std::string(74, 'a'),
     std::string(70, 'a') + "=\r\n" + std::string(4, 'a') + "\r\n"},
    {"dot moved by a break stays", std::string(70, 'a') + ".bcd",
     std::string(70, 'a') + "=\r\n.bcd\r\n"},
};

TEST(EncoderQuotedPrintable, EncodesTableOfCases) {
    for (const QPCase& c : Cases) {
        EXPECT_EQ(QP(c.Source), c.Encoded) << c.Name;
    }
}

TEST(EncoderQuotedPrintable, NoLineIsLongerThan76AndSoftBreaksNeverSplitAnEscape) {
    const std::string data = RandomBytes(20000, 11);
    const std::string encoded = QP(data);
    size_t start = 0;
    while (start < encoded.size()) {
        const size_t end = encoded.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = encoded.substr(start, end - start);
        EXPECT_LE(line.size(), 76u);
        for (size_t i = 0; i < line.size(); ++i) {
            // A "=" at the end of the line is a soft break; any other must start an escape with
            // two upper-case hex digits. If the escape were cut after one digit, line[i + 2] would
            // be the terminating NUL, which is not among the digits, so the check fails without
            // reading past the string.
            if (line[i] == '=' && i + 1 < line.size()) {
                EXPECT_NE(std::string("0123456789ABCDEF").find(line[i + 1]), std::string::npos);
                EXPECT_NE(std::string("0123456789ABCDEF").find(line[i + 2]), std::string::npos);
                i += 2;
            }
        }
        start = end + 2;
    }
}

TEST(EncoderQuotedPrintable, EncodeStreamReadsFromPositionToEnd) {
    TIdStringStream inner("skip\r\nkeep me \r\n");
    TIdStreamVCL source(&inner, false);
    // Position 6 is just after "skip" and its CR LF.
    source.SeekTo(6);
    TIdEncoderQuotedPrintable encoder;
    // The limit of 1 does not cut the text here: the encoder takes everything up to the end of the
    // source, unlike the Base64 one.
    EXPECT_EQ(encoder.EncodeStream(source, 1), "keep me=20\r\n");
    EXPECT_TRUE(source.AtEnd());
    // With nothing left to read, no line end is added either.
    EXPECT_EQ(encoder.EncodeStream(source, 1), "");
}

// The streaming encoder gets its source in blocks; a line end, a trailing blank or an escape
// split between two blocks must not change the result.
TEST(QuotedPrintableStreamEncoder, BlockBoundariesDoNotChangeTheResult) {
    // The 75 letters exceed the 73 that fit on a line, so a soft break also has to come out the
    // same at every block size.
    std::string sample = "a \r\nb\t\r\n.c\rd\n\n" + std::string(75, 'e') + " \r";
    sample += RandomBytes(500, 5);
    const std::string whole = QP(sample);
    for (size_t blockSize : {1u, 2u, 3u, 7u, 64u}) {
        std::string output;
        QuotedPrintableStreamEncoder encoder(output);
        for (size_t i = 0; i < sample.size(); i += blockSize) {
            const size_t count = std::min(blockSize, sample.size() - i);
            encoder.Add(reinterpret_cast<const uint8_t*>(sample.data() + i), count);
        }
        // Only Finish tells the encoder that the source has ended, which decides whether a last
        // line end must be added, so it has to follow the last Add.
        encoder.Finish();
        EXPECT_EQ(output, whole) << "block size " << blockSize;
    }
}

TEST(EncoderQuotedPrintable, PythonQuopriDecodesOurOutput) {
    if (!HaveProgram("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    TempDir dir;
    std::string data = RandomBytes(5000, 9);
    // Every 37th byte becomes a blank or a dot, in the order blank, dot, dot, so that both occur
    // often among the random bytes.
    for (size_t i = 0; i < data.size(); i += 37) {
        data[i] = (i / 37) % 3 == 0 ? ' ' : '.';
    }
    const std::string encoded = dir.WriteFile("data.qp", QP(data));
    // Every source line end comes back as CR LF.
    std::string expected;
    // Builds what the decoder should return: a CR LF pair counts as one line end, hence the extra
    // step over its LF, while a lone CR or LF counts as one by itself.
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r' || data[i] == '\n') {
            if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
                ++i;
            }
            expected += "\r\n";
        } else {
            expected += data[i];
        }
    }
    // The encoder closes an unfinished last line, so the expected text needs the same ending.
    if (expected.size() < 2 || expected.substr(expected.size() - 2) != "\r\n") {
        expected += "\r\n";
    }
    // The script reads and writes bytes rather than text, so Python does not translate the line
    // ends being compared.
    const std::string command = "python3 -c 'import quopri,sys; "
                                "sys.stdout.buffer.write(quopri.decodestring(open(sys.argv[1],"
                                "\"rb\").read()))' '" +
                                encoded + "' > '" + dir.File("data.out") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(TempDir::ReadFile(dir.File("data.out")), expected);
}

} // namespace
