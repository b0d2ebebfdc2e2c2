#include <gtest/gtest.h>

#include <string>

#include "coders/CoderTestSupport.h"
#include "coders/IdCoderBinHex4.h"
#include "support/TempDir.h"

using namespace veltro::test;

namespace {

std::string BinHex(const std::string& fileName, const std::string& data) {
    TIdStringStream sourceInner(data);
    TIdStreamVCL source(&sourceInner, false);
    TIdStringStream targetInner;
    TIdStreamVCL target(&targetInner, false);
    TIdEncoderBinHex4().EncodeFile(fileName, source, target);
    return targetInner.DataString();
}

TEST(BinHexCrc16, MatchesTheXmodemCheckValue) {
    const std::string check = "123456789";
    EXPECT_EQ(BinHexCrc16(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
    EXPECT_EQ(BinHexCrc16(0, nullptr, 0), 0);
}

// The coded bytes, before the six-bit stage: header 01 "a" 00, "?" 3F with a run of 8
// (3F 90 08), flags and data length 00 with a run of 5, 01, resource length 00 with a run
// of 4, header CRC 640C; data "A" 41 with CRC 58E5; the empty resource fork's CRC 0000.
TEST(EncoderBinHex4, SmallFileGivesTheExpectedText) {
    EXPECT_EQ(BinHex("dir/a", "A"), "(This file must be converted with BinHex 4.0)\r\n"
                                    ":!@%!2j!)!*!&!3#3\"'3-39MP!!!:\r\n");
}

TEST(EncoderBinHex4, LinesHold64CharactersFramedByColons) {
    const std::string text = BinHex("data.bin", RandomBytes(2000, 12));
    const std::string firstLine = "(This file must be converted with BinHex 4.0)\r\n";
    ASSERT_EQ(text.substr(0, firstLine.size()), firstLine);
    const std::string body = text.substr(firstLine.size());
    EXPECT_EQ(body.front(), ':');
    EXPECT_EQ(body.substr(body.size() - 3), ":\r\n");
    size_t start = 0;
    while (start < body.size()) {
        const size_t end = body.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        if (end + 2 < body.size()) {
            EXPECT_EQ(end - start, 64u);
        } else {
            EXPECT_LE(end - start, 64u);
        }
        start = end + 2;
    }
}

TEST(EncoderBinHex4, ForkLongerThanTheFormatAllowsRaisesBeforeWriting) {
    MisSizedStream inner("", int64_t{1} << 32);
    TIdStreamVCL source(&inner, false);
    TIdStringStream targetInner;
    TIdStreamVCL target(&targetInner, false);
    TIdEncoderBinHex4 encoder;
    EXPECT_EQ(FailureMessage([&] { encoder.EncodeFile("big", source, target); }),
              "File too large for BinHex 4.0: a fork holds at most 4294967295 bytes.");
    EXPECT_EQ(targetInner.DataString(), "");
}

// A file cut short after its first block was read, as another program may do.
class CutWhileRead : public TIdStringStream {
public:
    CutWhileRead(std::string text, int64_t cutTo)
        : TIdStringStream(std::move(text)), FCutTo(cutTo) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t got = TIdStringStream::Read(buffer, count);
        SetSize(FCutTo);
        return got;
    }

private:
    int64_t FCutTo;
};

// The header names the fork's length before the data: a source that ends sooner fails rather
// than give a file whose length and data disagree.
TEST(EncoderBinHex4, SourceEndingBeforeItsSizeRaises) {
    MisSizedStream claimsMore("abc", 1000000);
    CutWhileRead cut(std::string(100000, 'x'), 70000);
    for (Stream* inner : {static_cast<Stream*>(&claimsMore), static_cast<Stream*>(&cut)}) {
        TIdStreamVCL source(inner, false);
        TIdStringStream targetInner;
        TIdStreamVCL target(&targetInner, false);
        TIdEncoderBinHex4 encoder;
        EXPECT_EQ(FailureMessage([&] { encoder.EncodeFile("short", source, target); }),
                  "Not enough bytes read from stream.");
    }
}

// Runs and repeated 0x90 bytes exercise the run-length coding; macutils' hexbin checks every
// CRC and rebuilds the data fork.
TEST(EncoderBinHex4, HexbinRestoresNameAndData) {
    if (!HaveProgram("hexbin")) {
        GTEST_SKIP() << "hexbin (Debian package macutils) is not installed";
    }
    std::string data = RandomBytes(70000, 13);
    data.replace(100, 600, 600, 'z');
    data.replace(1000, 300, 300, '\x90');
    data.replace(2000, 3, "\x90\x90\x01");
    data.replace(3000, 2, "qq");
    const struct {
        std::string Name;
        std::string Data;
    } cases[] = {{"report.pdf", data}, {"empty.txt", ""}, {"one", "\x90"}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string hqx = dir.WriteFile("in.hqx", BinHex("/some/path/" + c.Name, c.Data));
        const std::string command = "cd '" + dir.Path() + "' && hexbin -3 in.hqx > hexbin.log 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << TempDir::ReadFile(dir.File("hexbin.log"));
        EXPECT_EQ(TempDir::ReadFile(dir.File(c.Name + ".data")), c.Data) << c.Name;
        EXPECT_EQ(TempDir::ReadFile(dir.File("hexbin.log")), "") << c.Name;
    }
}

} // namespace
