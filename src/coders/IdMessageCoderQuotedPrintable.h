// The quoted-printable message encoder.
#pragma once

#include "coders/IdMessageCoder.h"

/// Quoted-printable lines of the source from its current position (not reset) to its end.
class TIdMessageEncoderQuotedPrintable : public TIdMessageEncoder {
public:
    explicit TIdMessageEncoderQuotedPrintable(Component* owner = nullptr)
        : TIdMessageEncoder(owner) {}

    void EncodeToStream(TIdStreamRandomAccess& source, TIdStream& destination) override;
};

/// The "QP" entry of the registry.
class TIdMessageEncoderInfoQuotedPrintable : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoQuotedPrintable()
        : TIdMessageEncoderInfo(MakeMessageEncoder<TIdMessageEncoderQuotedPrintable>) {}
};
