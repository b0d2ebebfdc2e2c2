/*
 * Checks the digest, HMAC, PBKDF2 and random functions: fixed inputs against known results, random
 * output by its length and by two draws differing. Hex turns results into text that can be
 * compared with the constants and read in a failure report, and Bytes turns text into the input
 * type.
 */
#include "openssl/Crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// High half first, then low, so the byte 0xba gives "ba". The digits are lower case, and expected
// values must be too.
std::string Hex(const TIdBytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

TIdBytes Bytes(std::string_view text) {
    return TextToBytes(text);
}

TEST(Crypto, DigestsAndKeyedDigestsMatchPublishedVectors) {
    EXPECT_EQ(Hex(Digest(TIdDigest::dgSHA256, Bytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(Digest(TIdDigest::dgMD5, Bytes(""))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Hex(Hmac(TIdDigest::dgMD5, Bytes("tanstaaftanstaaf"),
                       Bytes("<1896.697170952@postoffice.reston.mci.net>"))),
              "b913a602c7eda7a495b4e6e7334d3890");
}

TEST(Crypto, Pbkdf2MatchesPublishedVectorsAndRefusesZeroIterations) {
    EXPECT_EQ(Hex(Pbkdf2Sha256("password", Bytes("salt"), 1, 32)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(Hex(Pbkdf2Sha256("password", Bytes("salt"), 2, 32)),
              "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    EXPECT_THROW(Pbkdf2Sha256("password", Bytes("salt"), 0, 32), EIdOpenSSLError);
}

TEST(Crypto, RandomBytesHaveTheAskedLengthAndDiffer) {
    TIdBytes first = RandomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    // Two equal draws of 32 random bytes are too unlikely to make this check flaky.
    EXPECT_NE(first, RandomBytes(32));
    EXPECT_TRUE(RandomBytes(0).empty());
}

} // namespace
