#include "coders/IdMessageCoderMIME.h"

#include "coders/IdCoderMIME.h"

void TIdMessageEncoderMIME::EncodeToStream(TIdStreamRandomAccess& source, TIdStream& destination) {
    source.SeekTo(0);
    const TIdEncoderMIME encoder;
    EncodeLines(source, destination, encoder, BytesPerLine, false);
}
