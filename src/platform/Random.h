// Random bytes straight from the operating system's generator, for what needs them unguessable
// but cheap (a Message-ID): no cryptographic library has to start for them.
#pragma once

#include <cstdint>
#include <span>

/// Fills the bytes from the system's secure generator; false when it has none or fails.
bool SystemRandomBytes(std::span<uint8_t> bytes);
