// Base64 of RFC 2045 section 6.8.
#pragma once

#include <string_view>

#include "coders/Base64Vector.h"
#include "coders/IdCoder3to4.h"

/// The Base64 alphabet: "A" to "Z", "a" to "z", "0" to "9", "+", "/".
inline constexpr const char* GBase64CodeTable =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// Whether the text is strict Base64 (RFC 4648 section 4): whole groups of four alphabet
/// characters, with "=" padding only in the last group. The empty text is Base64.
bool IsBase64Text(std::string_view text);

/// Base64 encoder: the 3-to-4 engine with the Base64 alphabet, padded with "=".
class TIdEncoderMIME : public TIdEncoder3to4 {
public:
    explicit TIdEncoderMIME(Component* owner = nullptr);

    /// How lines of 57 bytes are encoded: the fastest set this processor runs by default;
    /// every set gives the same characters.
    TBase64InstructionSet InstructionSet() const { return FInstructionSet; }
    /// Chooses the set; one this processor cannot run raises EIdException.
    void SetInstructionSet(TBase64InstructionSet set);

    /// Lines of 57 bytes without prefix go through the vector code of InstructionSet (the
    /// last, shorter line and every other shape through the portable engine).
    char* EncodeLinesTo(const uint8_t* data, size_t count, size_t bytesPerLine, bool lengthPrefix,
                        char* out) const override;

private:
    TBase64InstructionSet FInstructionSet = BestBase64InstructionSet();
};

/// Base64 decoder with the same alphabet and fill as TIdEncoderMIME.
class TIdDecoderMIME : public TIdDecoder4to3 {
public:
    explicit TIdDecoderMIME(Component* owner = nullptr);
};
