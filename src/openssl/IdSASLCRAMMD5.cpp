/*
 * Answers a server challenge in a single step: the challenge is hashed under the password through
 * Hmac and the result is sent as hex text after the user name. No state is kept between calls.
 */
#include "openssl/IdSASLCRAMMD5.h"

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "openssl/Crypto.h"
#include "platform/Format.h"

namespace {

std::string LowerHex(const TIdBytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // The high four bits come first: 0xA7 gives digits[10] and digits[7], so "a7". A 16-byte
        // MD5 result becomes 32 characters.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace

std::string TIdSASLCRAMMD5::StartExchange(const std::string& challenge) {
    RaiseIf<EIdSASLChallengeError>(challenge.empty(),
                                   Format(RSSASLMissingChallenge, {MechanismName()}));
    return Username() + " " +
           LowerHex(Hmac(TIdDigest::dgMD5, TextToBytes(Password()), TextToBytes(challenge)));
}

std::string TIdSASLCRAMMD5::ContinueExchange(const std::string&) {
    RaiseUnexpectedChallenge();
}
