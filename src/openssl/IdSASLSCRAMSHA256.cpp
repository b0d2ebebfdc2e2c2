/*
 * Runs the client side of a SCRAM login as a small state machine. StartExchange makes the nonce
 * and the first message, and ContinueExchange then takes the server's two messages in order, first
 * computing the proof and the signature to expect, then comparing that signature. FClientFirstBare
 * and FServerSignature carry data from one step to the next. FinishExchange must be called at the
 * end, because it turns a login without a verified server into a failure.
 */
#include "openssl/IdSASLSCRAMSHA256.h"

#include <algorithm>
#include <vector>

#include "coders/IdCoderMIME.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "openssl/Crypto.h"
#include "platform/Format.h"

using namespace std::string_literals;

namespace {

// The output size of SHA-256, so PBKDF2 needs just one block.
constexpr std::size_t SaltedPasswordLength = 32;
/// The longest iteration count text looked at: ten digits hold every 32-bit count.
constexpr std::size_t MaxIterationDigits = 10;

// 24 bytes encode to 32 Base64 characters without padding, and the Base64 alphabet has no comma,
// which would end the r= attribute early.
std::string RandomNonce() {
    return TIdEncoder::EncodeTextWith<TIdEncoderMIME>(BytesToText(RandomBytes(24)));
}

[[noreturn]] void RaiseMalformed(const char* what) {
    RaiseError<EIdSASLChallengeError>(Format(RSSASLSCRAMMalformed, {what}));
}

/// The attributes of a SCRAM message ("a=value" separated by ",").
std::vector<std::string> SplitAttributes(const std::string& message) {
    std::vector<std::string> attributes;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = message.find(',', start);
        // For the last attribute comma is npos, and substr cuts the oversized count at the end of
        // the text. "r=x,s=y" gives "r=x" and "s=y"; an empty message gives one empty attribute,
        // so the result always has a front element.
        attributes.push_back(message.substr(start, comma - start));
        if (comma == std::string::npos) {
            return attributes;
        }
        start = comma + 1;
    }
}

/// The value of an attribute with the given name, or a malformed-message failure.
std::string AttributeValue(const std::string& attribute, char name, const char* what) {
    // The size test comes first so that both indexes exist. "r=" passes and yields an empty value,
    // which the callers must judge.
    if (attribute.size() < 2 || attribute[0] != name || attribute[1] != '=') {
        RaiseMalformed(what);
    }
    return attribute.substr(2);
}

TIdBytes DecodeBase64(const std::string& text, const char* what) {
    if (text.empty() || !IsBase64Text(text)) {
        RaiseMalformed(what);
    }
    return TextToBytes(TIdDecoder::DecodeTextWith<TIdDecoderMIME>(text));
}

// The length and digit tests run before std::stoull, so it can neither throw nor overflow.
// "9999999999" still fits the 64-bit count and is then refused as above MaxIterations; only after
// both limits is the cast to 32 bits lossless.
uint32_t IterationCount(const std::string& text) {
    const bool digits =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (text.empty() || text.size() > MaxIterationDigits || !digits) {
        RaiseMalformed("the iteration count is not a number");
    }
    const uint64_t count = std::stoull(text);
    RaiseIf<EIdSASLChallengeError>(
        count < TIdSASLSCRAMSHA256::MinIterations,
        Format(RSSASLSCRAMFewIterations, {text, TIdSASLSCRAMSHA256::MinIterations}));
    RaiseIf<EIdSASLChallengeError>(
        count > TIdSASLSCRAMSHA256::MaxIterations,
        Format(RSSASLSCRAMIterations, {text, TIdSASLSCRAMSHA256::MaxIterations}));
    return static_cast<uint32_t>(count);
}

TIdBytes HmacText(std::span<const uint8_t> key, std::string_view text) {
    return Hmac(TIdDigest::dgSHA256, key, TextToBytes(text));
}

std::string Base64(const TIdBytes& bytes) {
    return TIdEncoder::EncodeTextWith<TIdEncoderMIME>(BytesToText(bytes));
}

} // namespace

TIdSASLSCRAMSHA256::TIdSASLSCRAMSHA256(Component* owner)
    : TIdSASLUserPass(owner), FNonceSource(RandomNonce) {}

