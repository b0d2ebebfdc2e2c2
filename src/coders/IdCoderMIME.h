// Base64 of RFC 2045 section 6.8.
#pragma once

#include "coders/IdCoder3to4.h"

/// The Base64 alphabet: "A" to "Z", "a" to "z", "0" to "9", "+", "/".
inline constexpr const char* GBase64CodeTable =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// Base64 encoder: the 3-to-4 engine with the Base64 alphabet, padded with "=".
class TIdEncoderMIME : public TIdEncoder3to4 {
public:
    explicit TIdEncoderMIME(Component* owner = nullptr);
};

/// Base64 decoder with the same alphabet and fill as TIdEncoderMIME.
class TIdDecoderMIME : public TIdDecoder4to3 {
public:
    explicit TIdDecoderMIME(Component* owner = nullptr);
};
