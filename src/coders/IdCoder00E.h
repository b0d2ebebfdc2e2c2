// The 3-to-4 encoders whose lines start with a length character (UUE and XXE).
#pragma once

#include "coders/IdCoder3to4.h"

/// Puts in front of the output the table character that stands for the number of source
/// bytes consumed by the call ("M" for 45 bytes of UUE).
class TIdEncoder00E : public TIdEncoder3to4 {
public:
    explicit TIdEncoder00E(Component* owner = nullptr) : TIdEncoder3to4(owner) {}

    /// The most bytes one line can hold: the largest count a table character stands for.
    static constexpr int64_t MaxLineBytes = 63;

    /// One line: the length character, then the groups. More than MaxLineBytes bytes to
    /// encode (the smaller of what is left and maxBytes) raises EIdException and reads nothing.
    std::string EncodeStream(TIdStreamRandomAccess& source, int32_t maxBytes) override;
};
