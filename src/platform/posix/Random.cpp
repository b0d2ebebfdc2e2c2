/*
 * Fills the buffer from the kernel's random source, retrying interrupted calls; a short fill is
 * failure.
 */
#include "platform/Random.h"

#include <cerrno>
#include <sys/random.h>

bool SystemRandomBytes(std::span<uint8_t> bytes) {
    ssize_t got;
    do {
        got = ::getrandom(bytes.data(), bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(bytes.size());
}
