// The XXE message form: as UUE, with the XXE table.
#pragma once

#include "coders/IdMessageCoderUUE.h"

/// XXE: lines from TIdEncoderXXE ("h" for a full line), fill line "+".
class TIdMessageEncoderXXE : public TIdMessageEncoderUUEBase {
public:
    explicit TIdMessageEncoderXXE(Component* owner = nullptr);
};

/// The "XXE" entry of the registry.
class TIdMessageEncoderInfoXXE : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoXXE() : TIdMessageEncoderInfo(MakeMessageEncoder<TIdMessageEncoderXXE>) {}
};
