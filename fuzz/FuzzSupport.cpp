/*
 * Cuts the fuzzer's bytes into values by moving one shared position forward, and reports a broken
 * property by printing its value escaped before aborting. Each read starts where the last one
 * stopped, so the order of calls decides what each value holds.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace veltro::fuzz {

uint8_t FuzzInput::Byte() {
    return AtEnd() ? 0 : static_cast<uint8_t>(FData[FPos++]);
}

std::string FuzzInput::Text() {
    std::string text;
    while (!AtEnd()) {
        const char c = FData[FPos++];
        if (c != '\\') {
            text += c;
            continue;
        }
        // A lone backslash as the last byte also ends the text, leaving the position one past the
        // size.
        if (AtEnd() || FData[FPos] != '\\') {
            ++FPos;
            break;
        }
        text += c;
        ++FPos;
    }
    return text;
}

std::string FuzzInput::Rest() {
    // substr throws for a position beyond the size, which Text can leave behind, hence the clamp.
    std::string rest(FData.substr(std::min(FPos, FData.size())));
    FPos = FData.size();
    return rest;
}

void Fail(std::string_view what, std::string_view value) {
    std::fprintf(stderr, "property failed: %.*s\n  value: %s\n", static_cast<int>(what.size()),
                 what.data(), Escaped(value).c_str());
    std::abort();
}

std::string Escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            // Backslash is escaped too, as \x5c, so the output stays unambiguous.
            out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
        }
    }
    return out;
}

} // namespace veltro::fuzz
