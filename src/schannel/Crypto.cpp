// The Windows home of the hashes, keyed hashes, PBKDF2 and random bytes: all from BCrypt
// (Cryptography API: Next Generation). Nothing here implements a primitive of its own.
#include "openssl/Crypto.h"

#include <windows.h>

#include <bcrypt.h>
#include <cstdio>
#include <limits>

namespace {

[[noreturn]] void RaiseBCryptError(const char* operation, NTSTATUS status) {
    char code[16];
    // The status is cast to unsigned and shown as eight hexadecimal digits, the form in which
    // NTSTATUS codes are listed, such as C000000D.
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(status));
    RaiseError<EIdOpenSSLError>(std::string(operation) + " failed: status 0x" + code);
}

void Check(const char* operation, NTSTATUS status) {
    // NTSTATUS carries its severity in the top bits, so warnings and errors are negative, while
    // success and informational codes pass.
    if (status < 0) {
        RaiseBCryptError(operation, status);
    }
}

// BCrypt takes 32-bit lengths. A longer input is refused rather than cut, since a silent cast
// would process only part of it. Despite the name, no value is changed.
ULONG ClampedLength(std::size_t length) {
    RaiseIf<EIdOpenSSLError>(length > std::numeric_limits<ULONG>::max(), "Input too large");
    return static_cast<ULONG>(length);
}

/// An algorithm provider, closed when it goes.
class TProvider {
public:
    // The HMAC flag is fixed when the provider is opened and decides whether its hashes use a key.
    // A digest other than dgMD5 selects SHA-256. If opening fails the constructor throws, so the
    // destructor does not run on a null handle.
    TProvider(TIdDigest digest, bool keyed) {
        Check("Open algorithm",
              BCryptOpenAlgorithmProvider(&FHandle,
                                          digest == TIdDigest::dgMD5 ? BCRYPT_MD5_ALGORITHM
                                                                     : BCRYPT_SHA256_ALGORITHM,
                                          nullptr, keyed ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0));
    }
    ~TProvider() { BCryptCloseAlgorithmProvider(FHandle, 0); }
    // Not copyable, because two owners would close the same handle twice.
    TProvider(const TProvider&) = delete;
    TProvider& operator=(const TProvider&) = delete;
    BCRYPT_ALG_HANDLE Handle() const { return FHandle; }

private:
    BCRYPT_ALG_HANDLE FHandle = nullptr;
};

TIdBytes HashWith(TIdDigest digest, bool keyed, std::span<const uint8_t> key,
                  std::span<const uint8_t> data) {
    // Declared first so that it outlives the hash object made from it.
    TProvider provider(digest, keyed);
    ULONG length = 0;
    ULONG got = 0;
    // The digest size is asked of the provider, 16 bytes for MD5 and 32 for SHA-256, and
    // BCryptFinishHash must be given exactly that length.
    Check("Digest", BCryptGetProperty(provider.Handle(), BCRYPT_HASH_LENGTH,
                                      reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0));
    BCRYPT_HASH_HANDLE hash = nullptr;
    // BCrypt reads the key and the data only; its interface takes them without const.
    Check("Digest", BCryptCreateHash(provider.Handle(), &hash, nullptr, 0,
                                     const_cast<PUCHAR>(key.data()), ClampedLength(key.size()), 0));
    TIdBytes result(length);
    NTSTATUS status =
        BCryptHashData(hash, const_cast<PUCHAR>(data.data()), ClampedLength(data.size()), 0);
    // A failing status is kept, not raised, until the hash object is destroyed; a Check here would
    // throw past BCryptDestroyHash.
    if (status >= 0) {
        status = BCryptFinishHash(hash, result.data(), length, 0);
    }
    BCryptDestroyHash(hash);
    Check("Digest", status);
    return result;
}

} // namespace

TIdBytes Digest(TIdDigest digest, std::span<const uint8_t> data) {
    return HashWith(digest, false, {}, data);
}

TIdBytes Hmac(TIdDigest digest, std::span<const uint8_t> key, std::span<const uint8_t> data) {
    return HashWith(digest, true, key, data);
}

TIdBytes Pbkdf2Sha256(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                      std::size_t length) {
    // Checked before a provider is opened. Zero rounds would derive nothing, and the top of the
    // range is 2147483647.
    RaiseIf<EIdOpenSSLError>(
        iterations == 0 || iterations > static_cast<uint32_t>(std::numeric_limits<int>::max()),
        "PBKDF2 iteration count out of range");
    // PBKDF2 runs on HMAC, so the provider must be opened with the keyed flag.
    TProvider provider(TIdDigest::dgSHA256, true);
    TIdBytes result(length);
    // The password goes with an explicit length, so it needs no terminator and may contain zero
    // bytes. BCrypt only reads it, which is why const can be cast away.
    auto* secret = reinterpret_cast<PUCHAR>(const_cast<char*>(password.data()));
    Check("PBKDF2",
          BCryptDeriveKeyPBKDF2(provider.Handle(), secret, ClampedLength(password.size()),
                                const_cast<PUCHAR>(salt.data()), ClampedLength(salt.size()),
                                iterations, result.data(), ClampedLength(length), 0));
    return result;
}

TIdBytes RandomBytes(std::size_t count) {
    TIdBytes result(count);
    // A null algorithm handle is valid only together with this flag. Failure raises, so the
    // zero-filled buffer is not returned as if it were random.
    Check("Random bytes", BCryptGenRandom(nullptr, result.data(), ClampedLength(count),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
    return result;
}

bool ConstantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Gathers the differing bits of all positions instead of stopping at the first, so the time
    // taken does not show where two values of equal length differ. volatile keeps the compiler
    // from shortening the loop. Two empty inputs are equal.
    volatile uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
    }
    return difference == 0;
}
