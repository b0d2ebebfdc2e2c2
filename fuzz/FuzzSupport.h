// What the fuzz targets share: a reader that cuts the fuzzer's bytes into values, and the
// check that stops the run when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltro::fuzz {

/// Cuts the input into a byte of choices and texts. A text ends at a backslash followed by
/// any byte but a backslash ("\\" stands for one backslash), or at the end of the input, so a
/// mutation that adds or removes a byte shifts only one value.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : FData(reinterpret_cast<const char*>(data), size) {}

    /// The next byte, 0 at the end.
    uint8_t Byte();
    /// The next text.
    std::string Text();
    /// Everything not read yet.
    std::string Rest();
    bool AtEnd() const { return FPos >= FData.size(); }

private:
    std::string_view FData;
    size_t FPos = 0;
};

/// Writes what failed, with the value it failed on, and aborts so that the fuzzer (or the
/// corpus replay) reports the input.
[[noreturn]] void Fail(std::string_view what, std::string_view value);

/// Fails when the condition does not hold.
inline void Check(bool condition, std::string_view what, std::string_view value = {}) {
    if (!condition) {
        Fail(what, value);
    }
}

/// The text with every byte shown: printable ASCII as it is, others as \xHH.
std::string Escaped(std::string_view text);

} // namespace veltro::fuzz
