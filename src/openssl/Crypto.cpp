/*
 * Wraps OpenSSL's one-shot calls so that callers pass spans and get back byte vectors of the exact
 * result size. Lengths that OpenSSL takes as int are range-checked first, and a call that reports
 * failure ends in EIdOpenSSLError with the queued reason. No state is kept between calls.
 */
#include "openssl/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits>

namespace {

// Anything but dgMD5 becomes SHA-256, so a new TIdDigest value needs its own case here.
const EVP_MD* DigestOf(TIdDigest digest) {
    return digest == TIdDigest::dgMD5 ? EVP_md5() : EVP_sha256();
}

// The oldest reason OpenSSL queued for this thread, and the queue emptied.
[[noreturn]] void RaiseOpenSSLError(const char* operation) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    char reason[256] = "unknown reason";
    // With an empty queue the code is 0 and the text stays "unknown reason".
    if (code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    RaiseError<EIdOpenSSLError>(std::string(operation) + " failed: " + reason);
}

// Despite its name this does not shorten anything: a length above the int maximum raises, since a
// narrowed value would make OpenSSL process the wrong number of bytes.
int ClampedLength(std::size_t length) {
    RaiseIf<EIdOpenSSLError>(length > static_cast<std::size_t>(std::numeric_limits<int>::max()),
                             "Input too large");
    return static_cast<int>(length);
}

} // namespace

TIdBytes Digest(TIdDigest digest, std::span<const uint8_t> data) {
    TIdBytes result(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), result.data(), &length, DigestOf(digest), nullptr) !=
        1) {
        RaiseOpenSSLError("Digest");
    }
    // The buffer starts at the largest digest size and is cut to what was written: 16 bytes for
    // MD5, 32 for SHA-256.
    result.resize(length);
    return result;
}

TIdBytes Hmac(TIdDigest digest, std::span<const uint8_t> key, std::span<const uint8_t> data) {
    TIdBytes result(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (HMAC(DigestOf(digest), key.data(), ClampedLength(key.size()), data.data(), data.size(),
             result.data(), &length) == nullptr) {
        RaiseOpenSSLError("HMAC");
    }
    result.resize(length);
    return result;
}

TIdBytes Pbkdf2Sha256(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                      std::size_t length) {
    // OpenSSL takes the count as an int, so the range is checked before the cast below; zero is
    // refused as well.
    RaiseIf<EIdOpenSSLError>(
        iterations == 0 || iterations > static_cast<uint32_t>(std::numeric_limits<int>::max()),
        "PBKDF2 iteration count out of range");
    TIdBytes result(length);
    if (PKCS5_PBKDF2_HMAC(password.data(), ClampedLength(password.size()), salt.data(),
                          ClampedLength(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          ClampedLength(length), result.data()) != 1) {
        RaiseOpenSSLError("PBKDF2");
    }
    return result;
}

TIdBytes RandomBytes(std::size_t count) {
    TIdBytes result(count);
    // Only 1 means success, so a failed generator raises and the zero-filled buffer is not
    // returned as random.
    if (RAND_bytes(result.data(), ClampedLength(count)) != 1) {
        RaiseOpenSSLError("Random bytes");
    }
    return result;
}

bool ConstantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // Unequal sizes return at once, so the length is not hidden; the size test also keeps
    // CRYPTO_memcmp within both runs.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
