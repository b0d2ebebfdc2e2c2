/*
 * Writes a source as Base64 lines and, for a message without a content type, picks the multipart
 * type from the kinds of parts it holds.
 */
#include "coders/IdMessageCoderMIME.h"

#include "coders/IdCoderMIME.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"

void TIdMessageEncoderMIME::EncodeToStream(TIdStreamRandomAccess& source, TIdStream& destination) {
    source.SeekTo(0);
    const TIdEncoderMIME encoder;
    EncodeLines(source, destination, encoder, BytesPerLine, false);
}

void TIdMessageEncoderInfoMIME::PrepareMessageHeaders(TIdMessage& message) const {
    if (!message.ContentType().empty()) {
        return;
    }
    TIdMessageParts& parts = message.MessageParts();
    parts.CountParts();
    // The first match wins: one related part and two attachments give multipart/related, not
    // multipart/mixed.
    if (parts.RelatedPartCount() > 0) {
        message.SetContentType("multipart/related; type=\"multipart/alternative\"");
    } else if (parts.AttachmentCount() > 0) {
        message.SetContentType("multipart/mixed");
    } else if (parts.TextPartCount() > 0) {
        message.SetContentType("multipart/alternative");
    }
}
