// The Base64 message encoder: lines of 76 characters for each 57 bytes (RFC 2045 section
// 6.8 allows at most 76).
#pragma once

#include "coders/IdMessageCoder.h"

/// Base64 lines of the whole source, from its start; an empty source gives no line.
class TIdMessageEncoderMIME : public TIdMessageEncoder {
public:
    explicit TIdMessageEncoderMIME(Component* owner = nullptr) : TIdMessageEncoder(owner) {}

    /// Source bytes per line.
    static constexpr int32_t BytesPerLine = 57;

    void EncodeToStream(TIdStreamRandomAccess& source, TIdStream& destination) override;
};

/// The "MIME" entry of the registry.
class TIdMessageEncoderInfoMIME : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoMIME()
        : TIdMessageEncoderInfo(MakeMessageEncoder<TIdMessageEncoderMIME>) {}

    /// When the message has no ContentType, chooses the multipart type its parts need:
    /// related parts give multipart/related of multipart/alternative, else attachments give
    /// multipart/mixed, else text parts multipart/alternative; no parts leave it empty.
    void PrepareMessageHeaders(TIdMessage& message) const override;
};