std::string TIdSASLSCRAMSHA256::StartExchange(const std::string&) {
    // The s suffix matters: it makes a string of length one holding the NUL, where a plain literal
    // would be read as empty.
    CheckCredentials("\0"s);
    FClientNonce = FNonceSource();
    FClientFirstBare = "n=" + EscapeSASLName(Username()) + ",r=" + FClientNonce;
    // Clearing the results of an earlier exchange lets the same object log in again without an old
    // verification counting for the new one.
    FServerSignature.clear();
    FVerified = false;
    FStep = TStep::stServerFirst;
    // "n,,": no channel binding, no authorization identity.
    return "n,," + FClientFirstBare;
}

std::string TIdSASLSCRAMSHA256::ContinueExchange(const std::string& challenge) {
    switch (FStep) {
    case TStep::stServerFirst:
        // The step moves on before the message is handled, so a message that raises cannot be
        // answered a second time.
        FStep = TStep::stServerFinal;
        return ClientFinal(challenge);
    case TStep::stServerFinal:
        FStep = TStep::stDone;
        VerifyServerFinal(challenge);
        return "";
    // Reached before StartExchange as well as after the server-final message.
    default:
        RaiseUnexpectedChallenge();
    }
}

std::string TIdSASLSCRAMSHA256::ClientFinal(const std::string& serverFirst) {
    // RFC 5802 section 7: [m=...,] r=nonce, s=salt, i=count [,extensions]. A mandatory
    // extension ("m=") is one this client cannot know, which the RFC makes a failure.
    const std::vector<std::string> attributes = SplitAttributes(serverFirst);
    if (attributes.size() < 3) {
        RaiseMalformed("it needs the attributes r, s and i");
    }
    const std::string nonce = AttributeValue(attributes[0], 'r', "it does not start with r=");
    // The server must keep our nonce as a prefix and add at least one character: with "abc" sent,
    // "abcX" passes, while "abc" and "abdX" are refused. This ties the reply to the current
    // exchange.
    RaiseIf<EIdSASLChallengeError>(nonce.size() <= FClientNonce.size() ||
                                       nonce.compare(0, FClientNonce.size(), FClientNonce),
                                   RSSASLSCRAMNonce);
    const TIdBytes salt =
        DecodeBase64(AttributeValue(attributes[1], 's', "r= is not followed by s="), "bad salt");
    const uint32_t iterations =
        IterationCount(AttributeValue(attributes[2], 'i', "s= is not followed by i="));

    const TIdBytes salted = Pbkdf2Sha256(Password(), salt, iterations, SaltedPasswordLength);
    const TIdBytes clientKey = HmacText(salted, "Client Key");
    const TIdBytes storedKey = Digest(TIdDigest::dgSHA256, clientKey);
    // The c= attribute stands for the "n,," header sent by StartExchange, so the two must change
    // together.
    const std::string withoutProof = "c=biws,r=" + nonce;
    // Both sides sign this text, so it has to match the exchanged messages byte for byte. The
    // server's message goes in whole, including extensions after i= that are otherwise ignored.
    const std::string authMessage = FClientFirstBare + "," + serverFirst + "," + withoutProof;
    TIdBytes proof = HmacText(storedKey, authMessage);
    // The proof is the client key XOR the HMAC under the stored key. A server holding only the
    // stored key can undo the XOR, hash the result and compare. Both runs are 32 bytes.
    std::transform(proof.begin(), proof.end(), clientKey.begin(), proof.begin(),
                   [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a ^ b); });
    // Kept for VerifyServerFinal; only someone knowing the server key derived from the password
    // can produce it.
    FServerSignature = HmacText(HmacText(salted, "Server Key"), authMessage);
    return withoutProof + ",p=" + Base64(proof);
}

void TIdSASLSCRAMSHA256::VerifyServerFinal(const std::string& serverFinal) {
    const std::string first = SplitAttributes(serverFinal).front();
    // An error takes the place of the signature, so it is looked for first; otherwise the server's
    // reason would be reported as a malformed message.
    if (first.starts_with("e=")) {
        RaiseError<EIdSASLException>(Format(RSSASLSCRAMServerError, {first.substr(2)}));
    }
    const TIdBytes signature = DecodeBase64(
        AttributeValue(first, 'v', "the final message holds neither v= nor e="), "bad signature");
    RaiseUnless<EIdSASLServerNotVerified>(ConstantTimeEquals(signature, FServerSignature),
                                          RSSASLSCRAMWrongSignature);
    FVerified = true;
}

// Catches a server that reports success without having sent its final message.
void TIdSASLSCRAMSHA256::FinishExchange() {
    RaiseUnless<EIdSASLServerNotVerified>(FVerified, RSSASLSCRAMNoSignature);
}
