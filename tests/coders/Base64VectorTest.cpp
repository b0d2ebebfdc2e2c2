#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coders/Base64Vector.h"
#include "coders/CoderTestSupport.h"
#include "coders/IdCoderMIME.h"
#include "coders/IdMessageCoderMIME.h"

using namespace veltro::test;

namespace {

/// The lines TIdEncoderMIME writes for the bytes with the given instruction set.
std::string LinesWith(TBase64InstructionSet set, const std::string& data) {
    TIdEncoderMIME encoder;
    encoder.SetInstructionSet(set);
    const size_t lines = (data.size() + Base64LineBytes - 1) / Base64LineBytes;
    // One guard byte after the lines shows a write past their end.
    std::string out(lines * Base64LineLength + 1, '#');
    const char* end = encoder.EncodeLinesTo(reinterpret_cast<const uint8_t*>(data.data()),
                                            data.size(), Base64LineBytes, false, out.data());
    EXPECT_EQ(out.back(), '#');
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

/// Lengths around every step (24 and 48 bytes), group (3) and line (57) boundary up to a few
/// lines, and a block of many lines.
std::vector<size_t> Lengths() {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 4 * Base64LineBytes + 3; ++n) {
        lengths.push_back(n);
    }
    for (size_t lines : {10u, 63u, 2048u}) {
        for (size_t extra : {0u, 1u, 56u}) {
            lengths.push_back(lines * Base64LineBytes + extra);
        }
    }
    return lengths;
}

class Base64VectorTest : public testing::TestWithParam<TBase64InstructionSet> {};

TEST_P(Base64VectorTest, LinesEqualPortableOnesForEveryLength) {
    for (const size_t length : Lengths()) {
        const std::string data = RandomBytes(length, static_cast<uint32_t>(length) + 1);
        ASSERT_EQ(LinesWith(GetParam(), data), LinesWith(TBase64InstructionSet::isPortable, data))
            << length << " bytes";
    }
}

TEST_P(Base64VectorTest, EveryByteValueInEveryPositionOfALine) {
    // Each byte value at each of the 57 positions of a line, so that every 6-bit field of
    // every position in the vector registers reaches every character of the alphabet.
    std::string data;
    for (size_t shift = 0; shift < Base64LineBytes; ++shift) {
        for (size_t i = 0; i < 256; ++i) {
            data.push_back(static_cast<char>((i + shift * 7) & 0xFF));
        }
    }
    EXPECT_EQ(LinesWith(GetParam(), data), LinesWith(TBase64InstructionSet::isPortable, data));
}

TEST_P(Base64VectorTest, LargeRandomBufferThroughTheMessageEncoder) {
    const std::string data = RandomBytes(3 * 1024 * 1024 + 11, 99);
    const std::string lines = LinesWith(GetParam(), data);
    EXPECT_EQ(lines, LinesWith(TBase64InstructionSet::isPortable, data));
    // The message encoder (which picks the best set itself) writes the same lines.
    TIdMessageEncoderMIME encoder;
    EXPECT_EQ(EncodeWith(encoder, data), lines);
}

std::string SetName(const testing::TestParamInfo<TBase64InstructionSet>& info) {
    return Base64InstructionSetName(info.param);
}

/// The vector sets this processor runs (none on other processors).
std::vector<TBase64InstructionSet> VectorSets() {
    std::vector<TBase64InstructionSet> sets = SupportedBase64InstructionSets();
    sets.erase(sets.begin());
    return sets;
}

INSTANTIATE_TEST_SUITE_P(OnThisProcessor, Base64VectorTest, testing::ValuesIn(VectorSets()),
                         SetName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Base64VectorTest);

TEST(Base64Vector, BestSetIsTheLastSupportedOne) {
    EXPECT_EQ(BestBase64InstructionSet(), SupportedBase64InstructionSets().back());
    EXPECT_EQ(TIdEncoderMIME().InstructionSet(), BestBase64InstructionSet());
}

} // namespace
