// The Unix-to-Unix encoding: lines of a length character and 3-to-4 groups.
#pragma once

#include "coders/IdCoder00E.h"

/// The grave accent for 0, then the characters 0x21 to 0x5F for 1 to 63; the fill is the
/// grave accent.
class TIdEncoderUUE : public TIdEncoder00E {
public:
    explicit TIdEncoderUUE(Component* owner = nullptr);
};
