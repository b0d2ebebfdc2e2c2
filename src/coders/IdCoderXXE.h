// The XX encoding: as UUE, with a table of letters, digits, "+" and "-".
#pragma once

#include "coders/IdCoder00E.h"

inline constexpr const char* GXXECodeTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/// The XXE table; the fill is its first character, "+".
class TIdEncoderXXE : public TIdEncoder00E {
public:
    explicit TIdEncoderXXE(Component* owner = nullptr);
};
