/*
 * Fills the bytes from the system's preferred generator; false if it fails or the count exceeds a
 * ULONG.
 */
#include "platform/Random.h"

#include <windows.h>

#include <bcrypt.h>
#include <limits>

bool SystemRandomBytes(std::span<uint8_t> bytes) {
    return bytes.size() <= std::numeric_limits<ULONG>::max() &&
           BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}
