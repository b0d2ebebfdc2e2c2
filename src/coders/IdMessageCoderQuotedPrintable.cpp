/*
 * Hands the source to the quoted-printable encoder as it stands, with no seek and no line
 * splitting here.
 */
#include "coders/IdMessageCoderQuotedPrintable.h"

#include "coders/IdCoderQuotedPrintable.h"

void TIdMessageEncoderQuotedPrintable::EncodeToStream(TIdStreamRandomAccess& source,
                                                      TIdStream& destination) {
    TIdEncoderQuotedPrintable encoder;
    encoder.EncodeToStream(source, destination);
}
