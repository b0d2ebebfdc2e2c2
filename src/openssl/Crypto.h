// Hashes, keyed hashes, password-based key derivation and random bytes, all from OpenSSL.
// Nothing here implements a primitive of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "net/IdException.h"
#include "protocols/IdGlobal.h"

/// OpenSSL refused an operation; the message carries OpenSSL's own reason.
VELTRO_DECLARE_EXCEPTION(EIdOpenSSLError, EIdException)

/// The digests the authentication mechanisms use.
enum class TIdDigest { dgMD5, dgSHA256 };

/// The digest of the data.
TIdBytes Digest(TIdDigest digest, std::span<const uint8_t> data);

/// HMAC of the data under the key.
TIdBytes Hmac(TIdDigest digest, std::span<const uint8_t> key, std::span<const uint8_t> data);

/// PBKDF2 with HMAC-SHA-256: a key of `length` bytes from the password and salt.
TIdBytes Pbkdf2Sha256(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                      std::size_t length);

/// `count` bytes from OpenSSL's cryptographically secure generator.
TIdBytes RandomBytes(std::size_t count);

/// Whether the two byte runs are equal, compared in a time that does not depend on where they
/// differ (for signatures).
bool ConstantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b);
